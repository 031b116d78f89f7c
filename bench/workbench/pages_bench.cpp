// Workbench pages served over kept-alive connections while 12 other connections hold half a request
// each: the latency of every request, as its median and 99th percentile, at 1, 10 and 20 clients at once.
// The served directory is the example export converted to dbt.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "convert/conversion.hpp"
#include "workbench/app.hpp"
#include "workbench/web/http_server.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStalledConnections = 12;
// With one client a run has 200 latencies, with 20 clients 4000, so the 99th percentile rests on
// few samples at the low end.
constexpr int kRequestsPerClient = 200;

struct Page {
  const char* name;
  const char* path;
};
// The benchmark's first argument indexes this table, so the list {0, 1, 2} at the registration has
// to follow its length.
constexpr Page kPages[] = {
    {"stylesheet", "/static/workbench.css"},
    {"dashboard", "/"},
    {"mapping", "/mapping/m_customer_sales_summary"},
};

// The workbench over the converted example, served on a free loopback port for the whole run, with the
// stalled connections open: each sent the start of a request and sends a header byte now and then.
class ServedWorkbench {
 public:
  ServedWorkbench() : dir_(fs::temp_directory_path() / ("vz_bench_workbench_" + std::to_string(::getpid()))) {
    vz::convert::run_conversion({.export_path = fs::path(VZ_SOURCE_DIR) / "examples" / "sales_export.xml",
                                 .output_dir = dir_,
                                 .threads = 1});
    app_ = vz::workbench::create_app(dir_);
    // Port 0 lets the system pick a free port; clients and stalled connections learn it through
    // port().
    server_ = std::make_unique<vz::workbench::web::HttpServer>(
        *app_, vz::workbench::web::ServeOptions{.host = "127.0.0.1", .port = 0});
    serving_ = std::thread([this] { server_->run(); });
    // The blank line that ends the headers is left out, so the request stays incomplete however
    // many bytes follow.
    const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n";
    for (int i = 0; i < kStalledConnections; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port()));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
      stalled_.push_back(fd);
    }
    // Started only once stalled_ is filled; the list does not change while this thread runs, so it
    // needs no lock.
    trickle_ = std::thread([this] {
      while (!stopping_) {
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error instead
        // of a SIGPIPE, which would end the process.
        for (const int fd : stalled_) ::send(fd, "X", 1, MSG_NOSIGNAL);
        // The one-second pause is cut into tenths so that the destructor's join does not wait it
        // out.
        for (int i = 0; i < 10 && !stopping_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  // The order matters: the trickle thread is joined before its sockets are closed, so it cannot
  // write to a closed or reused descriptor, and the directory goes only after the serving thread
  // has ended.
  ~ServedWorkbench() {
    stopping_ = true;
    trickle_.join();
    for (const int fd : stalled_) ::close(fd);
    server_->stop();
    serving_.join();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  int port() const { return server_->port(); }

 private:
  fs::path dir_;
  std::unique_ptr<vz::workbench::App> app_;
  std::unique_ptr<vz::workbench::web::HttpServer> server_;
  std::thread serving_;
  std::vector<int> stalled_;
  std::atomic<bool> stopping_{false};
  std::thread trickle_;
};

// Built on the first call and shared by all later runs, so the conversion happens once and outside
// the measured time.
ServedWorkbench& served() {
  static ServedWorkbench workbench;
  return workbench;
}

// Picks the sample at the nearest rank, without interpolation. `sorted` must be ascending and not
// empty. For 200 samples, 0.5 gives 0.5 * 199 + 0.5 = 100, and 0.99 gives 197.51, cut to index
// 197.
double percentile(const std::vector<double>& sorted, double fraction) {
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

void BM_WorkbenchPage(benchmark::State& state) {
  const Page& page = kPages[state.range(0)];
  const int clients = static_cast<int>(state.range(1));
  ServedWorkbench& workbench = served();
  std::vector<double> latencies_ms;
  std::size_t failures = 0;
  for (auto _ : state) {
    // Sized before the threads start, so each client fills its own vector without a lock.
    std::vector<std::vector<double>> per_client(static_cast<std::size_t>(clients));
    std::atomic<std::size_t> failed{0};
    const auto started = Clock::now();
    {
      // The jthreads join at the end of this block, so the results are complete before they are
      // read below.
      std::vector<std::jthread> threads;
      for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
          httplib::Client client("127.0.0.1", workbench.port());
          client.set_keep_alive(true);
          client.set_read_timeout(30);
          auto& mine = per_client[static_cast<std::size_t>(c)];
          mine.reserve(kRequestsPerClient);
          for (int i = 0; i < kRequestsPerClient; ++i) {
            const auto sent = Clock::now();
            const auto answer = client.Get(page.path);
            // Recorded before the answer is checked, so failed and timed-out requests count in the
            // percentiles too.
            mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            if (!answer || answer->status != 200) ++failed;
          }
        });
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    for (const auto& mine : per_client) latencies_ms.insert(latencies_ms.end(), mine.begin(), mine.end());
    failures += failed;
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.SetLabel(page.name);
  state.counters["median_ms"] = percentile(latencies_ms, 0.5);
  state.counters["p99_ms"] = percentile(latencies_ms, 0.99);
  state.counters["requests"] = static_cast<double>(latencies_ms.size());
  state.counters["failed"] = static_cast<double>(failures);
}

}  // namespace

// Three pages by three client counts make nine runs of one round each; the reported time is the
// wall time set by hand, from starting the clients to joining them.
BENCHMARK(BM_WorkbenchPage)
    ->ArgNames({"page", "clients"})
    ->ArgsProduct({{0, 1, 2}, {1, 10, 20}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
