#include "convert/output_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/fs.hpp"
#include "support/json.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::convert {
namespace {

TEST(OutputFilesTest, PathsStayInsideTheOutputDirectory) {
  struct Row {
    const char* path;
    const char* expected;  // null: refused
  };
  const Row rows[] = {
      {"models/a.sql", "models/a.sql"},
      {"./models//a.sql", "models/a.sql"},
      {"a", "a"},
      {"", nullptr},
      {"/etc/passwd", nullptr},
      {"../a", nullptr},
      {"models/../../a", nullptr},
      {".", nullptr},
      {"models/..", nullptr},
  };
  for (const auto& row : rows) {
    if (row.expected) {
      EXPECT_EQ(checked_relative_path(row.path), row.expected) << row.path;
    } else {
      EXPECT_THROW(checked_relative_path(row.path), std::invalid_argument) << row.path;
    }
  }
}

TEST(OutputFilesTest, FilesOnOnePathAreSeparatedWithAWarning) {
  struct Add {
    const char* path;
    const char* content;
    const char* lands_at;
  };
  struct Row {
    std::vector<Add> adds;
    std::size_t warnings;
  };
  const std::vector<Row> rows = {
      {{{"notebooks/m_orders.py", "1", "notebooks/m_orders.py"},
        {"notebooks/M_ORDERS.py", "2", "notebooks/M_ORDERS_2.py"},
        {"notebooks/m_Orders.py", "3", "notebooks/m_Orders_3.py"}},
       2},
      // The same path again, with another text: not replaced, separated.
      {{{"m.py", "1", "m.py"}, {"./m.py", "2", "m_2.py"}}, 1},
      // The same text at the same path is one file.
      {{{"m.py", "1", "m.py"}, {"m.py", "1", "m.py"}}, 0},
      // A suffix never lands on a name taken before.
      {{{"a.sql", "1", "a.sql"}, {"a_2.sql", "2", "a_2.sql"}, {"A.sql", "3", "A_3.sql"}}, 1},
      // The suffix goes before the extension of the name, not of a directory; a name without one ends
      // with it.
      {{{"v1.0/readme", "1", "v1.0/readme"}, {"v1.0/README", "2", "v1.0/README_2"}}, 1},
      {{{"d/.env", "1", "d/.env"}, {"d/.ENV", "2", "d/.ENV_2"}}, 1},
  };
  for (const auto& row : rows) {
    OutputFiles files;
    for (const auto& add : row.adds) {
      // A file whose text names itself can be made for where it will land (the same text again aside).
      if (!files.find(add.path) || *files.find(add.path) != add.content)
        EXPECT_EQ(files.landing_path(add.path), add.lands_at) << add.path;
      EXPECT_EQ(files.add(add.path, add.content), add.lands_at) << add.path;
    }
    EXPECT_EQ(files.warnings().size(), row.warnings) << row.adds.front().path;
    for (const auto& add : row.adds) EXPECT_EQ(*files.find(add.lands_at), add.content) << add.lands_at;
  }
  OutputFiles files;
  files.add("a.sql", "1");
  files.add("A.sql", "2");
  EXPECT_NE(files.warnings().front().find("'A_2.sql'"), std::string::npos) << files.warnings().front();
}

TEST(OutputFilesTest, SharedFilesAreReplacedAndKeptPathsWin) {
  OutputFiles files;
  EXPECT_EQ(files.add_shared("notebooks/mplt_x.py", "from m1"), "notebooks/mplt_x.py");
  files.add("notebooks/m1.py", "m1");
  EXPECT_EQ(files.add_shared("notebooks/mplt_x.py", "from m2"), "notebooks/mplt_x.py");
  // A mapping's own notebook is never taken for a shared one.
  files.add("notebooks/mplt_y.py", "mapping mplt_y");
  EXPECT_EQ(files.add_shared("notebooks/mplt_y.py", "mapplet y"), "notebooks/mplt_y_2.py");
  EXPECT_EQ(files.files().size(), 4u);
  EXPECT_EQ(files.files().front().path, "notebooks/mplt_x.py");
  EXPECT_EQ(*files.find("notebooks/mplt_x.py"), "from m2");

  // A kept path goes to the file it was kept for, whoever comes first.
  files.reserve("models/sources.yml");
  EXPECT_EQ(files.add("models/Sources.yml", "a model's"), "models/Sources_2.yml");
  EXPECT_EQ(files.add("models/sources.yml", "the project's"), "models/sources.yml");
  EXPECT_EQ(files.warnings().size(), 2u);
}

TEST(OutputFilesTest, FilesAreWrittenInTheOrderAdded) {
  vz::test::TempDir dir;
  OutputFiles files;
  files.add("b.txt", "1");
  files.add("sub/a.txt", "2");
  files.add_directory("empty/inner");
  EXPECT_EQ(files.find("c.txt"), nullptr);
  EXPECT_EQ(files.find("B.txt"), nullptr);
  EXPECT_EQ(files.write(dir / "out"), (std::vector<std::string>{"b.txt", "sub/a.txt"}));
  EXPECT_EQ(support::read_text_file(dir / "out" / "b.txt"), "1");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "empty" / "inner"));
}

