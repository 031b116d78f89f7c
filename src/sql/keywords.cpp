#include "sql/keywords.hpp"

#include <array>
#include <unordered_map>

namespace vz::sql::detail {

namespace {

constexpr std::array<std::string_view, kKwCount> kKeywordTexts = {"", "NULL",
#define VZ_SQL_KW_TEXT(word) #word,
                                                                  VZ_SQL_KEYWORDS(VZ_SQL_KW_TEXT)
#undef VZ_SQL_KW_TEXT
};

constexpr std::size_t kLongestKeyword = 20;

const std::unordered_map<std::string_view, Kw>& keyword_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, Kw> t;
    for (std::size_t i = 1; i < kKwCount; ++i) t.emplace(kKeywordTexts[i], static_cast<Kw>(i));
    return t;
  }();
  return table;
}

}  // namespace

Kw lookup_keyword(std::string_view word) {
  if (word.size() > kLongestKeyword) return Kw::None;
  char upper[kLongestKeyword];
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const auto& table = keyword_table();
  auto it = table.find(std::string_view(upper, word.size()));
  return it == table.end() ? Kw::None : it->second;
}

std::string_view keyword_text(Kw kw) { return kKeywordTexts[static_cast<std::size_t>(kw)]; }

}  // namespace vz::sql::detail
