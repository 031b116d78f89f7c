// The output directory of a conversion changed as one step: its lock, the staging of the new files, the
// journal that lets the next run finish placing them after a kill, and the recovery every reader runs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "convert/output_files.hpp"

namespace vz::support {
class FileLock;
}

namespace vz::convert {

/// Where the journal of a conversion being placed lies, under the output directory.
inline constexpr std::string_view kJournalPath = ".vastrel_zelto/journal.json";

/// An output directory whose last conversion was cut off and cannot be finished, or that another
/// process is writing.
class OutputDirectoryBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An output directory held for one conversion. The new files are written whole into a staging
/// directory (beside the output directory, inside it when its parent cannot be written), then placed
/// by one rename each under a journal: after a kill the directory holds the old files, or the new ones,
/// or a journal that the next run (or reader) finishes.
class OutputDirectory {
 public:
  /// Creates `dir` when absent, resolves its links and locks it (the lock lives in its .vastrel_zelto/
  /// directory and goes with the object), finishes what an earlier run left unfinished and removes what
  /// it left staged. Throws OutputDirectoryRefused for a directory that is not empty, holds no manifest
  /// and is not to be overwritten, OutputDirectoryBusy when another process writes it or an unfinished
  /// conversion cannot be finished, and the file system's error.
  OutputDirectory(const std::filesystem::path& dir, const WriteOptions& options = {});
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  /// An empty directory for the run's scratch files, removed with the staging.
  std::filesystem::path scratch() const;

  /// Writes `files` and a new manifest (kManifestPath) into the staging directory, then places them,
  /// removing the files the earlier manifest lists that are not written again (every other file stays);
  /// a failure while placing puts the old files back. `last`, when given, is called once the files are
  /// staged and may add more to `files` (what is made while the others are written), which are staged in
  /// turn; it may call the `stage` it is given to stage what it has added so far (and go on adding).
  /// Returns the paths written. Throws std::invalid_argument for a path the file system cannot hold
  /// (before anything is placed), and the file system's error.
  using LastStep = std::function<void(const std::function<void()>& stage)>;
  std::vector<std::string> commit(const OutputFiles& files, const LastStep& last = {});

 private:
  std::filesystem::path dir_;      // resolved
  std::filesystem::path staging_;  // holds files/ and scratch/
  bool created_ = false;           // `dir_` did not exist before
  std::vector<std::string> earlier_;
  bool has_earlier_ = false;
  std::unique_ptr<support::FileLock> lock_;
};

/// Finishes the conversion that a killed run left unfinished in the output directory `dir` (when its
/// journal is there) and removes what it left staged. Throws OutputDirectoryBusy naming `dir` when a
/// conversion is writing it now or the unfinished one cannot be finished.
void recover_output_directory(const std::filesystem::path& dir);

/// recover_output_directory for the output directory that holds the file `path`, when one does.
void recover_output_directory_of(const std::filesystem::path& path);

}  // namespace vz::convert
