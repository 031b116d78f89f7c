/*
 * Checks that form bodies are decoded leniently, with malformed escapes kept as text, and that
 * `url_quote` output survives a trip back through the parser.
 */
#include "workbench/web/form_data.hpp"

#include <gtest/gtest.h>

namespace vz::workbench::web {
namespace {

TEST(FormData, DecodesFieldsAndKeepsTheFirstOfRepeatedOnes) {
  const auto form =
      FormData::parse("mapping=m_orders&notes=a+b%21%0Ac&&empty=&flag&mapping=second&bad=%zz%4");
  EXPECT_EQ(form.first("mapping"), "m_orders");
  EXPECT_EQ(form.first("notes"), "a b!\nc");
  EXPECT_EQ(form.first("empty"), "");
  EXPECT_EQ(form.first("flag"), "");
  EXPECT_EQ(form.first("bad"), "%zz%4");
  EXPECT_EQ(form.first("reviewer"), std::nullopt);
  // Both `mapping` fields count, though `first` sees one; the empty piece between the two
  // ampersands adds none.
  EXPECT_EQ(form.fields().size(), 6u);
  // Bytes come back as sent, whether or not they are UTF-8.
  EXPECT_EQ(form.first("x"), std::nullopt);
  EXPECT_EQ(FormData::parse("x=%C3%A9%FF").first("x"), "\xC3\xA9\xFF");
}

TEST(FormData, QuotesAllButUnreservedCharacters) {
  EXPECT_EQ(url_quote("m_orders-1.v~2"), "m_orders-1.v~2");
  EXPECT_EQ(url_quote("a b/c?d#e%\"<>"), "a%20b%2Fc%3Fd%23e%25%22%3C%3E");
  EXPECT_EQ(url_quote("\xC3\xA9"), "%C3%A9");
  // The plus must be quoted as %2B here, because parsing turns a bare plus into a space.
  EXPECT_EQ(FormData::parse("x=" + url_quote("a+b&c=d")).first("x"), "a+b&c=d");
}

}  // namespace
}  // namespace vz::workbench::web
