#include "support/html_entities.hpp"

#include "support/html_entities_table.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vz::support {
namespace {

struct Row {
  std::string input;
  std::string expected;
};

TEST(HtmlEntities, DecodesLikePythonUnescape) {
  const std::vector<Row> rows = {
      {"SELECT * FROM T WHERE A &gt;= 1 AND B &lt;&gt; 'x'&#13;&#10;",
       "SELECT * FROM T WHERE A >= 1 AND B <> 'x'\r\n"},
      {"no references here", "no references here"},
      // one pass: what decoding produces is not decoded again
      {"&amp;lt;", "&lt;"},
      {"&amp;amp;", "&amp;"},
      // legacy names without ";" and the longest known prefix of an unknown name
      {"&lt", "<"},
      {"&ltx", "<x"},
      {"&AElig", "\u00C6"},
      {"&copy2024", "\u00A92024"},
      {"&notin;", "\u2209"},
      {"&notin", "\u00ACin"},
      {"&notit;", "\u00ACit;"},
      {"&ampx", "&x"},
      {"&AMP", "&"},
      {"&lt\u00E9", "<\u00E9"},
      // names are case-sensitive; unknown names stay as written
      {"&Amp;", "&Amp;"},
      {"&nosuch;", "&nosuch;"},
      {"&\u00E9lt;", "&\u00E9lt;"},
      // references to two code points
      {"&NotNestedGreaterGreater;", "\u2AA2\u0338"},
      {"&acE;", "\u223E\u0333"},
      // numeric references, with and without ";"
      {"&#65;&#x41;&#X42", "AAB"},
      {"&#0065", "A"},
      {"a&#9;b&#10;c", "a\tb\nc"},
      {"&#x1F600;", "\U0001F600"},
      // the C1 range means Windows-1252; its five holes keep their code point
      {"&#128;&#x80;&#x81;&#x9F;", "\u20AC\u20AC\u0081\u0178"},
      {"&#150;&#151;", "\u2013\u2014"},
      // invalid code points
      {"&#0;", "\uFFFD"},
      {"&#13;", "\r"},
      {"&#xD800;", "\uFFFD"},
      {"&#x110000;", "\uFFFD"},
      {"&#99999999999999999999999;", "\uFFFD"},
      {"&#1;x", "x"},
      {"&#x7F;", ""},
      {"&#xFDD0;", ""},
      {"&#xFFFE;", ""},
      {"&#x10FFFF;", ""},
      // ampersands that start no reference
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&;", "&;"},
      {"& b", "& b"},
      {"&", "&"},
      {"a&", "a&"},
      {"&&lt;", "&<"},
      {"&x" + std::string(40, 'a') + ";", "&x" + std::string(40, 'a') + ";"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(html_unescape(row.input), row.expected) << "input: " << row.input;
  }
}

// Every name of the table is found (the lookup relies on the table's order).
TEST(HtmlEntities, EveryNamedReferenceDecodes) {
  for (const auto& ref : detail::named_references()) {
    EXPECT_EQ(html_unescape("&" + std::string(ref.name)), ref.value) << ref.name;
  }
}

// The five markup characters become references (the ampersand first, so nothing is escaped twice);
// decoding gives the text back.
TEST(HtmlEntities, EscapesTheMarkupCharacters) {
  const std::vector<Row> rows = {
      {"", ""},
      {"plain text, {{ braces }} -- and hyphens", "plain text, {{ braces }} -- and hyphens"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt;"},
      {"a=\"1\" & b", "a=&quot;1&quot; &amp; b"},
      {"&lt;", "&amp;lt;"},
      {"caf\u00e9 \u2014 \U0001F600", "caf\u00e9 \u2014 \U0001F600"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(html_escape(row.input), row.expected) << "input: " << row.input;
    EXPECT_EQ(html_unescape(html_escape(row.input)), row.input);
  }
}

}  // namespace
}  // namespace vz::support
