/*
 * Exercises the approvals file through its two entry points: append_approval adds records, and the
 * result is judged both as raw bytes and through read_approvals. One test makes a write fail by
 * lowering the file size limit of the test process itself, so that limit and the signal handler
 * are process-wide state which it has to put back before it goes on.
 */
#include "workbench/approvals_file.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <system_error>

#include <gtest/gtest.h>

#include "support/json.hpp"
#include "test_support/temp_dir.hpp"

namespace vz::workbench {
namespace {

using Json = nlohmann::ordered_json;

TEST(ApprovalsFile, AppendsOneAsciiLinePerRecordAndCreatesOnlyTheReportsDirectory) {
  const vz::test::TempDir dir;
  append_approval(dir, {{"mapping", "m_\u00e9"}, {"notes", "two\nlines"}});
  append_approval(dir, {{"mapping", "m_b"}});
  EXPECT_EQ(vz::test::read_file(approvals_path(dir)),
            "{\"mapping\": \"m_\\u00e9\", \"notes\": \"two\\nlines\"}\n{\"mapping\": \"m_b\"}\n");
  const auto read = read_approvals(approvals_path(dir));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0]["notes"], "two\nlines");
  EXPECT_EQ(read.skipped, 0u);

  // The output directory itself is never created.
  EXPECT_THROW(append_approval(dir / "gone", {{"mapping", "x"}}), std::filesystem::filesystem_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

// A write that stops part-way (here: at the file size limit) leaves the file as it was, so the next
// record starts on a line of its own.
TEST(ApprovalsFile, CutsAShortWriteBackAndFails) {
  const vz::test::TempDir dir;
  append_approval(dir, {{"mapping", "first"}});
  const std::string before = vz::test::read_file(approvals_path(dir));

  struct rlimit original {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
  // the write fails with an error instead.
  const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = original;
  // Ten more bytes let the second record, over 100 bytes long, start but not finish.
  limited.rlim_cur = before.size() + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool failed = false;
  try {
    append_approval(dir, {{"mapping", "second"}, {"notes", std::string(100, 'x')}});
  } catch (const std::system_error&) {
    failed = true;
  }
  setrlimit(RLIMIT_FSIZE, &original);
  signal(SIGXFSZ, previous_handler);

  EXPECT_TRUE(failed);
  EXPECT_EQ(vz::test::read_file(approvals_path(dir)), before);
  append_approval(dir, {{"mapping", "third"}});
  const auto read = read_approvals(approvals_path(dir));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[1]["mapping"], "third");
}

}  // namespace
}  // namespace vz::workbench
