#include "convert/output_directory.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/file_names.hpp"
#include "support/file_tree.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::convert {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view kMetaDir = ".vastrel_zelto";
constexpr std::string_view kLockPath = ".vastrel_zelto/lock";
constexpr std::string_view kBackupPath = ".vastrel_zelto/backup";
constexpr std::string_view kInsideStagingPath = ".vastrel_zelto/staging";
constexpr int kJournalFormatVersion = 1;

// Counts the files written and placed; the tests of a kill set VZ_WRITER_STOP_AFTER=<k> to have the
// process killed right after the k-th.
class Steps {
 public:
  Steps() {
    if (const char* value = std::getenv("VZ_WRITER_STOP_AFTER")) stop_after_ = std::atol(value);
  }
  void done() {
    if (stop_after_ > 0 && ++done_ == stop_after_) ::raise(SIGKILL);
  }

 private:
  long stop_after_ = 0;
  long done_ = 0;
};

// The staging directories a run of `dir` may use: beside it, and inside it.
fs::path staging_beside(const fs::path& dir) {
  return dir.parent_path() / ("." + dir.filename().string() + ".vastrel_zelto-staging");
}
fs::path staging_inside(const fs::path& dir) { return dir / std::string(kInsideStagingPath); }

// Beside the directory when its parent can be written and lies on the same file system (a rename joins
// them), else inside it.
fs::path choose_staging(const fs::path& dir) {
  const fs::path parent = dir.parent_path();
  struct stat parent_info {
  }, dir_info{};
  if (dir.has_filename() && parent != dir && ::access(parent.c_str(), W_OK) == 0 &&
      ::stat(parent.c_str(), &parent_info) == 0 && ::stat(dir.c_str(), &dir_info) == 0 &&
      parent_info.st_dev == dir_info.st_dev)
    return staging_beside(dir);
  return staging_inside(dir);
}

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);  // never follows a link
}

// A path of the journal or the manifest as a path inside the output directory, none for one that is not.
std::optional<std::string> inside_path(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  try {
    return checked_relative_path(value.get<std::string>());
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// The paths the array `key` of `document` holds; those that leave the directory are left out.
std::vector<std::string> paths_of(const Json& document, const char* key) {
  std::vector<std::string> paths;
  if (document.is_object() && document.contains(key) && document[key].is_array())
    for (const auto& value : document[key])
      if (auto path = inside_path(value)) paths.push_back(std::move(*path));
  return paths;
}

// The JSON document in the regular file `path` (a link or anything else is not read); none when absent.
std::optional<Json> read_document(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode))
    throw std::runtime_error(fmt::format("{} is not a regular file", path.string()));
  return support::parse_json(support::read_text_file(path), path.string());
}

// Writes `text` as the file `path` whole: a temporary file beside it, flushed, renamed over it.
void write_durably(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    throw fs::filesystem_error("cannot write file", temporary,
                               std::error_code(errno, std::system_category()));
  std::size_t at = 0;
  bool ok = true;
  while (ok && at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += static_cast<std::size_t>(n);
  }
  const int error = errno;
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw fs::filesystem_error("cannot write file", path,
                               std::error_code(ok ? errno : error, std::system_category()));
  }
}

// Flushes the directory `dir` (the names renamed or removed in it) to the disk.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The plan of one placing, as the journal holds it.
struct Journal {
  fs::path staging;
  std::vector<std::string> remove;
  std::vector<std::string> directories;
  std::vector<std::string> place;
};

