/*
 * Renders small in-memory templates and compares the whole output, so a change in escaping or
 * spacing shows. Most tests build their set through `templates_of`, which adds a filter called
 * `shout` that wraps its text in bold tags. Together they pin down which text may become markup,
 * what counts as an empty value, and when a bad template is reported.
 */
#include "workbench/web/html_template.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace vz::workbench::web {
namespace {

using Json = nlohmann::ordered_json;

TemplateSet templates_of(const std::vector<support::EmbeddedFile>& files) {
  TemplateSet set(files, "templates/");
  set.register_filter("shout", [](std::string_view text) { return "<b>" + std::string(text) + "</b>"; });
  return set;
}

TEST(TemplateSet, EscapesEveryValueAndLetsOnlyFiltersInsertMarkup) {
  const std::vector<support::EmbeddedFile> files = {
      {"templates/page.html", "<p>{{name}}</p>{{#shout}}{{{name}}}{{/shout}}"},
  };
  const auto set = templates_of(files);
  // The same value appears twice: escaped by the double braces, then raw, because the triple
  // braces hand the filter unescaped text.
  EXPECT_EQ(set.render("page.html", {{"name", "<i>a & 'b'</i>"}}),
            "<p>&lt;i&gt;a &amp; &#x27;b&#x27;&lt;/i&gt;</p><b><i>a & 'b'</i></b>");
  // A value that looks like a template is text, not a template.
  EXPECT_EQ(set.render("page.html", {{"name", "{{#shout}}x{{/shout}}"}}),
            "<p>{{#shout}}x{{/shout}}</p><b>{{#shout}}x{{/shout}}</b>");
}

TEST(TemplateSet, DataCannotStandInForAFilterOrAPart) {
  const std::vector<support::EmbeddedFile> files = {
      {"templates/page.html", "{{#item}}{{#shout}}{{{text}}}{{/shout}}{{> _part}}{{/item}}"},
      {"templates/_part.html", "[part]"},
  };
  const auto set = templates_of(files);
  // A record with keys named like the filter and the part: they are dropped, so the filter still
  // escapes nothing of its own and the part is the template, not the data's text.
  const Json context = {
      {"item", {{"text", "<x>"}, {"shout", "raw"}, {"_part", "<script>{{text}}</script>"}}}};
  // Had the data won, `shout` would be a plain truthy section without the bold tags, and the part
  // would show the script element.
  EXPECT_EQ(set.render("page.html", context), "<b><x></b>[part]");
}

TEST(TemplateSet, EmptyValuesAreAbsentAndNumbersAreText) {
  const std::vector<support::EmbeddedFile> files = {
      {"templates/page.html",
       "{{#list}}<li>{{.}}</li>{{/list}}{{^list}}none{{/list}}|{{#record}}r{{/record}}{{^record}}no "
       "record{{/record}}"
       "|{{n}} {{x}}|{{#flag}}on{{/flag}}{{^flag}}off{{/flag}}"},
  };
  const auto set = templates_of(files);
  // An empty array and an empty object both take the inverted section, just as false does.
  EXPECT_EQ(set.render(
                "page.html",
                {{"list", Json::array()}, {"record", Json::object()}, {"n", 3}, {"x", 0.5}, {"flag", false}}),
            "none|no record|3 0.5|off");
  // The null `n` and the missing `x` both render as nothing, which leaves only the space between
  // them.
  EXPECT_EQ(set.render("page.html",
                       {{"list", {"a", "<b>"}}, {"record", {{"k", 1}}}, {"n", nullptr}, {"flag", true}}),
            "<li>a</li><li>&lt;b&gt;</li>|r| |on");
}

TEST(TemplateSet, RefusesBrokenAndUnknownTemplates) {
  const std::vector<support::EmbeddedFile> broken = {{"templates/page.html", "{{#open}} never closed"}};
  // A section left open is reported when the set is built, before anything is rendered.
  EXPECT_THROW(TemplateSet(broken, "templates/"), TemplateError);
  const std::vector<support::EmbeddedFile> files = {{"templates/page.html", "x"}, {"static/a.css", "{{#"}};
  // The stylesheet's text would not parse as a template, yet building succeeds: files outside the
  // "templates/" prefix are not taken in.
  const auto set = templates_of(files);
  EXPECT_TRUE(set.contains("page.html"));
  EXPECT_FALSE(set.contains("a.css"));
  EXPECT_THROW(set.render("missing.html", Json::object()), TemplateError);
}

}  // namespace
}  // namespace vz::workbench::web
