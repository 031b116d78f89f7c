/*
 * Starts the program with its standard output and error joined in one pipe, and reads that pipe
 * until an address appears, the stream ends or the deadline passes. The constructor throws nothing
 * of its own on failure: it leaves `url_` empty, with whatever was printed in `output_`. `pid_` is
 * positive only while a child is still to be reaped, and both `stop` and the destructor rely on
 * that.
 */
#include "serve_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace vz::workbench::test {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ServeProcess::ServeProcess(const std::filesystem::path& program, const std::filesystem::path& output_dir,
                           const std::vector<std::string>& extra) {
  std::vector<std::string> args = {program.string(), "serve", output_dir.string(), "--port", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  // These pointers reach into the strings of `args`, so `args` must be complete before this and
  // stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec keeps both original pipe ends out of the child; the copies made by dup2 stay
  // open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  out_fd_ = pipe_fds[0];
  if (spawned != 0) {
    pid_ = -1;
    output_ = "cannot start " + args[0];
    return;
  }

  // Read until the address is printed or the program ends.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    pollfd fd{out_fd_, POLLIN, 0};
    // The 200 ms limit lets a silent child still run into the deadline.
    if (::poll(&fd, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    output_.append(buffer, static_cast<std::size_t>(n));
    const std::size_t at = output_.find("http://127.0.0.1:");
    const std::size_t end = at == std::string::npos ? at : output_.find('/', at + 17);
    if (end != std::string::npos) {
      url_ = output_.substr(at, end + 1 - at);
      port_ = std::stoi(output_.substr(at + 17, end - at - 17));
      return;
    }
  }
}

ServeProcess::~ServeProcess() {
  // Must come before the close, since `stop` still reads from `out_fd_`.
  if (pid_ > 0) stop(SIGKILL);
  if (out_fd_ >= 0) ::close(out_fd_);
}

std::optional<int> ServeProcess::stop(int signal) {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, signal);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (Clock::now() < deadline) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      char buffer[4096];
      for (ssize_t n; (n = ::read(out_fd_, buffer, sizeof buffer)) > 0;)
        output_.append(buffer, static_cast<std::size_t>(n));
      // A child ended by SIGKILL gives -9.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return std::nullopt;
}

}  // namespace vz::workbench::test
