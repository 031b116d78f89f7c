// A throw-away PostgreSQL cluster for the tests: initdb into a temporary directory, started on a free
// local port with password authentication over TCP, stopped and removed when the test program ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vz::reconcile::testing {

class PostgresCluster {
 public:
  /// The program's cluster, started on first use; null when it cannot run, with the reason in `why_not`.
  static PostgresCluster* instance(std::string& why_not);

  /// The administrator's password (the cluster's only login role, "vz_admin").
  static constexpr std::string_view kPassword = "Zq9s3cretPW";

  /// A URL of `database` for the administrator, without its password.
  std::string url(std::string_view database) const;

  /// Runs `sql` (any number of statements) on `database` as the administrator; throws std::runtime_error
  /// with the server's message when it fails.
  void exec(std::string_view database, std::string_view sql) const;

  /// The first value of the first row of `sql` on `database`, as text ("" for null or no row).
  std::string query_value(std::string_view database, std::string_view sql) const;

  int port() const { return port_; }

  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;
  ~PostgresCluster();

 private:
  PostgresCluster() = default;
  std::string start();
  void stop();

  std::filesystem::path dir_;
  std::filesystem::path bin_;
  int port_ = 0;
  bool as_postgres_user_ = false;
  bool running_ = false;
};

}  // namespace vz::reconcile::testing

/// Declares `cluster` as the program's PostgreSQL cluster; when it cannot run, skips the test (or fails it
/// in CI) with the reason.
#define VZ_REQUIRE_POSTGRES(cluster)                                                                      \
  std::string cluster##_why_not;                                                                          \
  ::vz::reconcile::testing::PostgresCluster* cluster =                                                    \
      ::vz::reconcile::testing::PostgresCluster::instance(cluster##_why_not);                             \
  if (!cluster) {                                                                                         \
    if (::vz::pdf::test::in_ci()) FAIL() << "PostgreSQL is needed (CI=true): " << cluster##_why_not;      \
    GTEST_SKIP() << "PostgreSQL server not available (scripts/setup installs it): " << cluster##_why_not; \
  }
