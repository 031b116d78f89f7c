// A small case-insensitive set of ASCII words with a value each, bucketed by length and first letter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/ascii.hpp"

namespace vz::sql::detail {

/// Maps words (compared without regard to ASCII letter case) to a non-zero byte; 0 means absent.
class WordSet {
 public:
  void insert(std::string_view word, std::uint8_t value = 1) {
    if (word.empty() || word.size() > kMaxLength) return;
    auto& bucket = buckets_[index(word)];
    std::string upper(word);
    for (auto& c : upper) c = support::ascii::to_upper(c);
    for (auto& entry : bucket) {
      if (entry.first == upper) {
        entry.second = value;
        return;
      }
    }
    bucket.emplace_back(std::move(upper), value);
  }

  std::uint8_t find(std::string_view word) const {
    if (word.empty() || word.size() > kMaxLength) return 0;
    for (const auto& [upper, value] : buckets_[index(word)]) {
      bool same = true;
      for (std::size_t i = 0; i < word.size() && same; ++i)
        same = support::ascii::to_upper(word[i]) == upper[i];
      if (same) return value;
    }
    return 0;
  }

 private:
  static constexpr std::size_t kMaxLength = 24;
  static std::size_t index(std::string_view word) {
    char first = support::ascii::to_upper(word[0]);
    std::size_t letter = support::ascii::is_upper(first) ? static_cast<std::size_t>(first - 'A') : 26;
    return word.size() * 27 + letter;
  }
  std::array<std::vector<std::pair<std::string, std::uint8_t>>, (kMaxLength + 1) * 27> buckets_;
};

}  // namespace vz::sql::detail
