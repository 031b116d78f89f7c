/*
 * Appends approval records to a JSON-lines file and reads them back. An append opens the file,
 * locks it, notes its size and writes the line; a short write is undone by cutting the file back
 * to that size. Reading is lenient: a line that is no usable record is counted, not thrown, so one
 * bad line does not hide the others.
 */
#include "workbench/approvals_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace vz::workbench {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const fs::path& path, const char* what, int error) {
  throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
}

// Closes the descriptor when the append ends, whichever way.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

fs::path approvals_path(const fs::path& output_dir) { return output_dir / "reports" / "approvals.jsonl"; }

void append_approval(const fs::path& output_dir, const nlohmann::ordered_json& record) {
  // The line feed is part of the buffer, so that a single write carries the complete line.
  const std::string line = support::dumps(record) + "\n";
  const fs::path path = approvals_path(output_dir);
  fs::create_directory(path.parent_path());
  const FileDescriptor file{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)};
  if (file.fd < 0) fail(path, "cannot open", errno);
  // The lock keeps another writer's line from landing between this line's write and a cut-back.
  while (::flock(file.fd, LOCK_EX) != 0)
    if (errno != EINTR) fail(path, "cannot lock", errno);
  // The size is taken under the lock, so it is the end of the last writer's line. With 500 bytes
  // before and 70 of 120 written, the file is cut from 570 back to 500.
  struct stat before {};
  if (::fstat(file.fd, &before) != 0) fail(path, "cannot read the size of", errno);
  const ssize_t written = ::write(file.fd, line.data(), line.size());
  if (written == static_cast<ssize_t>(line.size())) return;
  // A short write sets no errno, so it is reported as a full disk; a failed one (-1) added nothing
  // and needs no cut.
  const int error = written < 0 ? errno : ENOSPC;
  if (written > 0 && ::ftruncate(file.fd, before.st_size) != 0)
    fail(path, "a record was cut short and could not be removed from", errno);
  fail(path, "cannot append a record to", error);
}

ApprovalRecords read_approvals(const fs::path& path) {
  ApprovalRecords result;
  std::error_code missing;
  if (!fs::exists(path, missing)) return result;
  const std::string text = support::read_text_file(path);
  for (const auto& line : support::py::split(text, "\n")) {
    if (support::py::is_blank(line)) continue;
    try {
      auto record = support::parse_json(line, path.string());
      const auto mapping = record.is_object() ? record.find("mapping") : record.end();
      if (record.is_object() && mapping != record.end() && mapping->is_string()) {
        result.records.push_back(std::move(record));
        continue;
      }
    } catch (const std::exception&) {
      // counted below: a line that is not JSON
    }
    // Reached by broken JSON and by records without a text "mapping": one good line, one blank
    // line and {"mapping": 5} give one record and one skipped.
    ++result.skipped;
  }
  return result;
}

}  // namespace vz::workbench
