/*
 * Checks UUID creation and parsing against fixed values and bit patterns, through the two text
 * forms: str() with hyphens and hex() without.
 */
#include "support/uuid.hpp"

#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vz::support {
namespace {

TEST(UuidTest, Version5MatchesKnownValues) {
  EXPECT_EQ(uuid5(parse_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), "python.org").str(),
            "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  // The name is hashed as its UTF-8 bytes.
  EXPECT_EQ(uuid5(namespace_url(), "h\xC3\xA9llo").str(), "102d6fae-a0b0-5a7a-b980-5e8cfb1690db");
}

TEST(UuidTest, Version4IsRandomWithVersionAndVariantBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    Uuid u = uuid4();
    std::string text = u.str();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    // Position 19 starts the fourth group. The variant sets its top two bits to 10, which leaves
    // 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    seen.insert(u.hex());
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(UuidTest, TextForms) {
  Uuid u = parse_uuid("6BA7B811-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(u.str(), "6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(u.hex(), "6ba7b8119dad11d180b400c04fd430c8");
  EXPECT_EQ(u, namespace_url());
  // The bad texts are empty, lack hyphens, hold a g, run one character over, or have a plus for a
  // hyphen.
  for (const char* bad : {"", "6ba7b8119dad11d180b400c04fd430c8", "6ba7b811-9dad-11d1-80b4-00c04fd430cg",
                          "6ba7b811-9dad-11d1-80b4-00c04fd430c8a", "6ba7b811+9dad-11d1-80b4-00c04fd430c8"}) {
    EXPECT_THROW(parse_uuid(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace vz::support
