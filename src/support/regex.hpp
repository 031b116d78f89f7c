// Regular expressions with Python `re` semantics on PCRE2: compile once, match from any thread.
//
// Patterns use Python's syntax and meaning: \s, \S, \v, \Z, \uXXXX and \UXXXXXXXX are rewritten to their
// PCRE2 equivalents; \d, \w and \b already agree (Unicode decimal digits; letters, numbers and "_").
// Patterns and texts are UTF-8. Offsets (`pos`, `start`, `end`) are BYTE offsets into the text, so they
// slice the text directly. Bytes of the text that are not well-formed UTF-8 match no pattern item.
//
// Typical use is a function-local constant: `static const Regex kNvl(R"(\bNVL\s*\()", Regex::kIgnoreCase);`
// Every matching method is const and safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vz::support {

/// An invalid pattern or replacement template, or a failed match (e.g. the backtracking limit).
class RegexError : public std::runtime_error {
 public:
  RegexError(const std::string& message, std::string pattern, std::size_t offset);
  /// The pattern as written by the caller.
  const std::string& pattern() const { return pattern_; }
  /// Offset in the pattern (or template, or text) where the problem was found.
  std::size_t offset() const { return offset_; }

 private:
  std::string pattern_;
  std::size_t offset_;
};

class Regex;

/// An rvalue std::string, as deduced by a forwarding reference.
template <typename S>
concept TemporaryString = std::is_same_v<S, std::string>;

/// One successful match. Holds views into the searched text and refers to its Regex: both must outlive it.
class Match {
 public:
  /// Group `i` (0 = the whole match), or none when the group took no part in the match.
  /// Throws std::out_of_range for a group the pattern does not have.
  std::optional<std::string_view> group(std::size_t i = 0) const;
  /// The named group `(?P<name>...)`; throws std::out_of_range for an unknown name.
  std::optional<std::string_view> group(std::string_view name) const;
  /// Group `i`, or the empty text when it took no part in the match.
  std::string_view operator[](std::size_t i) const { return group(i).value_or(std::string_view{}); }
  /// Groups 1..n, as Python's `m.groups()`.
  std::vector<std::optional<std::string_view>> groups() const;
  /// Byte offset where group `i` starts in the text, -1 when it took no part.
  std::ptrdiff_t start(std::size_t i = 0) const;
  /// Byte offset where group `i` ends in the text, -1 when it took no part.
  std::ptrdiff_t end(std::size_t i = 0) const;
  /// Number of capturing groups of the pattern.
  std::size_t group_count() const { return offsets_.size() / 2 - 1; }
  /// Python's `m.expand(template)`: the template with its group references filled in.
  std::string expand(std::string_view repl_template) const;

 private:
  friend class Regex;
  Match(const Regex& regex, std::string_view text, std::vector<std::ptrdiff_t> offsets)
      : regex_(&regex), text_(text), offsets_(std::move(offsets)) {}
  std::size_t checked(std::size_t i) const;

  const Regex* regex_;
  std::string_view text_;
  std::vector<std::ptrdiff_t> offsets_;  // start, end per group; -1 when unset
};

/// A compiled pattern (UTF-8, Unicode classes, "\n" as the only line end).
class Regex {
 public:
  using Flags = std::uint32_t;
  static constexpr Flags kIgnoreCase = 1u << 0;  ///< re.IGNORECASE
  static constexpr Flags kDotAll = 1u << 1;      ///< re.DOTALL
  static constexpr Flags kMultiline = 1u << 2;   ///< re.MULTILINE
  static constexpr Flags kVerbose = 1u << 3;     ///< re.VERBOSE

  /// Compiles `pattern`; throws RegexError naming the pattern when it is invalid.
  explicit Regex(std::string_view pattern, Flags flags = 0);
  ~Regex();
  Regex(Regex&& other) noexcept;
  Regex& operator=(Regex&& other) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  /// The pattern as written by the caller.
  const std::string& pattern() const { return pattern_; }
  /// Number of capturing groups.
  std::size_t group_count() const { return group_count_; }
  /// Number of the group called `name`, if there is one.
  std::optional<std::size_t> group_index(std::string_view name) const;

  /// The first match at or after byte `pos`.
  std::optional<Match> search(std::string_view text, std::size_t pos = 0) const;
  /// A match that begins exactly at byte `pos` (need not reach the end).
  std::optional<Match> match(std::string_view text, std::size_t pos = 0) const;
  /// A match of the whole text.
  std::optional<Match> fullmatch(std::string_view text) const;
  /// All non-overlapping matches, left to right; an empty match may touch a previous match.
  std::vector<Match> finditer(std::string_view text) const;

  // Matches point into the text: a temporary std::string would leave them dangling.
  template <TemporaryString S>
  std::optional<Match> search(S&& text, std::size_t pos = 0) const = delete;
  template <TemporaryString S>
  std::optional<Match> match(S&& text, std::size_t pos = 0) const = delete;
  template <TemporaryString S>
  std::optional<Match> fullmatch(S&& text) const = delete;
  template <TemporaryString S>
  std::vector<Match> finditer(S&& text) const = delete;
  /// Python's `findall` for patterns with at most one group: the whole matches without a group, else the
  /// text of group 1 (empty when it took no part). Throws std::logic_error for two or more groups.
  std::vector<std::string> findall(std::string_view text) const;
  /// Python's `findall` with groups: per match, the texts of groups 1..n (empty when unset).
  std::vector<std::vector<std::string>> findall_groups(std::string_view text) const;
  /// Python's `sub` with a template (\1, \g<1>, \g<name>, \n, \\ ...); `count` 0 replaces all.
  /// Throws RegexError for a bad template.
  std::string sub(std::string_view text, std::string_view repl_template, std::size_t count = 0) const;
  /// Python's `sub` with a function that gives the replacement of each match.
  std::string sub(std::string_view text, const std::function<std::string(const Match&)>& repl,
                  std::size_t count = 0) const;
  /// Python's `split`: the pieces between matches, with the texts of the groups (empty when unset)
  /// between them; `maxsplit` 0 splits at every match.
  std::vector<std::string> split(std::string_view text, std::size_t maxsplit = 0) const;

  /// Python's `re.escape`: a backslash before every character that is special in a pattern.
  static std::string escape(std::string_view text);

 private:
  std::optional<Match> exec(std::string_view text, std::size_t pos, std::uint32_t options) const;
  template <typename Fn>
  void each_match(std::string_view text, std::size_t limit, Fn&& fn) const;

  std::string pattern_;
  struct Code;
  Code* code_ = nullptr;
  std::size_t group_count_ = 0;
  std::vector<std::pair<std::string, std::size_t>> names_;
};

namespace detail {

/// Rewrites a Python pattern into PCRE2 syntax with the same meaning. `offsets` receives pairs
/// (offset in the result, offset in `pattern`) at every point where the two drift apart.
std::string translate_pattern(std::string_view pattern, bool verbose,
                              std::vector<std::pair<std::size_t, std::size_t>>* offsets = nullptr);

}  // namespace detail

}  // namespace vz::support
