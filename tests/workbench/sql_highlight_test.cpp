#include "workbench/sql_highlight.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vz::workbench {
namespace {

std::string kw(std::string_view text) {
  return "<span class=\"sql-keyword\">" + std::string(text) + "</span>";
}
std::string jinja(std::string_view text) {
  return "<span class=\"sql-jinja\">" + std::string(text) + "</span>";
}
std::string comment(std::string_view text) {
  return "<span class=\"sql-comment\">" + std::string(text) + "</span>";
}

struct Row {
  std::string sql;
  std::string html;
};

TEST(HighlightSql, WrapsKeywordsJinjaAndCommentsOfEscapedText) {
  const std::vector<Row> rows = {
      {"", ""},
      {"select a from t", kw("select") + " a " + kw("from") + " t"},
      // two-word entries need exactly one space; their words alone are no keywords
      {"order by x Group By y", kw("order by") + " x " + kw("Group By") + " y"},
      {"ORDER  BY x", "ORDER  BY x"},
      {"ORDER\nBY x", "ORDER\nBY x"},
      // whole words only: not inside identifiers, and IN is not found inside INNER
      {"selected my_select into2", "selected my_select into2"},
      {"a INNER JOIN b", "a " + kw("INNER") + " " + kw("JOIN") + " b"},
      {"x IN (1)", "x " + kw("IN") + " (1)"},
      {"caf\u00e9select select\u00e9", "caf\u00e9select select\u00e9"},
      // quotes are escaped, and a keyword inside a string is highlighted all the same
      {"'and' \"or\"", "&#x27;" + kw("and") + "&#x27; &quot;" + kw("or") + "&quot;"},
      // markup is escaped, never markup
      {"a < b <script>x</script>", "a &lt; b &lt;script&gt;x&lt;/script&gt;"},
      {"a && b", "a &amp;&amp; b"},
      // a Jinja expression on one line is one span holding its escaped quotes; broken over lines, none
      {"from {{ source('s', 't') }}", kw("from") + " " + jinja("{{ source(&#x27;s&#x27;, &#x27;t&#x27;) }}")},
      {"{{ a }} and {{ b }}", jinja("{{ a }}") + " " + kw("and") + " " + jinja("{{ b }}")},
      {"{{ ref(\n'x') }}", "{{ ref(\n&#x27;x&#x27;) }}"},
      {"{% if x %}select{% endif %}", "{% if x %}" + kw("select") + "{% endif %}"},
      {"{{ var('x') as y }}", jinja("{{ var(&#x27;x&#x27;) " + kw("as") + " y }}")},
      // one comment span per line, from the first marker; keywords inside stay inside
      {"a -- note -- select\nb", "a " + comment("-- note -- " + kw("select")) + "\nb"},
      {"-- one\n-- two", comment("-- one") + "\n" + comment("-- two")},
  };
  for (const auto& row : rows) EXPECT_EQ(highlight_sql(row.sql), row.html) << "sql: " << row.sql;
}

TEST(HighlightSql, EveryKeywordIsHighlightedInAnyCase) {
  for (const auto keyword : SQL_KEYWORDS) {
    const std::string text(keyword);
    EXPECT_EQ(highlight_sql(text), kw(text)) << text;
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(highlight_sql("x " + lower + " y"), "x " + kw(lower) + " y") << lower;
  }
}

}  // namespace
}  // namespace vz::workbench
