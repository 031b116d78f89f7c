/*
 * Checks the YAML writer in two ways: exact expected text fixes the layout, and parsing that text
 * again with yaml-cpp shows that the values survive. Documents are built as `ordered_json`, which
 * keeps insertion order, so the expected texts also fix the order of keys. The table of trap texts
 * and the list of ordinary texts mark the two sides of the quoting decision: the first must come
 * out quoted, the second plain. The last tests cover keys too long for the short key form, and
 * input that is not UTF-8, which must throw instead of yielding a document.
 */
#include "support/yaml_writer.hpp"

#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

namespace vz::support {
namespace {

using Json = nlohmann::ordered_json;

// What a YAML reader sees, with every scalar as its text: for comparing structure and values.
Json read_back(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map: {
      Json out = Json::object();
      // Entries go in by document order, and `ordered_json` compares objects in order, so a
      // comparison with this result also checks the order of keys.
      for (const auto& entry : node) out[entry.first.Scalar()] = read_back(entry.second);
      return out;
    }
    case YAML::NodeType::Sequence: {
      Json out = Json::array();
      for (const auto& item : node) out.push_back(read_back(item));
      return out;
    }
    default:
      // Ends the recursion. The type of a scalar is lost here: the number 2 comes back as the text
      // "2", which the expected value has to allow for.
      return node.Scalar();
  }
}

TEST(YamlWriterTest, ProjectFileLayout) {
  Json doc = Json::object();
  doc["name"] = "my_project";
  // A text of digits and dots is expected in quotes, while the number 2 under the next key is
  // expected bare, so text and number stay distinct in the output.
  doc["version"] = "1.0.0";
  doc["config-version"] = 2;
  doc["model-paths"] = Json::array({"models"});
  doc["clean-targets"] = Json::array({"target", "dbt_packages"});
  // In a braced list, nlohmann takes pairs that start with a string as the members of an object.
  // Lists are therefore built with `Json::array`, so that two texts in a list cannot turn into a
  // key and its value.
  doc["vars"] = Json{{"Load_ID", "PLACEHOLDER_Load_ID"}, {"run_date", "PLACEHOLDER_run_date"}};
  EXPECT_EQ(to_yaml(doc),
            "name: my_project\n"
            "version: \"1.0.0\"\n"
            "config-version: 2\n"
            "model-paths:\n"
            "- models\n"
            "clean-targets:\n"
            "- target\n"
            "- dbt_packages\n"
            "vars:\n"
            "  Load_ID: PLACEHOLDER_Load_ID\n"
            "  run_date: PLACEHOLDER_run_date\n");
}

TEST(YamlWriterTest, ListsOfMapsUnderNestedKeys) {
  // Has colons and braces, but no colon before a blank and no brace at the start, so the URL stays
  // plain. At over 90 characters it also shows that long texts are not folded onto a second line.
  const std::string base =
      "https://dataform.example/v1beta1/projects/${project}/locations/${location}/repositories/${repo}";
  Json step_compile =
      Json{{"compile", Json{{"call", "http.post"}, {"args", Json{{"url", base + ":compile"}}}}}};
  Json step_invoke =
      Json{{"invoke", Json{{"call", "http.post"}, {"args", Json{{"url", base + "/invocations"}}}}}};
  // The first key of a map in a list shares the line of the dash, and deeper levels count from
  // that key: dash at column 2, `compile` at 4, `call` at 6.
  const Json doc = Json{{"main", Json{{"steps", Json::array({step_compile, step_invoke})}}}};
  EXPECT_EQ(to_yaml(doc),
            "main:\n"
            "  steps:\n"
            "  - compile:\n"
            "      call: http.post\n"
            "      args:\n"
            "        url: " +
                base +
                ":compile\n"
                "  - invoke:\n"
                "      call: http.post\n"
                "      args:\n"
                "        url: " +
                base + "/invocations\n");
}

TEST(YamlWriterTest, SchemaShapesAndEmptyContainers) {
  Json column = Json{{"name", "ID"}, {"description", ""}, {"tests", Json::array({"not_null", "unique"})}};
  Json model = Json{{"name", "m_orders"}, {"columns", Json::array({column})}};
  // Empty containers have no block form, so they are expected as `[]` and `{}`. A list inside a
  // list starts on the dash of the outer one, giving `- - a`.
  Json doc = Json{{"version", 2},
                  {"models", Json::array({model})},
                  {"tables", Json::array()},
                  {"meta", Json::object()},
                  {"nested", Json::array({Json::array({"a", "b"}), Json::array()})}};
  const std::string text = to_yaml(doc);
  EXPECT_EQ(text,
            "version: 2\n"
            "models:\n"
            "- name: m_orders\n"
            "  columns:\n"
            "  - name: ID\n"
            "    description: \"\"\n"
            "    tests:\n"
            "    - not_null\n"
            "    - unique\n"
            "tables: []\n"
            "meta: {}\n"
            "nested:\n"
            "- - a\n"
            "  - b\n"
            "- []\n");
  // `version` is the one value in the document that is not text, so it alone is replaced by what
  // `read_back` returns for it.
  Json expected = doc;
  expected["version"] = "2";
  EXPECT_EQ(read_back(YAML::Load(text)), expected);
}

TEST(YamlWriterTest, NonTextScalars) {
  // The key "yes" needs quotes because YAML 1.1 readers take it for a boolean. The largest
  // unsigned 64-bit value does not fit a signed one and must not turn negative. 1e16 is written as
  // `1.0e+16` since a YAML 1.1 float needs the dot and the signed exponent.
  const Json doc = Json{{"int", -7},
                        {"big", std::numeric_limits<std::uint64_t>::max()},
                        {"yes", true},
                        {"none", nullptr},
                        {"half", 0.5},
                        {"large", 1e16},
                        {"nan", std::numeric_limits<double>::quiet_NaN()},
                        {"neg_inf", -std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(to_yaml(doc),
            "int: -7\n"
            "big: 18446744073709551615\n"
            "\"yes\": true\n"
            "none: null\n"
            "half: 0.5\n"
            "large: 1.0e+16\n"
            "nan: .nan\n"
            "neg_inf: -.inf\n");
  EXPECT_EQ(to_yaml(Json("top")), "top\n");
  EXPECT_EQ(to_yaml(Json::object()), "{}\n");
}

// Texts that read back as another type, or break the syntax, when written plain.
constexpr std::string_view kTrapTexts[] = {
    "",
    "yes",
    "No",
    "ON",
    "off",
    "y",
    "N",
    "true",
    "False",
    "null",
    "Null",
    "~",
    "<<",
    "=",
    "1e3",
    "0x1F",
    "0o17",
    "017",
    "1_000",
    ".5",
    "+1",
    "-1",
    "1.0",
    "3.14e-10",
    "1:20",
    "-.Inf",
    ".NaN",
    "1.0.0",
    "2024-01-15",
    "2024-01-15 10:30:00",
    "2024-01-15T10:30:00Z",
    "-",
    "- a",
    "--- x",
    "...",
    "...x",
    "?",
    "? x",
    ":",
    ":x",
    ",x",
    "[a]",
    "]",
    "{x}",
    "}",
    "#c",
    "&a",
    "*a",
    "!tag",
    "|",
    "|x",
    ">",
    "'q'",
    "\"q\"",
    "%x",
    "@x",
    "`x`",
    "a: b",
    "a #b",
    "key:",
    " lead",
    "trail ",
    "a\nb",
    "tab\there",
    "cr\r",
    "\x01",
    std::string_view("nul\0x", 5),
    "del\x7f",
    "nel\xC2\x85",
    "ls\xE2\x80\xA8",
    "bom\xEF\xBB\xBF",
    "back\\slash \"quoted\": x",
};

TEST(YamlWriterTest, TrapTextsAreQuotedAndReadBackUnchanged) {
  for (const std::string_view trap : kTrapTexts) {
    // Copies by the length of the view, so the entry of five bytes with a NUL inside is not cut at
    // the NUL.
    const std::string text(trap);
    // Puts the text in three places: as a value, as a key and as a list item. No trap equals "v"
    // or "l", so the map must have three entries when read back.
    const Json doc = Json{{"v", text}, {text, "k"}, {"l", Json::array({text})}};
    const std::string yaml = to_yaml(doc);
    YAML::Node node;
    ASSERT_NO_THROW(node = YAML::Load(yaml)) << yaml;
    EXPECT_EQ(node["v"].Scalar(), text) << yaml;
    EXPECT_EQ(node["v"].Tag(), "!") << "written plain: " << yaml;  // "!" marks a quoted scalar
    EXPECT_EQ(node["l"][0].Scalar(), text) << yaml;
    // An assertion that ends the test, because the iterator below is advanced and read without a
    // check of its own.
    ASSERT_EQ(node.size(), 3u) << yaml;
    // The trap key is reached by its position, second as inserted, since its tag is needed as well
    // as its text.
    auto it = node.begin();
    ++it;
    EXPECT_EQ(it->first.Scalar(), text) << yaml;
    EXPECT_EQ(it->first.Tag(), "!") << yaml;
    // One scalar on its own, as a key and as a value.
    const std::string entry = yaml_scalar(text) + ": " + yaml_double_quoted(text) + "\n";
    ASSERT_NO_THROW(node = YAML::Load(entry)) << entry;
    EXPECT_EQ(node.begin()->first.Scalar(), text) << entry;
    EXPECT_EQ(node.begin()->second.Scalar(), text) << entry;
  }
}

TEST(YamlWriterTest, OrdinaryTextsStayPlain) {
  // Near misses of the traps: "a:b" has no blank after the colon, "a#b" none before the hash, and
  // "it's" does not start with its quote. Quoting any of these would fail the test.
  const char* const texts[] = {
      "zelto",     "project-id", "PLACEHOLDER_a",       "http.post",   "a-b",        "a:b",        "a#b",
      "1st",       "1,000",      "caf\xC3\xA9",         "it's",        "say \"hi\"", "${project}", "x.y-z/w",
      "yesterday", "v1.2",       "https://h/p:compile", "no_dots_here"};
  for (const char* text : texts) {
    const std::string yaml = to_yaml(Json{{"v", text}});
    EXPECT_EQ(yaml, std::string("v: ") + text + "\n");
    EXPECT_EQ(YAML::Load(yaml)["v"].Scalar(), text);
    EXPECT_EQ(yaml_scalar(text), text);
    EXPECT_EQ(YAML::Load("v: " + yaml_double_quoted(text))["v"].Scalar(), text);
  }
}

TEST(YamlWriterTest, OverlongKeyUsesExplicitForm) {
  // YAML allows a key in the short `key: value` form at most 1024 characters, so 1500 exceeds it.
  // The key is tried at the top with a list below it, and nested with a scalar.
  const std::string key(1500, 'k');
  const Json doc = Json{{key, Json::array({"a"})}, {"short", Json{{key, 1}}}};
  const YAML::Node node = YAML::Load(to_yaml(doc));
  EXPECT_EQ(node[key][0].Scalar(), "a");
  EXPECT_EQ(node["short"][key].Scalar(), "1");
}

TEST(YamlWriterTest, RejectsIllFormedUtf8) {
  // The byte FF occurs nowhere in UTF-8, and C3 starts a sequence of two bytes that ends too
  // early. One stands in a value, the other in a key, so both must be checked.
  EXPECT_THROW(to_yaml(Json{{"v", "a\xFF"}}), std::invalid_argument);
  EXPECT_THROW(to_yaml(Json{{"\xC3", 1}}), std::invalid_argument);
}

}  // namespace
}  // namespace vz::support
