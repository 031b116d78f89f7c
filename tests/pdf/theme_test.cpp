/*
 * Checks how colours and theme files are read, which members of a theme file may be left out or
 * added, and what the errors say. Most cases parse the bundled dark theme, change a few members in
 * memory, write the result to a scratch file and load it through the normal file loader. The
 * unchanged theme is thus the baseline, and a failure points at the edit just made.
 */
#include "pdf/theme.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pdf_tools.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::pdf {
namespace {

using Json = nlohmann::ordered_json;

TEST(ThemeTest, HexColours) {
  const struct {
    const char* text;
    RGB rgb;
  } cases[] = {
      {"#FFFFFF", {1.0, 1.0, 1.0}},
      {"#ffffff", {1.0, 1.0, 1.0}},
      {"FFFFFF", {1.0, 1.0, 1.0}},
      {"##FFFFFF", {1.0, 1.0, 1.0}},
      {"#000000", {0.0, 0.0, 0.0}},
      {"#1E90FF", {0.11764705882352941, 0.5647058823529412, 1.0}},
      {"#AABBCCDD", {0.6666666666666666, 0.7333333333333333, 0.8}},
  };
  // Each channel is its byte over 255, so 1E (30) gives 0.1176 and 90 (144) gives 0.5647. In the
  // eight-digit case only AA, BB and CC count; the last pair has no effect.
  for (const auto& c : cases) EXPECT_EQ(hex_color(c.text), c.rgb) << c.text;
  // The sign and the space matter: a lenient number parser would accept "-1" or " 4" as a pair of
  // digits.
  for (const char* bad : {"#FFF", "", "#GG0000", "#-10000", "#12 456"})
    EXPECT_THROW(hex_color(bad), std::invalid_argument) << bad;
}

Json dark_theme_json() {
  return support::parse_json(support::read_text_file(assets_dir() / "vastrel_template_dark.json"),
                             "dark theme");
}

// The name reaches the error text, which the error test searches for.
Theme load_json(const Json& json, const std::string& name) {
  const auto path = test::fresh_dir("theme") / name;
  support::write_text_file(path, json.dump());
  return load_theme_file(path);
}

TEST(ThemeTest, BothThemesLoadWithTheirTemplates) {
  const Theme dark = load_theme();
  const Theme printable = load_theme(true);
  EXPECT_EQ(dark.page_w, 595.28);
  EXPECT_GT(dark.content_top, dark.content_bottom);
  EXPECT_NE(dark.background, printable.background);
  EXPECT_EQ(get_template_path().filename(), "vastrel_template_dark.pdf");
  EXPECT_EQ(get_template_path(true).filename(), "vastrel_template_printable.pdf");
  EXPECT_TRUE(std::filesystem::is_regular_file(get_template_path()));
  EXPECT_TRUE(std::filesystem::is_regular_file(get_template_path(true)));
}

TEST(ThemeTest, CommentsAndUnknownMembersAreIgnoredAtAnyDepth) {
  Json json = dark_theme_json();
  const Theme plain = load_json(json, "plain.json");
  json["_top"] = 1;
  json["extra_section"] = Json{{"x", 1}};
  json["colors"]["_note"] = "not a colour";
  // This text would be refused as a known colour, so the equality below shows that unknown colours
  // are not even parsed.
  json["colors"]["accent_purple"] = "#nothex";
  json["spacing"]["_nested"] = Json{{"_deeper", Json{{"a", 1}}}};
  EXPECT_EQ(load_json(json, "commented.json"), plain);
  // Only the comment goes: a required key must still be there under its own name.
  json["page"]["_width"] = json["page"]["width"];
  json["page"].erase("width");
  EXPECT_THROW(load_json(json, "shadow.json"), ThemeError);
}

TEST(ThemeTest, ErrorsNameTheFileAndWhatIsWrong) {
  // Only ThemeError is turned into text; another exception escapes and fails the test. The
  // fallback text contains none of the searched phrases, so a load that succeeds fails too.
  const auto message = [](const Json& json) {
    try {
      load_json(json, "broken.json");
    } catch (const ThemeError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  Json no_spacing = dark_theme_json();
  no_spacing.erase("spacing");
  no_spacing["page"].erase("width");  // the missing section is still what is reported
  EXPECT_NE(message(no_spacing).find("missing section 'spacing'"), std::string::npos);
  EXPECT_NE(message(no_spacing).find("broken.json"), std::string::npos);

  Json no_key = dark_theme_json();
  no_key["typography"].erase("size_badge");
  no_key["spacing"].erase("stat_card_gap");
  EXPECT_NE(message(no_key).find("'typography.size_badge'"), std::string::npos);

  Json short_colour = dark_theme_json();
  short_colour["colors"]["accent_red"] = "#FFF";
  EXPECT_NE(message(short_colour).find("colors.accent_red"), std::string::npos);

  Json colour_number = dark_theme_json();
  colour_number["colors"]["body_text"] = 12;
  EXPECT_NE(message(colour_number).find("must be a text"), std::string::npos);

  EXPECT_NE(message(Json::array({1, 2})).find("not an object"), std::string::npos);

  const auto dir = test::fresh_dir("theme_io");
  // An absent file and malformed JSON keep their own exception types, so callers must handle them
  // besides ThemeError.
  EXPECT_THROW(load_theme_file(dir / "missing.json"), std::filesystem::filesystem_error);
  support::write_text_file(dir / "bad.json", "{not json");
  EXPECT_THROW(load_theme_file(dir / "bad.json"), support::JsonParseError);
}

TEST(ThemeTest, StatusColourTables) {
  EXPECT_EQ(confidence_color().at("behavioral_equivalent"), "blue");
  EXPECT_EQ(confidence_color().at("stub"), "red");
  EXPECT_EQ(recon_color().at("yellow"), "orange");
  EXPECT_EQ(recon_color().at("error"), "red");
  // Unlike recon_color, this table has no such entry, so a lookup with at() would throw.
  EXPECT_FALSE(risk_color().contains("error"));
}

}  // namespace
}  // namespace vz::pdf
