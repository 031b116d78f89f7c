#include "support/fs.hpp"
#include "support/file_tree.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace vz::support {
namespace {

namespace stdfs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  // Names in the directory, to show that no temporary file was left behind.
  std::vector<std::string> entries(const stdfs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  vz::test::TempDir dir_;
};

TEST_F(FsTest, WritesAndReadsBytesExactly) {
  const std::string content = std::string("line\r\nnul") + '\0' + "byte \xC3\xA9\n";
  const stdfs::path path = dir_ / "out.txt";
  write_text_file(path, content);
  EXPECT_EQ(read_text_file(path), content);
  write_text_file(path, "second");
  EXPECT_EQ(read_text_file(path), "second");
  write_text_file(path, "");
  EXPECT_EQ(read_text_file(path), "");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"out.txt"});
}

TEST_F(FsTest, ReadsFilesLongerThanOneReadAndFilesThatReportNoSize) {
  std::string content;
  for (int i = 0; content.size() < 300'000; ++i) content += std::to_string(i) + '\n';
  const stdfs::path path = dir_ / "long.txt";
  write_text_file(path, content);
  EXPECT_EQ(read_text_file(path), content);
  // The kernel's files report a size of 0 and still have text.
  EXPECT_EQ(stdfs::file_size("/proc/self/status"), 0u);
  EXPECT_TRUE(read_text_file("/proc/self/status").starts_with("Name:"));
}

TEST_F(FsTest, CreatesParentsOnlyWhenAsked) {
  const stdfs::path path = dir_ / "a" / "b" / "c" / "f.yml";
  try {
    write_text_file(path, "x");
    FAIL() << "wrote into a missing directory";
  } catch (const stdfs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), path);
    EXPECT_EQ(e.code().value(), ENOENT);
  }
  EXPECT_FALSE(stdfs::exists(dir_ / "a"));

  write_text_file(path, "x", /*create_parents=*/true);
  EXPECT_EQ(read_text_file(path), "x");
  write_text_file(path, "y", /*create_parents=*/true);  // existing directories are fine
  EXPECT_EQ(read_text_file(path), "y");
}

TEST_F(FsTest, FailedReplaceLeavesNoTemporaryFile) {
  const stdfs::path target = dir_ / "taken";
  stdfs::create_directories(target / "inside");
  try {
    write_text_file(target, "text");
    FAIL() << "replaced a directory";
  } catch (const stdfs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), target);
    EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos);
  }
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"taken"});
  EXPECT_EQ(entries(target), std::vector<std::string>{"inside"});
}

