#include "support/fs.hpp"

#include "support/file_tree.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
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
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  /// Gives up the descriptor without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes now and reports the error of close (a delayed write error shows here).
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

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

// The components of a relative "/"-separated path, empty and "." ones left out.
std::vector<std::string_view> components(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// A component the file system cannot hold, or one that would leave the directory.
void check_component(const stdfs::path& whole, std::string_view part) {
  if (part == "..") fail("cannot write file: the path leaves the output directory", whole, EINVAL);
  if (part.size() > NAME_MAX) fail("cannot write file", whole, ENAMETOOLONG);
}

// Opens (creating it when absent) the directory `name` inside the open directory `parent`; a symbolic
// link in its place is replaced by a directory, never followed.
FileDescriptor open_directory_at(int parent, std::string_view part, const stdfs::path& whole) {
  const std::string name(part);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return FileDescriptor(fd);
    if (errno == ENOENT) {
      if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        fail("cannot create directory", whole, errno);
      continue;
    }
    struct stat info {};
    if ((errno == ELOOP || errno == ENOTDIR) &&
        ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      if (::unlinkat(parent, name.c_str(), 0) != 0) fail("cannot replace link", whole, errno);
      continue;
    }
    fail("cannot create directory", whole, errno == ELOOP ? ENOTDIR : errno);
  }
  fail("cannot create directory", whole, EAGAIN);
}

// Writes the bytes `fill` writes into `fd`, a file just created as `name` in the open directory `dir`,
// gives it `mode` when there is one, and closes it; a file not written whole (`fill` failed or threw) is
// removed and the failure thrown.
void fill_created_file(int dir, int fd, const std::string& name, const stdfs::path& whole,
                       const FilesUnder::Fill& fill, std::optional<mode_t> mode = std::nullopt) {
  FileDescriptor file(fd);
  bool filled = false;
  try {
    filled = fill(file.get());
  } catch (...) {
    file.close();
    ::unlinkat(dir, name.c_str(), 0);
    throw;
  }
  if (filled && (!mode || ::fchmod(file.get(), *mode) == 0) && file.close() == 0) return;
  const int error = errno;
  if (file.get() >= 0) file.close();
  ::unlinkat(dir, name.c_str(), 0);
  fail("cannot write file", whole, error);
}

// Writes the bytes `fill` writes as the file `name` of the open directory `dir`, by a temporary file renamed
// over it.
void replace_in(int dir, const std::string& name, const stdfs::path& whole, const FilesUnder::Fill& fill) {
  struct stat existing {};
  const bool exists = ::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(existing.st_mode)) fail("cannot write file", whole, EISDIR);
  if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
    fail("cannot write file: something other than a regular file stands there", whole, EEXIST);

  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = "." + name.substr(0, 200) + "." + std::to_string(::getpid()) + "." +
                std::to_string(counter++) + ".tmp";
    fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) fail("cannot write file", whole, errno);
  }
  // An existing file keeps its permissions.
  fill_created_file(
      dir, fd, temporary, whole, fill,
      exists && S_ISREG(existing.st_mode) ? std::optional<mode_t>(existing.st_mode & 07777) : std::nullopt);
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir, temporary.c_str(), 0);
    fail("cannot write file", whole, error);
  }
}

}  // namespace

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

FilesUnder::FilesUnder(stdfs::path root, bool fresh) : root_(std::move(root)), fresh_(fresh) {}

FilesUnder::~FilesUnder() {
  if (parent_fd_ >= 0) ::close(parent_fd_);
}

void FilesUnder::write(std::string_view relative, std::string_view content) {
  write(relative, [content](int fd) { return write_all(fd, content); });
}

void FilesUnder::write(std::string_view relative, const Fill& fill) {
  const stdfs::path whole = root_ / std::string(relative);
  const auto parts = components(relative);
  if (parts.empty()) fail("cannot write file: the path names no file", whole, EINVAL);
  for (const auto part : parts) check_component(whole, part);
  std::string parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) (parent += parts[i]) += '/';
  if (parent_fd_ < 0 || parent != parent_) {
    FileDescriptor dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) fail("cannot open directory", root_, errno);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir = open_directory_at(dir.get(), parts[i], whole);
    if (parent_fd_ >= 0) ::close(parent_fd_);
    parent_fd_ = dir.release();
    parent_ = std::move(parent);
  }
  const std::string name(parts.back());
  if (fresh_) {
    const int fd =
        ::openat(parent_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fill_created_file(parent_fd_, fd, name, whole, fill);
    if (errno != EEXIST) fail("cannot write file", whole, errno);
  }
  replace_in(parent_fd_, name, whole, fill);
}

void write_file_under(const stdfs::path& root, std::string_view relative, std::string_view content) {
  FilesUnder(root).write(relative, content);
}

void create_directory_under(const stdfs::path& root, std::string_view relative) {
  const stdfs::path whole = root / std::string(relative);
  FileDescriptor dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) fail("cannot open directory", root, errno);
  for (const auto part : components(relative)) {
    check_component(whole, part);
    dir = open_directory_at(dir.get(), part, whole);
  }
}

