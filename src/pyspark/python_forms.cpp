/*
 * Turns names, literals, datatypes and SQL text into the source text that the notebook handlers
 * write. The Python side checks its input strictly and answers with nothing when a literal does
 * not fit, leaving the caller to choose another form. The SQL side works in two steps: a query
 * tree is first rendered as Spark text, then that text is scanned once from left to right and each
 * parameter sentinel is replaced according to where it stands. No state outlives a call; the scan
 * only appends to the caller's list of parameter names.
 */
#include "pyspark/python_forms.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "dbt/sql_override_cleanup.hpp"
#include "sql/api.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

namespace {

// Only the reserved words are listed. Words such as "match" or "case", which Python reserves only
// in certain positions, remain usable as names.
constexpr std::array<std::string_view, 35> kKeywords{
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

// An empty text is not a number here, so callers that allow a missing part must test for empty
// themselves. Signs, blanks and dots also fail.
bool digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

bool plain_python_name(std::string_view name) {
  // The empty test must come first, because front() on an empty view is undefined.
  if (name.empty() || name.front() == '_' || !support::py::isidentifier(name)) return false;
  for (const auto keyword : kKeywords)
    if (keyword == name) return false;
  return true;
}

std::string column_access(std::string_view accessor, std::string_view name) {
  if (plain_python_name(name)) return std::string(accessor) + "." + std::string(name);
  // The name is quoted by repr, so a keyword or a name with blanks still gives valid Python:
  // "order id" on "fc" becomes fc['order id'].
  return std::string(accessor) + "[" + support::py::repr(name) + "]";
}

std::optional<std::string> python_string_literal(std::string_view literal) {
  // The length test keeps a lone quote character from counting as both the opening and the closing
  // quote.
  if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'') return std::nullopt;
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  std::string value;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    // Either escape yields one quote and consumes two characters: 'it''s' gives it's. A backslash
    // before anything else is kept as an ordinary character, so \n stays two characters.
    if ((c == '\'' || c == '\\') && i + 1 < inner.size() && inner[i + 1] == '\'') {
      value += '\'';
      ++i;
    } else if (c == '\'') {
      // A single quote inside means the text holds more than one literal, as in 'a' || 'b', which
      // passes the test on its two ends.
      return std::nullopt;
    } else {
      value += c;
    }
  }
  // The value is fully unescaped by now; repr adds the escapes Python needs, so escaping it
  // earlier would double them.
  return support::py::repr(value);
}

// Works on the text without converting it, so no digit is lost to rounding. For "007.50E+3" the
// mantissa "007.50" becomes "7.50" and the exponent "e+3", giving "7.50e+3". A leading sign is
// refused: "-5" gives nothing.
std::optional<std::string> python_number_literal(std::string_view text) {
  std::string_view mantissa = text;
  std::string exponent;
  if (const auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    std::string_view rest = text.substr(e + 1);
    std::string sign;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
      sign = rest.front();
      rest.remove_prefix(1);
    }
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
    if (!digits(rest)) return std::nullopt;
    exponent = "e" + sign + std::string(rest);
  }
  const auto dot = mantissa.find('.');
  // Without a dot the position is npos, and substr then takes the whole mantissa.
  std::string_view whole = mantissa.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  // Either side of the dot may be missing, but not both: "5." and ".5" pass, "." does not. A
  // second dot lands in the fraction and fails there, as in "1.2.3".
  if (!whole.empty() && !digits(whole)) return std::nullopt;
  if (!fraction.empty() && !digits(fraction)) return std::nullopt;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // Python rejects an integer literal with leading zeros. When nothing but zeros is there, or no
  // whole part at all, a single "0" stands in.
  const auto first = whole.find_first_not_of('0');
  std::string out = first == std::string_view::npos ? "0" : std::string(whole.substr(first));
  // The dot is kept even when no fraction follows, so "1." stays a float in Python and does not
  // turn into an integer.
  if (dot != std::string_view::npos) out += "." + std::string(fraction);
  return out + exponent;
}