TEST_F(FsTest, ReplacingKeepsPermissionsAndLinks) {
  const stdfs::path file = dir_ / "dump.json";
  write_text_file(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  write_text_file(file, "new");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(read_text_file(file), "new");

  // A link stays a link; the file it names (through a second link, by a relative name) is replaced.
  stdfs::create_directory(dir_ / "real");
  write_text_file(dir_ / "real" / "target.json", "old");
  stdfs::create_symlink("real/target.json", dir_ / "inner");
  stdfs::create_symlink(dir_ / "inner", dir_ / "outer");
  write_text_file(dir_ / "outer", "through");
  EXPECT_TRUE(stdfs::is_symlink(dir_ / "outer"));
  EXPECT_TRUE(stdfs::is_symlink(dir_ / "inner"));
  EXPECT_EQ(read_text_file(dir_ / "real" / "target.json"), "through");

  // A link to a file not yet there creates the file it names.
  stdfs::create_symlink("real/later.json", dir_ / "dangling");
  write_text_file(dir_ / "dangling", "created");
  EXPECT_TRUE(stdfs::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(read_text_file(dir_ / "real" / "later.json"), "created");
  EXPECT_EQ(entries(dir_ / "real"), (std::vector<std::string>{"later.json", "target.json"}));
}

TEST_F(FsTest, FilesUnderADirectoryReplaceWhatStandsInTheirWayWithoutFollowingLinks) {
  // In place (a directory found empty) or by replacing: the same files, however they are written.
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "fresh" : "replacing");
    const stdfs::path root = dir_ / (fresh ? "fresh" : "replacing");
    const stdfs::path outside = dir_ / (fresh ? "outside_fresh" : "outside_replacing");
    stdfs::create_directories(root / "a");
    stdfs::create_directories(outside);
    write_text_file(root / "a" / "x", "old");
    ASSERT_EQ(::chmod((root / "a" / "x").c_str(), 0640), 0);
    write_text_file(outside / "file", "outside");
    stdfs::create_symlink(outside / "file", root / "link");
    stdfs::create_symlink(outside, root / "dirlink");
    stdfs::create_directories(root / "taken");

    FilesUnder files(root, fresh);
    files.write("a/x", "ax");
    files.write("b/y", "by");
    files.write("a/z", "az");
    files.write("top", "top");
    files.write("link", "not through the link");
    files.write("dirlink/f", "in a directory of its own");
    EXPECT_THROW(files.write("taken", "x"), stdfs::filesystem_error);
    EXPECT_THROW(files.write("../escape", "x"), stdfs::filesystem_error);

    EXPECT_EQ(read_text_file(root / "a" / "x"), "ax");
    struct stat info {};
    ASSERT_EQ(::stat((root / "a" / "x").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(read_text_file(root / "b" / "y"), "by");
    EXPECT_EQ(read_text_file(root / "a" / "z"), "az");
    EXPECT_EQ(read_text_file(root / "top"), "top");
    EXPECT_FALSE(stdfs::is_symlink(root / "link"));
    EXPECT_EQ(read_text_file(root / "link"), "not through the link");
    EXPECT_FALSE(stdfs::is_symlink(root / "dirlink"));
    EXPECT_EQ(read_text_file(root / "dirlink" / "f"), "in a directory of its own");
    EXPECT_EQ(entries(outside), std::vector<std::string>{"file"});
    EXPECT_EQ(read_text_file(outside / "file"), "outside");
    EXPECT_EQ(entries(root), (std::vector<std::string>{"a", "b", "dirlink", "link", "taken", "top"}));
    EXPECT_EQ(entries(root / "a"), (std::vector<std::string>{"x", "z"}));
  }
}

// A file whose bytes are written piece by piece lands whole, and one whose writing fails leaves nothing
// of itself: the file it would have replaced stays as it was, and the error names the file.
TEST_F(FsTest, FilesUnderADirectoryWrittenPieceByPieceLandWholeOrNotAtAll) {
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "fresh" : "replacing");
    const stdfs::path root = dir_ / (fresh ? "fresh" : "replacing");
    stdfs::create_directories(root);
    write_text_file(root / "kept", "old");
    FilesUnder files(root, fresh);
    files.write("d/pieces", [](int fd) { return write_all(fd, "one, ") && write_all(fd, "two"); });
    EXPECT_EQ(read_text_file(root / "d" / "pieces"), "one, two");
    const auto failing = [](int fd) {
      if (!write_all(fd, "half")) return false;
      errno = ENOSPC;
      return false;
    };
    for (const char* path : {"kept", "d/new"}) {
      try {
        files.write(path, failing);
        ADD_FAILURE() << path << " written";
      } catch (const stdfs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), root / path);
        EXPECT_EQ(e.code().value(), ENOSPC);
      }
      // A writer that throws halfway leaves nothing of the file either.
      EXPECT_THROW(files.write(path,
                               [](int fd) -> bool {
                                 write_all(fd, "half");
                                 throw std::runtime_error("the source went away");
                               }),
                   std::runtime_error);
    }
    EXPECT_EQ(read_text_file(root / "kept"), "old");
    EXPECT_EQ(entries(root), (std::vector<std::string>{"d", "kept"}));
    EXPECT_EQ(entries(root / "d"), std::vector<std::string>{"pieces"});
  }
}

TEST_F(FsTest, PipesAreWrittenDirectly) {
  const stdfs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);  // read_text_file reads regular files only
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  write_text_file(fifo, "streamed");
  reader.join();
  EXPECT_EQ(received, "streamed");
  EXPECT_TRUE(stdfs::is_fifo(fifo));
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"pipe"});
}