void remove_file_under(const stdfs::path& root, std::string_view relative) {
  const auto parts = components(relative);
  if (parts.empty()) return;
  for (const auto part : parts)
    if (part == ".." || part.size() > NAME_MAX) return;
  // Descend without following links, remembering each directory to prune it afterwards.
  std::vector<FileDescriptor> dirs;
  dirs.emplace_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirs.back().get() < 0) return;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int fd = ::openat(dirs.back().get(), std::string(parts[i]).c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    dirs.emplace_back(fd);
  }
  struct stat info {};
  const std::string name(parts.back());
  if (::fstatat(dirs.back().get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
    return;
  if (::unlinkat(dirs.back().get(), name.c_str(), 0) != 0)
    fail("cannot remove file", root / std::string(relative), errno);
  for (std::size_t i = parts.size() - 1; i-- > 0;) {
    // A directory that still holds something stays (rmdir refuses it).
    if (::unlinkat(dirs[i].get(), std::string(parts[i]).c_str(), AT_REMOVEDIR) != 0) break;
  }
}

namespace {

// The directory that holds the last of `parts` under `root`, opened without following links: created
// with `create`, else none when a part is missing or is not a directory.
std::optional<FileDescriptor> open_parent_under(const stdfs::path& root,
                                                const std::vector<std::string_view>& parts, bool create,
                                                const stdfs::path& whole) {
  FileDescriptor dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 && errno == ENOENT) {
    if (!create) return std::nullopt;
    std::error_code ec;
    stdfs::create_directories(root, ec);
    dir = FileDescriptor(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (dir.get() < 0) fail("cannot open directory", root, errno);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (create) {
      dir = open_directory_at(dir.get(), parts[i], whole);
      continue;
    }
    const int fd =
        ::openat(dir.get(), std::string(parts[i]).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    dir = FileDescriptor(fd);
  }
  return dir;
}

// What stands at `name` in the open directory `dir`: its mode, or none.
std::optional<mode_t> mode_at(int dir, const std::string& name) {
  struct stat info {};
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info.st_mode;
}

}  // namespace

bool transfer_file_under(const stdfs::path& from, const stdfs::path& to, std::string_view relative,
                         Transfer how) {
  return FileTransfers().transfer(from, to, relative, how);
}

bool file_exists_under(const stdfs::path& root, std::string_view relative) {
  return FileTransfers().exists(root, relative);
}

// A directory held open under one root: the "/"-separated path of it, a "/" after each component.
struct FileTransfers::Open {
  std::string root;
  std::string parent;
  FileDescriptor fd;
};

FileTransfers::FileTransfers() = default;
FileTransfers::~FileTransfers() = default;

// The directory that holds the last of `parts` under `root` (see open_parent_under), or -1.
int FileTransfers::parent(const stdfs::path& root, const std::vector<std::string_view>& parts, bool create,
                          const stdfs::path& whole) {
  std::string key;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) (key += parts[i]) += '/';
  auto held =
      std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.root == root.native(); });
  if (held != open_.end() && held->parent == key) return held->fd.get();
  auto fd = open_parent_under(root, parts, create, whole);
  if (!fd) return -1;
  if (held == open_.end()) {
    open_.push_back({root.native(), std::move(key), std::move(*fd)});
    return open_.back().fd.get();
  }
  held->parent = std::move(key);
  held->fd = std::move(*fd);
  return held->fd.get();
}

bool FileTransfers::transfer(const stdfs::path& from, const stdfs::path& to, std::string_view relative,
                             Transfer how) {
  const stdfs::path whole = to / std::string(relative);
  const auto parts = components(relative);
  if (parts.empty()) fail("cannot move file: the path names no file", whole, EINVAL);
  for (const auto part : parts) check_component(whole, part);
  const int source = parent(from, parts, false, whole);
  const std::string name(parts.back());
  const auto source_mode = source >= 0 ? mode_at(source, name) : std::nullopt;
  if (!source_mode) return false;
  if (S_ISDIR(*source_mode))
    fail("cannot move file: a directory stands at", from / std::string(relative), EISDIR);
  const int target = parent(to, parts, true, whole);
  const auto target_mode = mode_at(target, name);
  if (target_mode && S_ISDIR(*target_mode))
    fail("cannot place file: a directory stands there", whole, EISDIR);
  if (how == Transfer::kMove && target_mode && !S_ISREG(*target_mode) && !S_ISLNK(*target_mode))
    fail("cannot place file: something other than a regular file stands there", whole, EEXIST);
  if (how != Transfer::kMove && target_mode) return false;
  if (how == Transfer::kLink) {
    if (::linkat(source, name.c_str(), target, name.c_str(), 0) != 0) fail("cannot link file", whole, errno);
    return true;
  }
  if (how == Transfer::kMove && target_mode && S_ISREG(*target_mode) && S_ISREG(*source_mode) &&
      ::fchmodat(source, name.c_str(), *target_mode & 07777, 0) != 0)
    fail("cannot place file", whole, errno);
  if (::renameat(source, name.c_str(), target, name.c_str()) != 0) fail("cannot place file", whole, errno);
  if (how == Transfer::kMoveAside && parts.size() > 1) {
    // The parents the file leaves empty go, up to the root (rmdir refuses one that holds something); a
    // directory held open may be one of them.
    open_.clear();
    std::string parent(relative.substr(0, relative.rfind('/')));
    for (;;) {
      if (::rmdir((from / parent).c_str()) != 0) break;
      const auto slash = parent.rfind('/');
      if (slash == std::string::npos) break;
      parent.resize(slash);
    }
  }
  return true;
}