// Places the staged files under `dir` by the journal; each step can be taken again after a kill.
// The files to remove are set aside, then each staged file replaces what stands at its path (a hard
// link to the old file kept aside first), so that every path holds its old or its new file whole.
void apply(const fs::path& dir, const Journal& journal, Steps& steps) {
  const fs::path backup = dir / std::string(kBackupPath);
  const fs::path staged = journal.staging / "files";
  for (const auto& path : journal.remove) {
    support::transfer_file_under(dir, backup, path, support::Transfer::kMoveAside);
    steps.done();
  }
  for (const auto& directory : journal.directories) support::create_directory_under(dir, directory);
  // Placing removes no directory: those opened for one file stay open for the next.
  support::FileTransfers placing;
  for (const auto& path : journal.place) {
    if (!placing.exists(staged, path)) continue;  // placed before
    placing.transfer(dir, backup, path, support::Transfer::kLink);
    placing.transfer(staged, dir, path, support::Transfer::kMove);
    steps.done();
  }
}

// Undoes what `apply` did (the staging still holding what was not placed): the old files come back.
void roll_back(const fs::path& dir, const Journal& journal) {
  const fs::path backup = dir / std::string(kBackupPath);
  const fs::path staged = journal.staging / "files";
  for (auto it = journal.place.rbegin(); it != journal.place.rend(); ++it) {
    if (support::file_exists_under(staged, *it)) {
      support::remove_file_under(backup, *it);
    } else if (!support::transfer_file_under(backup, dir, *it, support::Transfer::kMove)) {
      support::remove_file_under(dir, *it);
    }
  }
  for (auto it = journal.remove.rbegin(); it != journal.remove.rend(); ++it)
    support::transfer_file_under(backup, dir, *it, support::Transfer::kMoveAside);
}

Json journal_json(const Journal& journal) {
  return {{"format_version", kJournalFormatVersion},
          {"staging", journal.staging.string()},
          {"remove", journal.remove},
          {"directories", journal.directories},
          {"place", journal.place}};
}

// Ends a placing: the journal goes first, then what was set aside and staged.
void close_journal(const fs::path& dir, const Journal& journal) {
  const fs::path journal_path = dir / std::string(kJournalPath);
  if (::unlink(journal_path.c_str()) != 0 && errno != ENOENT)
    throw fs::filesystem_error("cannot remove file", journal_path,
                               std::error_code(errno, std::system_category()));
  sync_directory(journal_path.parent_path());
  remove_tree(dir / std::string(kBackupPath));
  remove_tree(journal.staging);
}

// Finishes the placing an earlier run of the locked directory `dir` left unfinished, and removes what it
// left set aside or staged.
void recover_locked(const fs::path& dir) {
  const fs::path journal_path = dir / std::string(kJournalPath);
  std::optional<Json> document;
  try {
    document = read_document(journal_path);
  } catch (const std::exception& e) {
    throw OutputDirectoryBusy(fmt::format(
        "the output directory {} holds a conversion cut off while its files were placed, and its journal {} "
        "cannot be read ({}); convert into it again after removing the journal",
        dir.string(), journal_path.string(), e.what()));
  }
  if (document) {
    Journal journal{.staging = document->value("staging", std::string()),
                    .remove = paths_of(*document, "remove"),
                    .directories = paths_of(*document, "directories"),
                    .place = paths_of(*document, "place")};
    // Only a staging directory of this output directory is read, and removed.
    std::error_code ec;
    if ((journal.staging != staging_beside(dir) && journal.staging != staging_inside(dir)) ||
        !fs::is_directory(fs::symlink_status(journal.staging / "files", ec)))
      throw OutputDirectoryBusy(fmt::format(
          "the output directory {} holds a conversion cut off while its files were placed (journal {}), and "
          "the files it staged at {} are gone: the directory holds old and new files; convert into it "
          "again after removing the journal",
          dir.string(), journal_path.string(), journal.staging.string()));
    Steps steps;
    apply(dir, journal, steps);
    close_journal(dir, journal);
  }
  ::unlink((journal_path.string() + ".tmp").c_str());
  remove_tree(dir / std::string(kBackupPath));
  remove_tree(staging_beside(dir));
  remove_tree(staging_inside(dir));
}

