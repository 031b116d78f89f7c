#include "workbench/sql_highlight.hpp"

#include "support/html_entities.hpp"
#include "support/regex.hpp"

namespace vz::workbench {
namespace {

// One alternation of all keywords, in list order, between word boundaries. A keyword can only overlap
// another entry's match where a two-word entry holds it, and no single word of a two-word entry is an
// entry of its own, so one pass finds what a pass per entry would.
std::string keyword_pattern() {
  std::string pattern = R"((?<!\w)(?:)";
  for (std::size_t i = 0; i < SQL_KEYWORDS.size(); ++i) {
    if (i) pattern += '|';
    pattern += support::Regex::escape(SQL_KEYWORDS[i]);
  }
  return pattern + R"()(?!\w))";
}

std::string wrap(const support::Regex& regex, std::string_view text, std::string_view css_class) {
  return regex.sub(text, [css_class](const support::Match& m) {
    std::string out = "<span class=\"";
    out += css_class;
    out += "\">";
    out += m[0];
    out += "</span>";
    return out;
  });
}

}  // namespace

std::string highlight_sql(std::string_view sql_text) {
  static const support::Regex kKeywords(keyword_pattern(), support::Regex::kIgnoreCase);
  static const support::Regex kJinja(R"(\{\{.*?\}\})");
  static const support::Regex kComment(R"(--.*)");
  std::string html = support::html_escape(sql_text);
  html = wrap(kKeywords, html, "sql-keyword");
  html = wrap(kJinja, html, "sql-jinja");
  return wrap(kComment, html, "sql-comment");
}

}  // namespace vz::workbench