namespace fs = std::filesystem;

OutputFiles two_files() {
  OutputFiles files;
  files.add("models/a.sql", "select 1");
  files.add("b.txt", "b");
  return files;
}

// Links already in the output directory are replaced, never followed: nothing changes outside it.
TEST(OutputFilesTest, LinksInTheDirectoryAreReplacedNotFollowed) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  const fs::path outside = dir / "outside";
  fs::create_directories(out);
  fs::create_directories(outside);
  support::write_text_file(outside / "target.txt", "keep");
  fs::create_directories(out / ".vastrel_zelto");
  support::write_text_file(out / ".vastrel_zelto" / "manifest.json", R"({"format_version": 1, "files": []})");
  fs::create_symlink(outside / "target.txt", out / "b.txt");  // a link to a file outside
  fs::create_symlink(outside, out / "models");                // a linked directory
  two_files().write(out);
  EXPECT_EQ(support::read_text_file(outside / "target.txt"), "keep");
  EXPECT_FALSE(fs::exists(outside / "a.sql"));
  EXPECT_FALSE(fs::is_symlink(out / "b.txt"));
  EXPECT_FALSE(fs::is_symlink(out / "models"));
  EXPECT_EQ(support::read_text_file(out / "b.txt"), "b");
  EXPECT_EQ(support::read_text_file(out / "models" / "a.sql"), "select 1");

  // A dangling link creates nothing where it points.
  vz::test::TempDir other;
  fs::create_directories(other / "out");
  fs::create_symlink(other / "nowhere.txt", other / "out" / "b.txt");
  two_files().write(other / "out", {.overwrite_existing = true});
  EXPECT_FALSE(fs::exists(other / "nowhere.txt"));
  EXPECT_EQ(support::read_text_file(other / "out" / "b.txt"), "b");
}

// A pipe (or anything but a file, a link or nothing) where a file goes is refused, not opened.
TEST(OutputFilesTest, APipeWhereAFileGoesIsRefused) {
  vz::test::TempDir dir;
  fs::create_directories(dir / "out");
  ASSERT_EQ(::mkfifo((dir / "out" / "b.txt").c_str(), 0600), 0);
  try {
    two_files().write(dir / "out", {.overwrite_existing = true});
    ADD_FAILURE() << "a pipe was written into";
  } catch (const fs::filesystem_error& error) {
    EXPECT_NE(std::string(error.what()).find("b.txt"), std::string::npos) << error.what();
  }
}

// A conversion records what it wrote; the next one removes what it no longer writes and keeps what no
// conversion wrote.
TEST(OutputFilesTest, TheManifestRemovesStaleFilesAndKeepsOthers) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  two_files().write(out);
  const auto manifest =
      support::parse_json(support::read_text_file(out / std::string(kManifestPath)), "manifest");
  EXPECT_EQ(manifest["format_version"], kManifestFormatVersion);
  EXPECT_EQ(manifest["files"], (nlohmann::ordered_json{"models/a.sql", "b.txt"}));
  support::write_text_file(out / "reports" / "approvals.jsonl", "{}\n", true);

  OutputFiles next;
  next.add("b.txt", "b2");
  next.write(out);
  EXPECT_FALSE(fs::exists(out / "models" / "a.sql"));
  EXPECT_FALSE(fs::exists(out / "models"));  // left empty, so removed
  EXPECT_EQ(support::read_text_file(out / "b.txt"), "b2");
  EXPECT_EQ(support::read_text_file(out / "reports" / "approvals.jsonl"), "{}\n");
}

TEST(OutputFilesTest, AForeignDirectoryIsRefusedUnlessOverwriting) {
  vz::test::TempDir dir;
  const fs::path out = dir / "out";
  support::write_text_file(out / "notes.txt", "mine", true);
  EXPECT_THROW(two_files().write(out), OutputDirectoryRefused);
  EXPECT_FALSE(fs::exists(out / "b.txt"));
  two_files().write(out, {.overwrite_existing = true});
  EXPECT_EQ(support::read_text_file(out / "notes.txt"), "mine");
  EXPECT_EQ(support::read_text_file(out / "b.txt"), "b");
  // A directory whose files are the target's input is not foreign.
  vz::test::TempDir input;
  support::write_text_file(input / "out" / "dataflow" / "df.json", "{}", true);
  EXPECT_NO_THROW(two_files().write(input / "out", {.directory_is_input = true}));
}

TEST(OutputFilesTest, NothingIsWrittenForAnEmptyDirectoryOrANameTooLong) {
  EXPECT_THROW(two_files().write(""), std::invalid_argument);
  vz::test::TempDir dir;
  OutputFiles files = two_files();
  files.add("models/" + std::string(300, 'x') + ".sql", "");
  EXPECT_THROW(files.write(dir / "out"), std::invalid_argument);
  EXPECT_FALSE(fs::exists(dir / "out" / "b.txt"));
}

}  // namespace
}  // namespace vz::convert