// `dir` with its links resolved.
fs::path resolved(const fs::path& dir) {
  std::error_code ec;
  fs::path path = fs::canonical(dir, ec);
  return ec ? fs::absolute(dir).lexically_normal() : path;
}

// The earlier manifest's files; none when there is no manifest.
std::optional<std::vector<std::string>> manifest_files(const fs::path& dir) {
  const auto manifest = read_document(dir / std::string(kManifestPath));
  if (!manifest) return std::nullopt;
  return paths_of(*manifest, "files");
}

// Whether `dir` holds nothing but our own directory.
bool holds_nothing(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != kMetaDir) return false;
  return true;
}

// Whether `name` is a temporary file of the whole-file writer: ".<file>.<process id>.<count>.tmp".
// Returns the process id that wrote it.
std::optional<long> writer_of_temporary(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  const auto digits_at_end = [&name]() -> std::optional<std::string_view> {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot > 11)
      return std::nullopt;
    const std::string_view digits = name.substr(dot + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    name = name.substr(0, dot);
    return digits;
  };
  if (!digits_at_end()) return std::nullopt;  // the count
  const auto pid = digits_at_end();
  if (!pid || name.size() < 2) return std::nullopt;  // a file name stays before them
  return std::stol(std::string(*pid));
}

// Removes the temporary files that a writer killed before it renamed them left in the tree `dir` (earlier
// versions wrote the files of a conversion, and every version writes reports, in place): hidden files of
// the writer's pattern whose process is gone. Links are not followed, our own directory is not entered.
void sweep_temporaries(const fs::path& dir) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it.depth() == 0 && name == kMetaDir) {
      it.disable_recursion_pending();
      continue;
    }
    const auto pid = writer_of_temporary(name);
    if (!pid || *pid <= 0 || *pid > std::numeric_limits<pid_t>::max()) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (*pid == ::getpid() || ::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink(it->path().c_str());
  }
}

// Whether `path` lies in our own directory (the manifest only is written there, by the commit itself).
bool is_ours(std::string_view path) {
  return support::path_clash_key(path.substr(0, path.find('/'))) == kMetaDir;
}

}  // namespace

namespace {

// Takes the lock of the resolved directory `dir` (named `named` by the user); another writer is reported
// as OutputDirectoryBusy.
std::unique_ptr<support::FileLock> lock_of(const fs::path& dir, const fs::path& named) {
  try {
    return std::make_unique<support::FileLock>(named, dir / std::string(kLockPath));
  } catch (const fs::filesystem_error&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw OutputDirectoryBusy(e.what());
  }
}

}  // namespace

OutputDirectory::OutputDirectory(const fs::path& dir, const WriteOptions& options) {
  if (dir.empty()) throw std::invalid_argument("the output directory is empty: name a directory");
  std::error_code ec;
  created_ = !fs::exists(fs::symlink_status(dir, ec));
  fs::create_directories(dir);
  dir_ = resolved(dir);
  lock_ = lock_of(dir_, dir);
  try {
    recover_locked(dir_);
    const auto earlier = manifest_files(dir_);
    if (!earlier && !options.overwrite_existing && !options.directory_is_input && !holds_nothing(dir_))
      throw OutputDirectoryRefused(
          "the output directory " + dir.string() + " is not empty and holds no conversion of ours (no " +
          std::string(kManifestPath) +
          "); choose an empty directory or set output.overwrite_existing to write into it");
    if (earlier) {
      earlier_ = *earlier;
      has_earlier_ = true;
      sweep_temporaries(dir_);
    }
    staging_ = choose_staging(dir_);
    fs::create_directories(staging_ / "files");
    fs::create_directories(staging_ / "scratch");
  } catch (...) {
    remove_tree(staging_);
    lock_.reset();
    ::rmdir((dir_ / std::string(kMetaDir)).c_str());
    if (created_) ::rmdir(dir_.c_str());
    throw;
  }
}

