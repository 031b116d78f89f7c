#include "support/fs.hpp"

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz::support {
namespace {

namespace stdfs = std::filesystem;

[[noreturn]] void fail(const char* what, const stdfs::path& path, int error) {
  throw stdfs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// Closes a descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  /// Closes now and reports the error of close (a delayed write error shows here).
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Creates a new, unique temporary file next to `path` (a hidden name derived from it).
std::pair<stdfs::path, int> create_temporary_beside(const stdfs::path& path) {
  static std::atomic<unsigned> counter = 0;
  const stdfs::path dir = path.parent_path();
  // Keep the name within the file system's length limit whatever the length of the target's name.
  const std::string stem = path.filename().string().substr(0, 200);
  for (int attempt = 0;; ++attempt) {
    const std::string name =
        "." + stem + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    stdfs::path temporary = dir / name;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return {temporary, fd};
    if (errno != EEXIST || attempt >= 100) fail("cannot write file", path, errno);
  }
}

// Writes straight into what stands at `path` (a device, a pipe, a socket): there is nothing to replace.
void write_in_place(const stdfs::path& path, std::string_view content) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) fail("cannot write file", path, errno);
  if (!write_all(fd.get(), content)) fail("cannot write file", path, errno);
  if (fd.close() != 0) fail("cannot write file", path, errno);
}

// The file that `path` names once its links are followed; the file itself need not exist.
stdfs::path follow_links(const stdfs::path& path) {
  constexpr int kMaxLinks = 40;  // as the kernel allows
  stdfs::path current = path;
  for (int followed = 0;; ++followed) {
    struct stat link {};
    if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
    if (followed == kMaxLinks) fail("cannot write file", path, ELOOP);
    std::error_code ec;
    const stdfs::path next = stdfs::read_symlink(current, ec);
    if (ec) fail("cannot write file", path, ec.value());
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
}

}  // namespace

void write_text_file(const stdfs::path& path, std::string_view content, bool create_parents) {
  if (path.empty()) fail("cannot write file: the path is empty", path, EINVAL);
  if (create_parents && path.has_parent_path()) {
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    if (ec) fail("cannot create directory", path.parent_path(), ec.value());
  }

  // What stands at the path decides how it is written: a device or a pipe is written directly, a
  // link is followed to the file it names, and an existing file keeps its permissions.
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) fail("cannot write file", path, EISDIR);
    write_in_place(path, content);
    return;
  }
  const stdfs::path target = follow_links(path);
  const auto created = create_temporary_beside(target);
  const stdfs::path& temporary = created.first;  // a named variable: lambdas may capture it (clang)
  FileDescriptor fd(created.second);
  const auto discard = [&](int error) {
    fd.close();
    ::unlink(temporary.c_str());
    fail("cannot write file", path, error);
  };
  if (!write_all(fd.get(), content)) discard(errno);
  if (exists && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) discard(errno);
  if (fd.close() != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot write file", path, error);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot write file", path, error);
  }
}

std::string read_text_file(const stdfs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("cannot read file", path, errno);

  std::string content;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
    content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read file", path, errno);
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

std::string normalize_relative(std::string_view path) {
  std::string out = path.starts_with('/') ? "/" : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += component;
    }
    start = end + 1;
  }
  return out.empty() ? "." : out;
}

stdfs::path join_path(const stdfs::path& base, std::initializer_list<std::string_view> parts) {
  std::string joined = base.string();
  for (const std::string_view part : parts) {
    if (part.starts_with('/') || joined.empty()) {
      joined = part;
    } else if (!part.empty()) {
      joined += '/';
      joined += part;
    }
  }
  return normalize_relative(joined);
}

}  // namespace vz::support
