/*
 * Checks that arbitrary text becomes a usable file name, that overlong names are shortened without
 * colliding, and that paths differing only in letter case get equal clash keys.
 */
#include "support/file_names.hpp"

#include <gtest/gtest.h>

namespace vz::support {
namespace {

TEST(FileNamesTest, ExportTextBecomesANameEverySystemHolds) {
  struct Row {
    // A std::string can carry the row with an embedded NUL, where a plain C string would end
    // early.
    std::string text, expected;
  };
  // Each refused character gives one underscore, even U+0085 with its two UTF-8 bytes. Reserved
  // device names get theirs before the extension (Nul_.txt), but "aux " needs no second one once
  // its trailing space is replaced.
  const std::vector<Row> rows = {
      {"m_orders", "m_orders"},
      {"M_Orders", "M_Orders"},  // letter case stays; clashes are the writer's to separate
      {"a/b\\c", "a_b_c"},
      {"m\nnl\r\ttab", "m_nl__tab"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"del\x7f", "del_"},
      {"c1\u0085x\u009f", "c1_x_"},
      {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
      {".", "_"},
      {"..", "__"},
      {"...", "___"},
      {"a.", "a_"},
      {"a. .", "a___"},
      {"trailing ", "trailing_"},
      {".hidden", ".hidden"},
      {"", "_"},
      {"CON", "CON_"},
      {"con", "con_"},
      {"Nul.txt", "Nul_.txt"},
      {"aux ", "aux_"},
      {"com1", "com1_"},
      {"LPT9", "LPT9_"},
      {"COM\u00b9", "COM\u00b9_"},
      {"console", "console"},
      {"com10", "com10"},
      {"con_x", "con_x"},
      {"käse", "käse"},
  };
  for (const auto& row : rows) EXPECT_EQ(portable_file_name(row.text), row.expected) << row.text;
}

TEST(FileNamesTest, ALongNameIsShortenedAndStaysDistinct) {
  // The names differ only in character 301, so cutting alone would make them equal.
  const std::string a = std::string(300, 'x') + "a";
  const std::string b = std::string(300, 'x') + "b";
  EXPECT_EQ(portable_file_name(a).size(), 200u);
  EXPECT_NE(portable_file_name(a), portable_file_name(b));
  EXPECT_EQ(portable_file_name(a), portable_file_name(a));
  // A shortened name holds no character the systems refuse either.
  EXPECT_EQ(portable_file_name(std::string(300, ':')).find(':'), std::string::npos);
}

TEST(FileNamesTest, PathsThatDifferInLetterCaseShareAKey) {
  EXPECT_EQ(path_clash_key("notebooks/M_ORDERS.py"), path_clash_key("notebooks/m_Orders.py"));
  // Lowercasing ASCII letters alone would leave Ä and ä different.
  EXPECT_EQ(path_clash_key("models/ÄRGER.sql"), path_clash_key("models/ärger.sql"));
  // Guards against a key that is equal for all paths.
  EXPECT_NE(path_clash_key("models/a.sql"), path_clash_key("models/b.sql"));
}

}  // namespace
}  // namespace vz::support
