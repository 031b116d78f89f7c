#include "postgres_cluster.hpp"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "support/fs.hpp"
#include "support/process.hpp"

namespace vz::reconcile::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server programs: Debian keeps them per version under /usr/lib/postgresql, off the search path.
fs::path find_server_bin() {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "pg_ctl"))
      found.push_back(entry.path() / "bin");
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
  });
  if (!found.empty()) return found.back();
  if (const auto initdb = support::find_program("initdb")) return initdb->parent_path();
  return {};
}

// A port no one listens on now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// `argv` as the server's user runs it: through runuser when this process is root.
std::vector<std::string> as_user(std::vector<std::string> argv, bool as_postgres_user) {
  if (!as_postgres_user) return argv;
  const auto runuser = support::find_program("runuser");
  argv.insert(argv.begin(), {runuser ? runuser->string() : "/usr/sbin/runuser", "-u", "postgres", "--"});
  return argv;
}

struct Finish {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct Clear {
  void operator()(PGresult* r) const { PQclear(r); }
};

}  // namespace

PostgresCluster* PostgresCluster::instance(std::string& why_not) {
  static std::string failure;
  static const std::unique_ptr<PostgresCluster> cluster = [] {
    std::unique_ptr<PostgresCluster> c(new PostgresCluster);
    failure = c->start();
    if (!failure.empty()) c.reset();
    return c;
  }();
  why_not = failure;
  return cluster.get();
}

PostgresCluster::~PostgresCluster() { stop(); }

std::string PostgresCluster::start() {
  bin_ = find_server_bin();
  if (bin_.empty()) return "initdb and pg_ctl were not found under /usr/lib/postgresql/*/bin";
  // The server refuses to run as root: as root, the programs run as Debian's postgres user.
  const passwd* postgres = nullptr;
  if (::geteuid() == 0) {
    postgres = ::getpwnam("postgres");
    if (postgres == nullptr) return "running as root, and there is no postgres user to run the server as";
    as_postgres_user_ = true;
  }
  char tmpl[] = "/tmp/vz_pg_XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return "cannot create a temporary directory";
  dir_ = tmpl;
  support::write_text_file(dir_ / "pwfile", std::string(kPassword) + "\n");
  if (postgres && (::chown(dir_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0 ||
                   ::chown((dir_ / "pwfile").c_str(), postgres->pw_uid, postgres->pw_gid) != 0))
    return "cannot give the temporary directory to the postgres user";

  const auto run = [&](std::vector<std::string> argv) {
    return support::run_process(as_user(std::move(argv), as_postgres_user_), dir_, 120s);
  };
  const auto init = run({(bin_ / "initdb").string(), "-D", (dir_ / "data").string(), "-U", "vz_admin",
                         "--auth=scram-sha-256", "--pwfile", (dir_ / "pwfile").string(), "-E", "UTF8",
                         "--no-locale", "--no-sync"});
  if (init.exit_status != 0) return "initdb failed: " + init.stdout_text + init.stderr_text;

  std::string last_error;
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_port();
    const auto started =
        run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-l", (dir_ / "server.log").string(),
             "-w", "-t", "60", "-o",
             fmt::format("-p {} -k {} -c listen_addresses=127.0.0.1 -c fsync=off", port_, dir_.string()),
             "start"});
    if (started.exit_status == 0) {
      running_ = true;
      return "";
    }
    std::error_code ec;
    last_error = "pg_ctl start failed: " + started.stdout_text + started.stderr_text +
                 (fs::exists(dir_ / "server.log", ec) ? support::read_text_file(dir_ / "server.log") : "");
  }
  return last_error;
}

void PostgresCluster::stop() {
  if (dir_.empty()) return;
  if (running_) {
    const std::vector<std::string> argv{
        (bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate", "-w", "stop"};
    try {
      support::run_process(as_user(argv, as_postgres_user_), dir_, 60s);
    } catch (const std::exception&) {
      // Nothing more can be done when the program cannot even start.
    }
    running_ = false;
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
  dir_.clear();
}

std::string PostgresCluster::url(std::string_view database) const {
  return fmt::format("postgresql://vz_admin@127.0.0.1:{}/{}", port_, database);
}

namespace {

std::unique_ptr<PGconn, Finish> admin_connection(const PostgresCluster& cluster, std::string_view database) {
  const std::string url = fmt::format("{}?password={}", cluster.url(database), PostgresCluster::kPassword);
  std::unique_ptr<PGconn, Finish> conn(PQconnectdb(url.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn.get()));
  return conn;
}

}  // namespace

void PostgresCluster::exec(std::string_view database, std::string_view sql) const {
  const auto conn = admin_connection(*this, database);
  const std::unique_ptr<PGresult, Clear> res(PQexec(conn.get(), std::string(sql).c_str()));
  const auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error(fmt::format("{}: {}", sql, PQresultErrorMessage(res.get())));
}

std::string PostgresCluster::query_value(std::string_view database, std::string_view sql) const {
  const auto conn = admin_connection(*this, database);
  const std::unique_ptr<PGresult, Clear> res(PQexec(conn.get(), std::string(sql).c_str()));
  if (PQresultStatus(res.get()) != PGRES_TUPLES_OK)
    throw std::runtime_error(fmt::format("{}: {}", sql, PQresultErrorMessage(res.get())));
  if (PQntuples(res.get()) == 0 || PQgetisnull(res.get(), 0, 0)) return "";
  return PQgetvalue(res.get(), 0, 0);
}

}  // namespace vz::reconcile::testing
