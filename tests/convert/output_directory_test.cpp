#include "convert/output_directory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>

#include "convert/conversion.hpp"
#include "convert_fixtures.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::convert {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// The files under `dir` but those in our own directory (the manifest, and the lock of a killed run).
Tree tree(const fs::path& dir) {
  Tree files = testing::tree(dir);
  std::erase_if(files, [](const auto& file) { return file.first.starts_with(".vastrel_zelto/"); });
  return files;
}

OutputFiles files_of(const Tree& files) {
  OutputFiles out;
  for (const auto& [path, text] : files) out.add(path, text);
  return out;
}

// Three conversions of one directory: a file kept, one changed, one stale, new ones in new directories.
const Tree kOld = {
    {"models/a.sql", "a1"}, {"models/b.sql", "b1"}, {"stale/only_old.txt", "x"}, {"README.md", "old"}};
const Tree kNew = {{"models/a.sql", "a2"},   {"models/b.sql", "b1"}, {"models/c.sql", "c2"},
                   {"deep/er/new.txt", "n"}, {"README.md", "new"},   {"models/d.sql", "d2"}};
const Tree kNext = {{"models/a.sql", "a3"}, {"README.md", "next"}};
// A file no conversion wrote: every run keeps it.
const std::pair<std::string, std::string> kReviewers = {"reports/approvals.jsonl", "{}\n"};

Tree with_reviewers(Tree files) {
  files.insert(kReviewers);
  return files;
}

