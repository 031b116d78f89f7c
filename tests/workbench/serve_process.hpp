// The program's serve command run as a child process for tests: started on a free port, its address
// read from what it prints, ended with a signal.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vz::workbench::test {

class ServeProcess {
 public:
  /// Runs `program serve <output_dir> --port 0 <extra...>` and waits (up to 60 s) for the line that
  /// names its address. When it ends first, `url()` is empty and `output()` tells why.
  ServeProcess(const std::filesystem::path& program, const std::filesystem::path& output_dir,
               const std::vector<std::string>& extra = {});
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  /// "http://127.0.0.1:<port>/", or empty when the program did not start serving.
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  /// Everything the program printed so far (standard output and error).
  const std::string& output() const { return output_; }

  /// Sends `signal` and waits (up to 30 s) for the program to end; its exit status, or minus the signal
  /// that ended it, or none when it did not end in time (it is killed then).
  std::optional<int> stop(int signal);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  std::string url_;
  int port_ = 0;
};

}  // namespace vz::workbench::test
