/*
 * Finds programs on the search path and runs them as child processes while collecting both
 * outputs. run_process creates two pipes, spawns the child in its own process group, reads with
 * drain until both pipes close and then asks wait_until for the exit status. One deadline, fixed
 * at the start, covers reading and waiting. When it passes, or when an exception is thrown after
 * the spawn, kill_and_reap ends the group and collects the child, so that no zombie stays behind.
 */
#include "support/process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vz::support {
namespace {

using Clock = std::chrono::steady_clock;

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  // Directories usually have the execute bit too, so access alone would accept them.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Spawn settings released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe make_pipe() {
  int fds[2];
  // Close-on-exec keeps these descriptors out of other children. A write end held by one of them
  // would stop drain from seeing the end of the output. The copies made by dup2 in the child do
  // not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::system_category(), "cannot create a pipe");
  return {fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // Marks the descriptor as closed: a second call does nothing, and poll skips it.
  fd = -1;
}

// Exit codes run from 0 to 255, so a negative result can only be a signal: SIGKILL gives -9.
int decode_status(int status) { return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status); }

// Waits for the child until the deadline; no value when it is still running then.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  // waitpid has no time-out, so this polls, with pauses of 1, 2, 4, 8, 16 and 32 ms, then 50 ms
  // each. The child is checked before the clock, so one that has already ended is reported even
  // after the deadline.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return decode_status(status);
    if (done < 0 && errno != EINTR) return 0;  // not our child any more: nothing to report
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// The group has the child's pid as its number because of the spawn attributes in run_process. A
// child that had already exited by itself still yields its own status here.
int kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);  // the whole process group: the child and what it started
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return decode_status(status);
}

// Reads both pipes as data arrives until both are closed or the deadline passes.
// Returns false at the deadline.
bool drain(std::array<int, 2>& fds, std::array<std::string*, 2> sinks, Clock::time_point deadline) {
  // Both pipes are watched together. Reading one to its end first could hang once the child fills
  // the other pipe and blocks.
  std::array<char, 65536> buffer{};
  for (;;) {
    std::array<pollfd, 2> polls{};
    int open = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      polls[i] = {fds[i], POLLIN, 0};  // a closed pipe is -1, which poll skips
      open += fds[i] >= 0;
    }
    if (open == 0) return true;
    // Rounded up, so that a remainder of 0.4 ms still waits instead of counting as zero.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) return false;
    // The cap keeps the wait within an int; a longer wait just goes round the loop again.
    const int ready =
        ::poll(polls.data(), polls.size(), static_cast<int>(std::min<long long>(remaining.count(), 60000)));
    if (ready < 0 && errno != EINTR)
      throw std::system_error(errno, std::system_category(), "cannot wait for output");
    for (std::size_t i = 0; ready > 0 && i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report only a hang-up, and
      // the read then returns 0.
      if (fds[i] < 0 || polls[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i], buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fds[i]);
      }
    }
  }
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path(name);
    return is_executable_file(path) ? std::optional(path) : std::nullopt;
  }
  const char* env_path = std::getenv("PATH");
  const std::string_view search = env_path ? env_path : "/bin:/usr/bin";
  std::size_t start = 0;
  // An empty entry means the current directory. With "/bin:", start becomes 5, equal to the size,
  // and the <= still visits the empty entry after the colon.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string_view::npos) end = search.size();
    const std::string_view dir = search.substr(start, end - start);
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                          std::chrono::milliseconds timeout) {
  if (argv.empty()) throw std::invalid_argument("run_process: empty argument vector");
  const auto deadline = Clock::now() + timeout;

  Pipe out = make_pipe();
  Pipe err = make_pipe();
  // From here on this array holds the read ends. drain closes them in it, so out.read and err.read
  // must not be used any more.
  std::array<int, 2> read_ends{out.read, err.read};
  const auto close_all = [&] {
    close_fd(out.write);
    close_fd(err.write);
    close_fd(read_ends[0]);
    close_fd(read_ends[1]);
  };

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write, STDERR_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());
  // Its own process group, so that a time-out also ends whatever the program started; signals
  // this process ignores or blocks are back to normal in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // 0 makes the child the leader of a group numbered by its own pid, which kill_and_reap relies
  // on.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &no_mask);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings in `argv`, which must stay unchanged until the spawn
  // returns.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int spawn_error =
      ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  // The parent's write ends must go before drain runs: while one is open, its pipe never reports
  // the end of the output.
  close_fd(out.write);
  close_fd(err.write);
  if (spawn_error != 0) {
    close_all();
    std::string what = "cannot start '" + argv[0] + "'";
    if (!cwd.empty()) what += " in '" + cwd.string() + "'";
    throw std::system_error(spawn_error, std::system_category(), what);
  }

  ProcessResult result;
  try {
    const bool drained = drain(read_ends, {&result.stdout_text, &result.stderr_text}, deadline);
    close_all();
    // A child may close its outputs and run on, so its end is awaited separately. If drain ran
    // into the deadline, there is no time left to wait.
    std::optional<int> status = drained ? wait_until(pid, deadline) : std::nullopt;
    if (!status) {
      result.timed_out = true;
      // What was read before the time-out stays in the result.
      status = kill_and_reap(pid);
    }
    result.exit_status = *status;
  } catch (...) {
    close_all();
    kill_and_reap(pid);
    throw;
  }
  return result;
}

}  // namespace vz::support