bool FileTransfers::exists(const stdfs::path& root, std::string_view relative) {
  const auto parts = components(relative);
  if (parts.empty()) return false;
  for (const auto part : parts)
    if (part == ".." || part.size() > NAME_MAX) return false;
  const int dir = parent(root, parts, false, root / std::string(relative));
  const auto mode = dir >= 0 ? mode_at(dir, std::string(parts.back())) : std::nullopt;
  return mode && !S_ISDIR(*mode);
}

FileLock::FileLock(const stdfs::path& dir, stdfs::path lock_file) : path_(std::move(lock_file)) {
  std::error_code ec;
  stdfs::create_directories(path_.parent_path(), ec);
  if (ec) fail("cannot create directory", path_.parent_path(), ec.value());
  // The file goes when its holder is done: a lock taken on a file that was removed meanwhile is taken
  // again on the file that stands there now.
  for (int attempt = 0;; ++attempt) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) fail("cannot create lock file", path_, errno);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd_);
      fd_ = -1;
      if (error == EWOULDBLOCK)
        throw std::runtime_error("another process is writing " + dir.string() + " (lock file " +
                                 path_.string() + ")");
      fail("cannot lock", path_, error);
    }
    struct stat held {
    }, standing{};
    if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &standing) == 0 &&
        held.st_ino == standing.st_ino && held.st_dev == standing.st_dev)
      return;
    ::close(fd_);
    fd_ = -1;
    if (attempt >= 100) fail("cannot lock", path_, EAGAIN);
  }
}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (stdfs::temp_directory_path() / "vastrel_zelto.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create directory", pattern, errno);
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  stdfs::remove_all(path_, ignored);
}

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

int open_regular_file(const stdfs::path& path) {
  // Opened without blocking, so that a pipe without a writer is seen for what it is instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail("cannot read file", path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    fail("cannot read file", path, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    const char* kind = S_ISDIR(info.st_mode)                            ? "a directory"
                       : S_ISFIFO(info.st_mode)                         ? "a named pipe"
                       : S_ISSOCK(info.st_mode)                         ? "a socket"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                        : "something other than a file";
    throw stdfs::filesystem_error(std::string("cannot read file: it is ") + kind + ", not a regular file",
                                  path, std::make_error_code(std::errc::invalid_argument));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string read_text_file(const stdfs::path& path) {
  return read_regular_file(path, std::numeric_limits<std::uintmax_t>::max());
}

std::string read_regular_file(const stdfs::path& path, std::uintmax_t max_bytes) {
  FileDescriptor fd(open_regular_file(path));

  // Read straight into the text, sized by the file's size plus a byte to see its end (a file that grows
  // meanwhile takes more rounds, up to the limit).
  std::string content;
  struct stat info {};
  std::size_t capacity = 65536;
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) fail("cannot read file", path, EFBIG);
    capacity = static_cast<std::size_t>(info.st_size) + 1;
  }
  std::size_t size = 0;
  for (;;) {
    if (size == content.size()) content.resize(std::max(capacity, content.size() * 2));
    const ssize_t got = ::read(fd.get(), content.data() + size, content.size() - size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read file", path, errno);
    }
    size += static_cast<std::size_t>(got);
    if (size > max_bytes) fail("cannot read file", path, EFBIG);
  }
  content.resize(size);
  return content;
}

std::string file_error_reason(const stdfs::filesystem_error& error) {
  // The library's text is "filesystem error: <what>: <reason> [<path>]"; the path comes first here.
  std::string what = error.what();
  constexpr std::string_view kPrefix = "filesystem error: ";
  if (what.starts_with(kPrefix)) what.erase(0, kPrefix.size());
  for (const auto* path : {&error.path2(), &error.path1()})
    if (!path->empty())
      if (const std::string tail = " [" + path->string() + "]"; what.ends_with(tail))
        what.resize(what.size() - tail.size());
  // An invalid argument is no reason of its own: the text says what is wrong.
  if (const std::string reason = ": " + error.code().message();
      error.code() == std::errc::invalid_argument && what.ends_with(reason))
    what.resize(what.size() - reason.size());
  return what;
}

std::string file_error_text(const stdfs::filesystem_error& error) {
  const std::string reason = file_error_reason(error);
  return error.path1().empty() ? reason : error.path1().string() + ": " + reason;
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