std::string runtime_type(std::string_view datatype, std::string_view precision, std::string_view scale) {
  std::string word = support::py::lower(support::py::strip(datatype));
  const bool decimal_kind =
      word == "decimal" || word == "number" || word == "numeric" || word == "number(p,s)";
  // Without a numeric precision the decimal kinds fall through to the plain word, whatever the
  // scale holds.
  if (decimal_kind && digits(precision)) {
    // This datatype carries its own bracketed part, which must go before the real one is added:
    // "Number(p,s)" with 12 and 2 gives "number(12,2)".
    if (word == "number(p,s)") word = "number";
    // A scale that is missing or not a number counts as 0, so "decimal" with precision 10 gives
    // "decimal(10,0)".
    return word + "(" + std::string(precision) + "," + (digits(scale) ? std::string(scale) : "0") + ")";
  }
  return word.empty() ? "string" : word;
}

namespace {

bool name_char(char c) {
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold for bytes outside ASCII.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

// The end of the name part (a word, or a name in back quotes) that begins at `at`; `at` when none does.
std::size_t part_end(std::string_view sql, std::size_t at) {
  if (at < sql.size() && sql[at] == '`') {
    for (std::size_t i = at + 1; i < sql.size(); ++i)
      if (sql[i] == '`') {
        // A doubled back quote is one quote character within the name, so both are skipped and the
        // search for the closing one goes on.
        if (i + 1 < sql.size() && sql[i + 1] == '`') {
          ++i;
          continue;
        }
        return i + 1;
      }
    // A quote that is never closed counts as no name part, which callers recognise by the
    // unchanged position.
    return at;
  }
  std::size_t end = at;
  while (end < sql.size() && name_char(sql[end])) ++end;
  return end;
}

// The start of the name part that ends at `end`; `end` when none does.
std::size_t part_start(std::string_view sql, std::size_t end) {
  if (end > 0 && sql[end - 1] == '`') {
    // The search starts just before the closing quote. Decrementing inside the condition lets the
    // unsigned index reach 0 and stop there.
    for (std::size_t i = end - 1; i-- > 0;)
      if (sql[i] == '`') return i;
    return end;
  }
  std::size_t start = end;
  while (start > 0 && name_char(sql[start - 1])) --start;
  return start;
}

// The word before `at`, skipping white space, in upper case.
std::string word_before(std::string_view sql, std::size_t at) {
  // Gives an empty text when something other than a letter stands before the white space, such as
  // a bracket or a comma.
  std::size_t end = at;
  while (end > 0 && std::isspace(static_cast<unsigned char>(sql[end - 1]))) --end;
  std::size_t start = end;
  while (start > 0 && std::isalpha(static_cast<unsigned char>(sql[start - 1]))) --start;
  return support::py::upper(sql.substr(start, end - start));
}

// The parameter a sentinel beginning at `at` names, and where it ends; no name when there is none.
std::pair<std::string_view, std::size_t> sentinel_at(std::string_view sql, std::size_t at) {
  // A sentinel is the prefix, a name and a closing "__". The returned name is a view into `sql`,
  // so it lives only as long as that text.
  const std::string_view prefix = dbt::VAR_SENTINEL_PREFIX;
  if (sql.compare(at, prefix.size(), prefix) != 0) return {{}, at};
  std::size_t end = at + prefix.size();
  while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
  std::string_view name = sql.substr(at + prefix.size(), end - at - prefix.size());
  // The run of name characters is taken whole and the closing "__" is looked for at its end, so a
  // name may itself hold double underscores: "A__B__" names A__B. The length test refuses an empty
  // name.
  if (name.size() <= 2 || name.substr(name.size() - 2) != "__") return {{}, at};
  name.remove_suffix(2);
  return {name, end};
}

// A Spark SQL text literal of `text`.
std::string spark_literal(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // Spark reads a backslash in a literal as an escape by default, so backslashes are escaped as
    // well as quotes.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string notebook_sql(const sql::NodeP& query) {
  const sql::NodeP spark = sql::transform(query, [](const sql::NodeP& node) -> sql::NodeP {
    const auto* call = node->try_as<sql::Func>();
    if (!call || support::py::upper(call->name) != "CONCAT") return node;
    // The first argument of CONCAT_WS is the separator, so the empty text must precede the real
    // arguments: CONCAT(a, b) becomes CONCAT_WS('', a, b). The arguments are copied and the
    // original call is left as it was.
    std::vector<sql::NodeP> args{sql::string("")};
    args.insert(args.end(), call->args.begin(), call->args.end());
    return sql::func("CONCAT_WS", std::move(args));
  });
  return sql::render(spark, "spark");
}

std::string bind_sql_parameters(std::string_view sql, std::vector<std::string>& names) {
  // Keeps the order of first appearance. Names already in the caller's list stay there and are not
  // added again.
  auto note = [&](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  std::string out;
  // The state decides what a character means: sentinels are looked for in plain text and in
  // literals, while text in back quotes is copied unchanged up to its closing quote.
  enum class In { Text, Literal, Quoted } in = In::Text;
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (in == In::Literal) {
      if (const auto [name, end] = sentinel_at(sql, i); !name.empty()) {
        note(name);
        // Closes the literal, adds the marker and opens a new literal, so the state stays Literal:
        // with a sentinel for P, 'a P b' becomes 'a ' || :P || ' b'.
        out += "' || :" + std::string(name) + " || '";
        i = end;
        continue;
      }
      // An escaped character is copied together with its backslash, so \' does not end the
      // literal.
      if (c == '\\' && i + 1 < sql.size()) {
        out += sql.substr(i, 2);
        i += 2;
        continue;
      }
      // A doubled quote needs no case of its own: the first one ends the literal and the second
      // one opens it again at once.
      if (c == '\'') in = In::Text;
      out += sql[i++];
      continue;
    }
    if (in == In::Quoted) {
      if (c == '`') in = In::Text;
      out += sql[i++];
      continue;
    }
    if (c == '\'' || c == '`') {
      in = c == '\'' ? In::Literal : In::Quoted;
      out += sql[i++];
      continue;
    }
    const auto [name, end] = sentinel_at(sql, i);
    if (name.empty()) {
      out += sql[i++];
      continue;
    }
    // A parameter that stands for a name, or for a part of a dotted name, is a checked identifier: Spark's
    // IDENTIFIER() of its value; anywhere else it is a value, a marker.
    std::size_t start = i;
    // Walks left over whole dotted parts, so in a.b.P the name starts at a. A dot with no name
    // before it ends the walk.
    while (start > 1 && sql[start - 1] == '.' && part_start(sql, start - 1) < start - 1)
      start = part_start(sql, start - 1);
    // Walks right in the same way, which takes in later sentinels of the same name too. A dot with
    // no name after it stays outside.
    std::size_t stop = end;
    while (stop + 1 < sql.size() && sql[stop] == '.' && part_end(sql, stop + 1) > stop + 1)
      stop = part_end(sql, stop + 1);
    static constexpr std::array<std::string_view, 5> kNameBefore{"FROM", "JOIN", "INTO", "UPDATE", "TABLE"};
    const bool dotted = start != i || stop != end;
    // A parameter standing alone is a name only directly after one of the listed words: FROM P
    // gives IDENTIFIER(:P), while WHERE x > P gives :P.
    if (!dotted &&
        std::find(kNameBefore.begin(), kNameBefore.end(), word_before(sql, i)) == kNameBefore.end()) {
      note(name);
      out += ":" + std::string(name);
      i = end;
      continue;
    }
    // The text already written holds the parts before the parameter: they are written again inside.
    out.resize(out.size() - (i - start));
    std::vector<std::string> pieces;
    std::string literal;
    // Splits the name into markers and literal text. With S and T as parameters, S.T.x gives the
    // pieces :S, '.', :T and '.x'; pending text is flushed before each marker to keep the order.
    for (std::size_t at = start; at < stop;) {
      if (const auto [part, part_stop] = sentinel_at(sql, at); !part.empty()) {
        if (!literal.empty()) pieces.push_back(spark_literal(literal));
        literal.clear();
        note(part);
        pieces.push_back(":" + std::string(part));
        at = part_stop;
      } else {
        literal += sql[at++];
      }
    }
    if (!literal.empty()) pieces.push_back(spark_literal(literal));
    out += "IDENTIFIER(" + join(pieces, " || ") + ")";
    // Resumes after the whole name, since the parts to the right of the parameter are already
    // written.
    i = stop;
  }
  return out;
}

}  // namespace vz::pyspark