TEST_F(FsTest, EmptyPathOrDirectoryIsRefused) {
  for (const stdfs::path& path : {stdfs::path(), stdfs::path(dir_)}) {
    try {
      write_text_file(path, "x");
      ADD_FAILURE() << path;
    } catch (const stdfs::filesystem_error& e) {
      EXPECT_NE(std::string(e.what()).find("cannot write file"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(entries(dir_).empty());
}

TEST_F(FsTest, ParentThatIsAFileCannotBeCreated) {
  write_text_file(dir_ / "file", "x");
  EXPECT_THROW(write_text_file(dir_ / "file" / "sub" / "f", "y", true), stdfs::filesystem_error);
}

TEST_F(FsTest, LongFileNamesStillWrite) {
  const stdfs::path path = dir_ / std::string(250, 'n');
  write_text_file(path, "x");
  EXPECT_EQ(read_text_file(path), "x");
}

TEST_F(FsTest, ReadErrorsNameThePath) {
  for (const stdfs::path& path : {dir_ / "missing.json", dir_.path()}) {
    try {
      read_text_file(path);
      ADD_FAILURE() << "read " << path;
    } catch (const stdfs::filesystem_error& e) {
      EXPECT_EQ(e.path1(), path);
    }
  }
}

// What is not a regular file is refused before it is read, a pipe without a writer included (it must not
// block), and so is a file past the limit; the error names the path in our own words.
TEST_F(FsTest, ReadingRefusesWhatIsNotAFileAndWhatIsTooLarge) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  write_text_file(dir_ / "four.txt", "four");
  const struct {
    stdfs::path path;
    std::uintmax_t limit;
    std::string text;
  } rows[] = {
      {dir_ / "pipe", 100,
       (dir_ / "pipe").string() + ": cannot read file: it is a named pipe, not a regular file"},
      {"/dev/zero", 100, "/dev/zero: cannot read file: it is a device, not a regular file"},
      {dir_.path(), 100, dir_.path().string() + ": cannot read file: it is a directory, not a regular file"},
      {dir_ / "four.txt", 3, (dir_ / "four.txt").string() + ": cannot read file: File too large"},
      {dir_ / "missing", 3, (dir_ / "missing").string() + ": cannot read file: No such file or directory"},
  };
  for (const auto& row : rows) {
    try {
      read_regular_file(row.path, row.limit);
      ADD_FAILURE() << "read " << row.path;
    } catch (const stdfs::filesystem_error& e) {
      EXPECT_EQ(file_error_text(e), row.text);
    }
  }
  EXPECT_EQ(read_regular_file(dir_ / "four.txt", 4), "four");
}

// Carrying a file between two trees never follows a link below either root; a move aside leaves what
// stands at its destination and takes the parents it empties; a move over a file keeps its permissions.
TEST_F(FsTest, FilesAreCarriedBetweenTreesWithoutFollowingLinks) {
  const stdfs::path a = dir_ / "a", b = dir_ / "b", outside = dir_ / "outside";
  write_text_file(a / "x" / "y" / "f.txt", "new", true);
  write_text_file(b / "x" / "y" / "f.txt", "old", true);
  stdfs::permissions(b / "x" / "y" / "f.txt",
                     stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::owner_exec);
  EXPECT_FALSE(transfer_file_under(a, b, "x/y/f.txt", Transfer::kMoveAside));
  EXPECT_TRUE(transfer_file_under(a, b, "x/y/f.txt", Transfer::kMove));
  EXPECT_EQ(read_text_file(b / "x" / "y" / "f.txt"), "new");
  EXPECT_TRUE((stdfs::status(b / "x" / "y" / "f.txt").permissions() & stdfs::perms::owner_exec) !=
              stdfs::perms::none);
  EXPECT_FALSE(transfer_file_under(a, b, "x/y/f.txt", Transfer::kMove));  // nothing left to carry

  EXPECT_TRUE(transfer_file_under(b, a, "x/y/f.txt", Transfer::kMoveAside));
  EXPECT_FALSE(stdfs::exists(b / "x"));  // emptied, so removed
  EXPECT_TRUE(stdfs::exists(b));
  EXPECT_TRUE(transfer_file_under(a, b, "x/y/f.txt", Transfer::kLink));
  EXPECT_TRUE(file_exists_under(a, "x/y/f.txt"));
  EXPECT_EQ(stdfs::hard_link_count(b / "x" / "y" / "f.txt"), 2u);

  // A linked directory on the way is neither read through nor written through.
  stdfs::create_directories(outside);
  write_text_file(outside / "g.txt", "outside");
  stdfs::create_directory_symlink(outside, a / "l");
  EXPECT_FALSE(file_exists_under(a, "l/g.txt"));
  EXPECT_FALSE(transfer_file_under(a, b, "l/g.txt", Transfer::kMove));
  stdfs::create_directory_symlink(outside, b / "l");
  write_text_file(a / "m" / "h.txt", "h", true);
  stdfs::rename(a / "m", a / "n");
  EXPECT_TRUE(transfer_file_under(a, b, "n/h.txt", Transfer::kMove));
  write_text_file(a / "l2.txt", "x");
  stdfs::remove(a / "l");
  stdfs::create_directories(a / "l");
  write_text_file(a / "l" / "g.txt", "inside");
  EXPECT_TRUE(transfer_file_under(a, b, "l/g.txt", Transfer::kMove));
  EXPECT_EQ(read_text_file(outside / "g.txt"), "outside");
  EXPECT_FALSE(stdfs::is_symlink(b / "l"));
  EXPECT_EQ(read_text_file(b / "l" / "g.txt"), "inside");
}

// One FileTransfers carries files of several directories in turn, each to its place, and a move aside
// that removes the directories it empties does not leave the next file in a removed directory.
TEST_F(FsTest, ManyFilesAreCarriedThroughDirectoriesHeldOpen) {
  const stdfs::path a = dir_ / "a", b = dir_ / "b";
  const std::vector<std::string> paths = {"m/1.sql",      "m/2.sql", "top.txt",
                                          "m/deep/3.sql", "m/4.sql", "r/5.json"};
  for (const auto& path : paths) write_text_file(a / path, path, true);
  FileTransfers carrying;
  for (const auto& path : paths) {
    EXPECT_TRUE(carrying.exists(a, path)) << path;
    EXPECT_FALSE(carrying.transfer(b, dir_ / "backup", path, Transfer::kLink)) << path;  // nothing at b yet
    EXPECT_TRUE(carrying.transfer(a, b, path, Transfer::kMove)) << path;
    EXPECT_FALSE(carrying.exists(a, path)) << path;
  }
  for (const auto& path : paths) EXPECT_EQ(read_text_file(b / path), path);

  // b/r empties and goes; the file carried there next finds a new directory r in its place.
  EXPECT_TRUE(carrying.transfer(b, a, "r/5.json", Transfer::kMoveAside));
  EXPECT_FALSE(stdfs::exists(b / "r"));
  write_text_file(dir_ / "c" / "r" / "6.json", "6", true);
  EXPECT_TRUE(carrying.transfer(dir_ / "c", b, "r/6.json", Transfer::kMove));
  EXPECT_EQ(read_text_file(b / "r" / "6.json"), "6");
  EXPECT_TRUE(carrying.transfer(a, b, "r/5.json", Transfer::kMove));
  EXPECT_EQ(read_text_file(b / "r" / "5.json"), "r/5.json");
}

TEST(FsPathTest, NormalizeRelative) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"./out/", "out"},
      {".", "."},
      {"", "."},
      {"a//b", "a/b"},
      {"a/./b/", "a/b"},
      {"../x/..", "../x/.."},
      {"~/out", "~/out"},
      {"/abs//p/", "/abs/p"},
      {"/", "/"},
      {"//x", "/x"},
      {"a/.b/c.", "a/.b/c."},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_relative(c.in), c.out) << c.in;
}

TEST(FsPathTest, JoinPath) {
  EXPECT_EQ(join_path("/work/specs", "./out/"), "/work/specs/out");
  EXPECT_EQ(join_path("/work/specs", "."), "/work/specs");
  EXPECT_EQ(join_path("/work/specs", "~/out"), "/work/specs/~/out");
  EXPECT_EQ(join_path("/work/specs", "../up//x"), "/work/specs/../up/x");
  EXPECT_EQ(join_path("a", "/abs", "b"), "/abs/b");
  EXPECT_EQ(join_path("./output", "models", std::string("m_orders") + ".sql"), "output/models/m_orders.sql");
  EXPECT_EQ(join_path("", "x"), "x");
  EXPECT_EQ(join_path("out", ""), "out");
  EXPECT_EQ(join_path("out/"), "out");
}

}  // namespace
}  // namespace vz::support
