// Cutting a comparison file into its named queries.
#include <fmt/format.h>

#include "reconcile/reconcile.hpp"
#include "support/ascii.hpp"
#include "support/logging.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::reconcile {
namespace {

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.core.reconcile">(); }

constexpr std::size_t kExcerptChars = 80;

using support::ascii::is_identifier_char;

// The end of the line comment that starts at `pos` (at its line feed, or the end of the text).
std::size_t line_comment_end(std::string_view sql, std::size_t pos) {
  const std::size_t nl = sql.find('\n', pos);
  return nl == std::string_view::npos ? sql.size() : nl;
}

// The end of the block comment that starts at `pos` (after its "*/", or the end of the text).
std::size_t block_comment_end(std::string_view sql, std::size_t pos) {
  const std::size_t close = sql.find("*/", pos + 2);
  return close == std::string_view::npos ? sql.size() : close + 2;
}

// The end of the literal or quoted name that opens at `pos` with `quote`: a doubled quote stands for one,
// and in an E'...' string a backslash escapes the next character.
std::size_t quoted_end(std::string_view sql, std::size_t pos, char quote) {
  const bool backslash_escapes = quote == '\'' && pos > 0 && (sql[pos - 1] == 'E' || sql[pos - 1] == 'e') &&
                                 (pos == 1 || !is_identifier_char(sql[pos - 2]));
  for (std::size_t i = pos + 1; i < sql.size(); ++i) {
    if (backslash_escapes && sql[i] == '\\') {
      ++i;
    } else if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote)
        ++i;
      else
        return i + 1;
    }
  }
  return sql.size();
}

// The end of a PostgreSQL dollar-quoted string ($$...$$ or $tag$...$tag$) that opens at `pos`, or none
// when no such string opens there.
std::optional<std::size_t> dollar_quoted_end(std::string_view sql, std::size_t pos) {
  if (pos > 0 && (is_identifier_char(sql[pos - 1]) || sql[pos - 1] == '$')) return std::nullopt;
  std::size_t tag_end = pos + 1;
  if (tag_end < sql.size() && support::ascii::is_digit(sql[tag_end])) return std::nullopt;
  while (tag_end < sql.size() && is_identifier_char(sql[tag_end])) ++tag_end;
  if (tag_end >= sql.size() || sql[tag_end] != '$') return std::nullopt;
  const std::string_view tag = sql.substr(pos, tag_end + 1 - pos);
  const std::size_t close = sql.find(tag, tag_end + 1);
  return close == std::string_view::npos ? sql.size() : close + tag.size();
}

// The pieces of `sql` between the semicolons that stand outside literals, quoted names and comments.
std::vector<std::string_view> statements(std::string_view sql) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '-' && sql.substr(i, 2) == "--") {
      i = line_comment_end(sql, i);
    } else if (c == '/' && sql.substr(i, 2) == "/*") {
      i = block_comment_end(sql, i);
    } else if (c == '\'' || c == '"' || c == '`') {
      i = quoted_end(sql, i, c);
    } else if (c == '$') {
      i = dollar_quoted_end(sql, i).value_or(i + 1);
    } else if (c == ';') {
      pieces.push_back(sql.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  pieces.push_back(sql.substr(start));
  return pieces;
}

// Where the statement of a piece begins: after comments, white space and opening parentheses.
std::size_t statement_start(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '-' && sql.substr(i, 2) == "--")
      i = line_comment_end(sql, i);
    else if (c == '/' && sql.substr(i, 2) == "/*")
      i = block_comment_end(sql, i);
    else if (c == '(' || c == ' ' || (c >= '\t' && c <= '\r'))
      ++i;
    else
      break;
  }
  return i;
}

// The first word of a statement; empty when it does not begin with one.
std::string_view first_word(std::string_view sql, std::size_t start) {
  std::size_t end = start;
  while (end < sql.size() && is_identifier_char(sql[end])) ++end;
  return sql.substr(start, end - start);
}

std::optional<std::string> comment_name(std::string_view piece) {
  static const support::Regex kName(R"(--\s*(?:──\s*)?(.+?)(?:\s*──+)?\s*$)", support::Regex::kMultiline);
  static const support::Regex kBlanks(R"(\s+)");
  static const support::Regex kNotNameChar(R"([^a-z0-9_])");
  const auto m = kName.search(piece);
  if (!m) return std::nullopt;
  const std::string name = kBlanks.sub(support::py::lower(support::py::strip((*m)[1])), "_");
  return kNotNameChar.sub(name, "");
}

}  // namespace

std::vector<ComparisonQuery> split_queries(std::string_view sql, std::string_view source) {
  std::vector<ComparisonQuery> queries;
  for (const std::string_view raw : statements(sql)) {
    const std::string piece = support::py::strip(raw);
    if (piece.empty()) continue;
    const std::size_t start = statement_start(piece);
    const std::string_view word = first_word(piece, start);
    if (!support::ascii::iequals(word, "SELECT") && !support::ascii::iequals(word, "WITH")) {
      // A piece made only of comments is no statement at all.
      if (start < piece.size())
        logger()->warn("{}: skipped a statement that is not a query (only SELECT and WITH run): {}", source,
                       support::py::truncate_chars(support::one_line(piece), kExcerptChars));
      continue;
    }
    std::string name = comment_name(piece).value_or(fmt::format("query_{}", queries.size()));
    queries.push_back({std::move(name), piece + ";"});
  }
  return queries;
}

}  // namespace vz::reconcile
