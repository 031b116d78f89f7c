/*
 * Turns words into Kw values and back through one array of spellings indexed by the enum's values;
 * the lookup tables are built from constant lists on first use.
 */
#include "sql/keywords.hpp"

#include <array>
#include "sql/word_set.hpp"

namespace vz::sql::detail {

namespace {

// The empty text and NULL fill the slots of None and NULL_, so the rest line up with the enum.
constexpr std::array<std::string_view, kKwCount> kKeywordTexts = {"", "NULL",
#define VZ_SQL_KW_TEXT(word) #word,
                                                                  VZ_SQL_KEYWORDS(VZ_SQL_KW_TEXT)
#undef VZ_SQL_KW_TEXT
};

const WordSet& keyword_table() {
  static const WordSet table = [] {
    WordSet t;
    // Starts at 1 because find gives 0 for an unknown word, which is Kw::None.
    for (std::size_t i = 1; i < kKwCount; ++i) t.insert(kKeywordTexts[i], static_cast<std::uint8_t>(i));
    return t;
  }();
  return table;
}

}  // namespace

Kw lookup_keyword(std::string_view word) { return static_cast<Kw>(keyword_table().find(word)); }

std::string_view keyword_text(Kw kw) { return kKeywordTexts[static_cast<std::size_t>(kw)]; }

bool is_niladic_function(std::string_view word) {
  static const WordSet table = [] {
    WordSet t;
    for (const auto function : kNiladicFunctions) t.insert(function);
    return t;
  }();
  return table.find(word) != 0;
}

}  // namespace vz::sql::detail