// The files the manifest lists, sorted.
std::vector<std::string> manifest_of(const fs::path& dir) {
  const auto manifest =
      support::parse_json(support::read_text_file(dir / std::string(kManifestPath)), "manifest");
  std::vector<std::string> files = manifest["files"].get<std::vector<std::string>>();
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> paths_of(const Tree& files) {
  std::vector<std::string> paths;
  for (const auto& [path, text] : files) paths.push_back(path);
  return paths;
}

// Runs `work` in a child process killed after its k-th file (VZ_WRITER_STOP_AFTER); true when it was.
bool killed_after(long k, const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("VZ_WRITER_STOP_AFTER", std::to_string(k).c_str(), 1);
    try {
      work();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    return true;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed at " << k;
  return false;
}

// Nothing of a run stays beside the output directory, or in our own directory but the manifest, and no
// temporary file anywhere in it.
void expect_no_leftovers(const fs::path& out) {
  const std::string name = out.filename().string();
  EXPECT_FALSE(fs::exists(out.parent_path() / ("." + name + ".vastrel_zelto-staging")));
  EXPECT_FALSE(fs::exists(out.parent_path() / (name + ".lock")));
  for (const auto& entry : fs::directory_iterator(out / ".vastrel_zelto"))
    EXPECT_EQ(entry.path().filename(), "manifest.json") << "left inside: " << entry.path();
  for (const auto& entry : fs::recursive_directory_iterator(out))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

// Killed after every file it writes or places, a conversion over an earlier one leaves the old files
// whole, the new ones whole, or a journal; the next reader finishes it, and the next run leaves nothing
// of it behind.
TEST(OutputDirectoryTest, AKilledConversionLeavesOldOrNewOrAJournal) {
  long k = 1;
  for (bool killed = true; killed; ++k) {
    SCOPED_TRACE(k);
    vz::test::TempDir dir;
    const fs::path out = dir / "out";
    files_of(kOld).write(out);
    support::write_text_file(out / kReviewers.first, kReviewers.second, true);
    killed = killed_after(k, [&] { files_of(kNew).write(out); });
    const bool journal = fs::exists(out / std::string(kJournalPath));
    const Tree after = tree(out);
    if (!killed) {
      EXPECT_FALSE(journal);
      EXPECT_EQ(after, with_reviewers(kNew));
    } else if (!journal) {
      EXPECT_TRUE(after == with_reviewers(kOld) || after == with_reviewers(kNew)) << k;
    }
    if (!journal) {
      EXPECT_EQ(manifest_of(out), paths_of(after == with_reviewers(kOld) ? kOld : kNew));
    }
    // A reader finishes what the journal began.
    recover_output_directory(out);
    EXPECT_FALSE(fs::exists(out / std::string(kJournalPath)));
    if (journal) {
      EXPECT_EQ(tree(out), with_reviewers(kNew));
      EXPECT_EQ(manifest_of(out), paths_of(kNew));
    }
    files_of(kNext).write(out);
    EXPECT_EQ(tree(out), with_reviewers(kNext));
    expect_no_leftovers(out);
  }
  EXPECT_GT(k, static_cast<long>(kNew.size() + 2)) << "the writer stopped at every file it staged and placed";
}

// Files added once the others are staged, whether staged at once or after the step, are placed and listed
// with them; one whose path the file system cannot hold fails the commit before anything is placed.
TEST(OutputDirectoryTest, FilesAddedAfterTheOthersAreStagedArePlacedWithThem) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  files_of(kOld).write(out);
  OutputFiles files = files_of(kNew);
  OutputDirectory(out).commit(files, [&](const std::function<void()>& stage) {
    files.add("reports/early.json", "early");
    stage();
    stage();  // nothing new: nothing staged twice
    files.add("reports/late.pdf", "late");
  });
  Tree expected = kNew;
  expected["reports/early.json"] = "early";
  expected["reports/late.pdf"] = "late";
  EXPECT_EQ(tree(out), expected);
  EXPECT_EQ(manifest_of(out), paths_of(expected));

  for (const bool staged_at_once : {false, true}) {
    SCOPED_TRACE(staged_at_once);
    OutputFiles refused = files_of(kNext);
    EXPECT_THROW(OutputDirectory(out).commit(refused,
                                             [&](const std::function<void()>& stage) {
                                               refused.add("reports/" + std::string(300, 'x'), "long");
                                               if (staged_at_once) stage();
                                               refused.add("reports/late.pdf", "later");
                                             }),
                 std::invalid_argument);
    EXPECT_EQ(tree(out), expected);
    expect_no_leftovers(out);
  }
}

// A file whose bytes are written as it is staged lands with the others and is listed; one whose writing
// fails fails the conversion with nothing placed, and the earlier files stay.
TEST(OutputDirectoryTest, FilesWrittenAsTheyAreStagedArePlacedOrFailTheConversion) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  files_of(kOld).write(out);
  OutputFiles files = files_of(kNew);
  files.add_filled("reports/trail.json", [](int fd) { return support::write_all(fd, "[1, 2]"); });
  // Never the same file as a text at the same path: the text is written apart.
  files.add("reports/trail.json", "");
  OutputDirectory(out).commit(files);
  Tree expected = kNew;
  expected["reports/trail.json"] = "[1, 2]";
  expected["reports/trail_2.json"] = "";
  EXPECT_EQ(tree(out), expected);
  EXPECT_EQ(manifest_of(out), paths_of(expected));

  OutputFiles failing = files_of(kNext);
  failing.add_filled("reports/trail.json", [](int fd) {
    support::write_all(fd, "[1");
    errno = ENOSPC;
    return false;
  });
  EXPECT_THROW(OutputDirectory(out).commit(failing), fs::filesystem_error);
  EXPECT_EQ(tree(out), expected);
  expect_no_leftovers(out);

  // Killed halfway through such a file, the run leaves the earlier files as they were, and the next run
  // leaves nothing of it behind.
  EXPECT_TRUE(killed_after(1000, [&] {
    OutputFiles killed = files_of(kNext);
    killed.add_filled("reports/trail.json", [](int fd) {
      support::write_all(fd, "[1");
      ::raise(SIGKILL);
      return true;
    });
    OutputDirectory(out).commit(killed);
  }));
  EXPECT_FALSE(fs::exists(out / std::string(kJournalPath)));
  EXPECT_EQ(tree(out), expected);
  files_of(kNext).write(out);
  EXPECT_EQ(tree(out), kNext);
  expect_no_leftovers(out);
}

// A first conversion killed in an empty directory leaves it empty or whole, and never refused.
TEST(OutputDirectoryTest, AKilledFirstConversionNeverLeavesAForeignDirectory) {
  long k = 1;
  for (bool killed = true; killed; ++k) {
    SCOPED_TRACE(k);
    vz::test::TempDir dir;
    const fs::path out = dir / "out";
    killed = killed_after(k, [&] { files_of(kNew).write(out); });
    const Tree after = tree(out);
    if (!fs::exists(out / std::string(kJournalPath))) {
      EXPECT_TRUE(after.empty() || after == kNew);
    }
    files_of(kNext).write(out);
    EXPECT_EQ(tree(out), kNext);
    expect_no_leftovers(out);
  }
}

// A whole conversion killed while it writes: the scratch files of its reports stay beside its staging,
// never in the system's temporary directory, and go with the next run.
TEST(OutputDirectoryTest, AKilledConversionLeavesNoScratchFiles) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  run_conversion({.export_path = testing::example(), .output_dir = out, .threads = 1});
  Tree first = tree(out);
  for (const long k : {1L, 10L, 30L}) {
    SCOPED_TRACE(k);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const bool killed = killed_after(k, [&] {
      run_conversion(
          {.export_path = testing::example(), .output_dir = out, .target = "pyspark", .threads = 1});
    });
    ::unsetenv("TMPDIR");
    EXPECT_TRUE(killed);
    EXPECT_TRUE(fs::is_empty(tmp));
    if (!fs::exists(out / std::string(kJournalPath))) {
      EXPECT_EQ(tree(out), first);
    }
    run_conversion({.export_path = testing::example(), .output_dir = out, .threads = 1});
    EXPECT_EQ(tree(out).size(), first.size());
    first = tree(out);
    expect_no_leftovers(out);
  }
}

