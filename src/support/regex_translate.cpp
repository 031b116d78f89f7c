// Rewrites the escapes whose meaning differs between Python's `re` and PCRE2.
#include "support/regex.hpp"

#include <string>

namespace vz::support::detail {
namespace {

// Python's white space (str.isspace) as class ranges, and everything else.
constexpr std::string_view kSpace =
    R"(\x{9}-\x{d}\x{1c}-\x{20}\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000})";
constexpr std::string_view kNonSpace =
    R"(\x{0}-\x{8}\x{e}-\x{1b}\x{21}-\x{84}\x{86}-\x{9f}\x{a1}-\x{167f}\x{1681}-\x{1fff}\x{200b}-\x{2027})"
    R"(\x{202a}-\x{202e}\x{2030}-\x{205e}\x{2060}-\x{2fff}\x{3001}-\x{10ffff})";

bool is_hex(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool hex_run(std::string_view s, std::size_t from, std::size_t count) {
  if (s.size() < from + count) return false;
  for (std::size_t k = from; k < from + count; ++k) {
    if (!is_hex(s[k])) return false;
  }
  return true;
}

// Whether the pattern opens with global inline flags that switch on verbose mode, e.g. "(?x)" or "(?ix)".
bool starts_verbose(std::string_view pattern) {
  if (pattern.substr(0, 2) != "(?") return false;
  bool verbose = false;
  for (std::size_t i = 2; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == ')') return verbose;
    if (std::string_view("aiLmsux").find(ch) == std::string_view::npos) return false;
    verbose = verbose || ch == 'x';
  }
  return false;
}

}  // namespace

std::string translate_pattern(std::string_view pattern, bool verbose,
                              std::vector<std::pair<std::size_t, std::size_t>>* offsets) {
  verbose = verbose || starts_verbose(pattern);
  std::string out;
  out.reserve(pattern.size() + 16);
  const auto mark = [&](std::size_t original) {
    if (offsets != nullptr) offsets->emplace_back(out.size(), original);
  };
  // Replaces pattern[i, i + length) by `text`.
  const auto rewrite = [&](std::size_t& i, std::size_t length, std::string_view text) {
    mark(i);
    out += text;
    i += length;
    mark(i);
  };

  bool in_class = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char ch = pattern[i];
    if (ch == '\\' && i + 1 < pattern.size()) {
      const char escape = pattern[i + 1];
      if (escape == 's') {
        rewrite(i, 2, in_class ? std::string(kSpace) : "[" + std::string(kSpace) + "]");
      } else if (escape == 'S') {
        rewrite(i, 2, in_class ? std::string(kNonSpace) : "[^" + std::string(kSpace) + "]");
      } else if (escape == 'v') {
        rewrite(i, 2, R"(\x{b})");  // Python: the vertical tab only; PCRE2: any vertical space
      } else if (escape == 'Z' && !in_class) {
        rewrite(i, 2, R"(\z)");  // Python: the very end; PCRE2's \Z also before a final line feed
      } else if (escape == 'u' && hex_run(pattern, i + 2, 4)) {
        rewrite(i, 6, "\\x{" + std::string(pattern.substr(i + 2, 4)) + "}");
      } else if (escape == 'U' && hex_run(pattern, i + 2, 8)) {
        rewrite(i, 10, "\\x{" + std::string(pattern.substr(i + 2, 8)) + "}");
      } else {
        out += pattern.substr(i, 2);
        i += 2;
      }
      continue;
    }
    if (in_class) {
      if (ch == ']') {
        in_class = false;
      } else if (ch == '[') {
        rewrite(i, 1, R"(\[)");  // a plain character in Python, never a POSIX class
        continue;
      }
      out += ch;
      ++i;
      continue;
    }
    if (ch == '[') {
      // A "]" right after "[" or "[^" is a member, not the end of the class.
      in_class = true;
      out += ch;
      ++i;
      if (i < pattern.size() && pattern[i] == '^') out += pattern[i++];
      if (i < pattern.size() && pattern[i] == ']') out += pattern[i++];
      continue;
    }
    std::size_t comment_end = std::string_view::npos;
    if (verbose && ch == '#') {
      comment_end = pattern.find('\n', i);
    } else if (pattern.substr(i, 3) == "(?#") {
      comment_end = pattern.find(')', i);
    } else {
      out += ch;
      ++i;
      continue;
    }
    // Comments are copied unchanged: brackets and backslashes in them mean nothing.
    const std::size_t stop = comment_end == std::string_view::npos ? pattern.size() : comment_end + 1;
    out += pattern.substr(i, stop - i);
    i = stop;
  }
  return out;
}

}  // namespace vz::support::detail
