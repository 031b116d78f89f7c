/*
 * Measures memory and runs work in a forked child whose figures come back over a pipe. The child
 * caps its address space, trims its heap, runs the work and sends a one-byte tag followed by raw
 * doubles or an error text. The parent reads until the pipe closes, reaps the child, then decodes
 * the reply or throws. The memory readings come from /proc/self, so they describe whichever
 * process calls them.
 */
#include "bench_support/child_run.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vz::bench {

namespace {

// A "Vm...:  1234 kB" line of /proc/self/status, in bytes.
std::size_t status_bytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, length, key) == 0) return std::stoull(line.substr(length)) * 1024;
  return 0;
}

void write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  // One write may take only part of the data, so the loop moves on by what was accepted.
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n <= 0) return;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::size_t resident_bytes() { return status_bytes("VmRSS:"); }

void reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

std::size_t peak_resident_bytes() { return status_bytes("VmHWM:"); }

std::vector<double> run_in_child(const std::function<std::vector<double>()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Pending stdio output is flushed first; otherwise the child would inherit a copy of it and
  // could print it again.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves through _exit, which runs no static destructors, so its copies of the holders
  // in large_export.cpp do not delete the files the parent still uses.
  if (pid == 0) {
    ::close(fds[0]);
    const char* env = std::getenv("VZ_BENCH_MEMORY_MB");
    const rlim_t megabytes = env && *env ? std::strtoull(env, nullptr, 10) : 8192;
    const rlimit limit{megabytes << 20, megabytes << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    // The parent's free heap goes back to the system, so that the work's memory is counted as it grows.
    ::malloc_trim(0);
    // The reply: 'v' and the figures, or 'e' and the error text.
    try {
      const std::vector<double> figures = work();
      write_all(fds[1], "v", 1);
      write_all(fds[1], figures.data(), figures.size() * sizeof(double));
    } catch (const std::exception& e) {
      write_all(fds[1], "e", 1);
      write_all(fds[1], e.what(), std::strlen(e.what()));
    }
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  // Reading comes before waitpid: a reply larger than the pipe's buffer would block the child
  // while the parent waited for it. The read ends only once every write end is closed, the
  // parent's own included.
  const std::string reply = read_all(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (reply.empty() || !WIFEXITED(status)) throw std::runtime_error("the measured child process died");
  if (reply[0] == 'e') throw std::runtime_error(reply.substr(1));
  // The tag byte is left out of the count: three figures make 25 bytes, and 24 / 8 = 3. memcpy is
  // used because the bytes after the tag need not be aligned for double.
  std::vector<double> figures((reply.size() - 1) / sizeof(double));
  std::memcpy(figures.data(), reply.data() + 1, figures.size() * sizeof(double));
  return figures;
}

}  // namespace vz::bench