// The lock lives in the resolved directory, whatever link names it, and goes when the run ends.
TEST(OutputDirectoryTest, TheLockIsInsideTheResolvedDirectoryAndGoes) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  fs::create_directory_symlink(out, dir / "link");
  {
    const OutputDirectory held(dir / "link");
    EXPECT_TRUE(fs::exists(out / ".vastrel_zelto" / "lock"));
    try {
      files_of(kNew).write(out);
      ADD_FAILURE() << "wrote while another writer held the directory";
    } catch (const OutputDirectoryBusy& error) {
      EXPECT_NE(std::string(error.what()).find("another process"), std::string::npos) << error.what();
    }
  }
  EXPECT_FALSE(fs::exists(out / ".vastrel_zelto"));
  EXPECT_FALSE(fs::exists(dir / "out.lock"));
  files_of(kNew).write(dir / "link");
  EXPECT_EQ(tree(out), kNew);
  expect_no_leftovers(out);
}

// An output directory inside a parent that cannot be written stages its files inside itself.
TEST(OutputDirectoryTest, AWritableDirectoryInAReadOnlyParentIsWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any directory";
  vz::test::TempDir dir;
  const fs::path parent = dir / "parent";
  const fs::path out = parent / "out";
  fs::create_directories(out);
  fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
  files_of(kOld).write(out);
  files_of(kNew).write(out);
  fs::permissions(parent, fs::perms::owner_all);
  EXPECT_EQ(tree(out), kNew);
}

// A journal whose staged files are gone cannot be finished: readers and writers say so.
TEST(OutputDirectoryTest, AJournalThatCannotBeFinishedIsRefused) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  files_of(kOld).write(out);
  support::write_text_file(out / std::string(kJournalPath),
                           R"({"format_version": 1, "staging": ")" +
                               (dir / ".out.vastrel_zelto-staging").string() +
                               R"(", "remove": [], "directories": [], "place": ["models/a.sql"]})");
  for (const auto& attempt : std::vector<std::function<void()>>{[&] { recover_output_directory(out); },
                                                                [&] { files_of(kNew).write(out); }}) {
    try {
      attempt();
      ADD_FAILURE() << "an unfinished conversion was taken for a whole one";
    } catch (const OutputDirectoryBusy& error) {
      EXPECT_NE(std::string(error.what()).find("holds old and new files"), std::string::npos) << error.what();
    }
  }
  // A journal that names a staging directory elsewhere is never read from, nor removed.
  fs::create_directories(dir / "elsewhere" / "files" / "models");
  support::write_text_file(dir / "elsewhere" / "files" / "models" / "a.sql", "planted");
  support::write_text_file(out / std::string(kJournalPath),
                           R"({"format_version": 1, "staging": ")" + (dir / "elsewhere").string() +
                               R"(", "remove": [], "directories": [], "place": ["models/a.sql"]})");
  EXPECT_THROW(recover_output_directory(out), OutputDirectoryBusy);
  EXPECT_EQ(support::read_text_file(out / "models" / "a.sql"), "a1");
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "files" / "models" / "a.sql"));
}

// The hidden temporary files a killed writer left (earlier versions wrote a conversion's files in place)
// go with the next run; a file of that pattern whose writer still runs, and every other file, stay.
TEST(OutputDirectoryTest, TemporaryFilesOfAKilledWriterGoWithTheNextRun) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  files_of(kOld).write(out);
  const std::string gone = "999999999";  // no process has this id
  const std::string alive = std::to_string(::getppid());
  const Tree left = {{"models/.a.sql." + gone + ".0.tmp", "half"},
                     {"reports/.audit_trail.json." + gone + ".12.tmp", "half"},
                     {".README.md." + gone + ".3.tmp", "half"}};
  const Tree kept = {{"models/.b.sql." + alive + ".0.tmp", "being written"},
                     {"notes/.draft.tmp", "mine"},
                     {"notes/." + gone + ".0.tmp", "mine"},
                     {"notes/.x." + gone + ".tmp", "mine"},
                     {"notes/x." + gone + ".0.tmp", "mine"}};
  for (const auto* files : {&left, &kept})
    for (const auto& [path, text] : *files) support::write_text_file(out / path, text, true);
  fs::create_directories(dir / "elsewhere");
  support::write_text_file(dir / "elsewhere" / (".c.sql." + gone + ".0.tmp"), "not in the output");
  fs::create_directory_symlink(dir / "elsewhere", out / "linked");

  files_of(kNew).write(out);
  Tree expected = kNew;
  expected.insert(kept.begin(), kept.end());
  Tree after = tree(out);
  after.erase("linked");
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / (".c.sql." + gone + ".0.tmp")));
}

// A file that cannot be placed (a directory stands at its path) puts the old files back.
TEST(OutputDirectoryTest, AFailureWhilePlacingPutsTheOldFilesBack) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  files_of(kOld).write(out);
  fs::create_directories(out / "models" / "d.sql" / "inner");
  EXPECT_THROW(files_of(kNew).write(out), fs::filesystem_error);
  Tree expected = kOld;
  EXPECT_EQ(tree(out), expected);
  EXPECT_EQ(manifest_of(out), paths_of(kOld));
  expect_no_leftovers(out);
}

}  // namespace
}  // namespace vz::convert