OutputDirectory::~OutputDirectory() {
  if (!staging_.empty() && !fs::exists(fs::symlink_status(dir_ / std::string(kJournalPath))))
    remove_tree(staging_);
  lock_.reset();
  // Our directory goes when it holds nothing (the run failed before it placed its files), and so does the
  // output directory this run made.
  ::rmdir((dir_ / std::string(kMetaDir)).c_str());
  if (created_) ::rmdir(dir_.c_str());
}

fs::path OutputDirectory::scratch() const { return staging_ / "scratch"; }

std::vector<std::string> OutputDirectory::commit(const OutputFiles& files, const LastStep& last) {
  // Every path is checked before anything is placed: a name the file system cannot hold would leave a
  // project half written.
  const auto check = [](const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      if (end - start > kMaxNameBytes)
        throw std::invalid_argument("output path '" + path + "' has a name longer than " +
                                    std::to_string(kMaxNameBytes) + " bytes");
      start = end + 1;
    }
    if (is_ours(path))
      throw std::invalid_argument("output path '" + path + "' lies where the conversion keeps its own files");
  };

  // Every file is written whole into the staging directory first: those there are now, then those `last`
  // adds.
  Steps steps;
  const fs::path staged = staging_ / "files";
  Journal journal;
  journal.staging = staging_;
  support::FilesUnder out(staged, true);
  // Stages the files not staged yet.
  const auto stage = [&] {
    const auto& all = files.files();
    const std::size_t first = journal.place.size();
    for (const auto& directory : files.directories()) check(directory);
    for (std::size_t i = first; i < all.size(); ++i) check(all[i].path);
    for (std::size_t i = first; i < all.size(); ++i) {
      if (all[i].fill)
        out.write(all[i].path, all[i].fill);
      else
        out.write(all[i].path, all[i].content);
      journal.place.push_back(all[i].path);
      steps.done();
    }
  };
  // The staged files reach the disk before the journal that names them.
  const auto sync_staged = [&] {
    if (const int fd = ::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
  };
  stage();
  if (last) {
    // What is staged goes to the disk while `last` gathers the rest, so that little is left to write when
    // the last files are staged (the sync waits for it, should `last` throw).
    const auto early = std::async(std::launch::async, sync_staged);
    last(stage);
    stage();
  }
  journal.directories = files.directories();
  {
    const Json manifest = {{"format_version", kManifestFormatVersion}, {"files", journal.place}};
    out.write(kManifestPath, support::dumps(manifest, {.indent = 2}) + "\n");
  }
  std::vector<std::string> written = journal.place;
  journal.place.emplace_back(kManifestPath);
  // The files of the earlier conversion that this one does not write are no part of the project now.
  for (const auto& stale : earlier_)
    if (!is_ours(stale) && !files.find(stale)) journal.remove.push_back(stale);

  sync_staged();
  remove_tree(dir_ / std::string(kBackupPath));
  const fs::path journal_path = dir_ / std::string(kJournalPath);
  write_durably(journal_path, support::dumps(journal_json(journal), {.indent = 2}) + "\n");
  sync_directory(journal_path.parent_path());
  steps.done();
  try {
    apply(dir_, journal, steps);
  } catch (...) {
    roll_back(dir_, journal);
    close_journal(dir_, journal);
    throw;
  }
  close_journal(dir_, journal);
  return written;
}

void recover_output_directory(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir / std::string(kJournalPath), ec))) return;
  const fs::path real = resolved(dir);
  const auto held = lock_of(real, dir);
  recover_locked(real);
}

void recover_output_directory_of(const fs::path& path) {
  std::error_code ec;
  for (fs::path dir = fs::absolute(path, ec).parent_path(); !ec && !dir.empty(); dir = dir.parent_path()) {
    if (fs::is_directory(fs::symlink_status(dir / std::string(kMetaDir), ec))) {
      recover_output_directory(dir);
      return;
    }
    if (dir == dir.parent_path()) return;
  }
}

}  // namespace vz::convert
