/*
 * Compares the JSON written by dumps and JsonStreamWriter with fixed texts that follow Python's
 * json.dumps, and checks how parse_json reads text back. Most writing tests share one sample
 * value, which gathers the cases that writers tend to get wrong: member order, empty containers,
 * whole floats, non-finite numbers and 64-bit limits. The fixed texts pin what dumps gives; dumps
 * then serves as the yardstick for the stream writer and for the round trip. A wrong dumps can
 * therefore make the later comparisons misleading, so look at the layout test first.
 */
#include "support/json.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vz::support {
namespace {

using Json = nlohmann::ordered_json;

// NaN is not equal to itself, so the tests compare its written text or call isnan instead of using
// ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keys deliberately out of alphabetical order: the writer must keep insertion order.
Json sample() {
  Json v = Json::object();
  // Nests an object in an array, an empty array in that object and an empty object beside it, so
  // one value shows both line breaks at depth and the short forms [] and {}.
  v["z"] = Json::array({1, Json{{"b", nullptr}, {"a", Json::array()}}, Json::object()});
  v["t"] = true;
  // A whole number held as a double must keep its ".0", or it would read back as an integer.
  v["f"] = 1.0;
  // At 1e16 Python's float text changes to scientific notation; one power of ten lower it would
  // still be written out in full.
  v["big"] = 1e16;
  v["n"] = kNaN;
  v["i"] = kInf;
  v["m"] = -kInf;
  // The two ends of the 64-bit integer ranges. Sent through a double they would lose digits: the
  // unsigned one would turn into 1.8446744073709552e+19.
  v["u"] = std::numeric_limits<std::uint64_t>::max();
  v["neg"] = std::numeric_limits<std::int64_t>::min();
  return v;
}

// With no indent the whole text is one line, with ", " and ": " as separators. Indent 0 is a
// different layout: it breaks lines but puts no blanks before them. As soon as lines break, the
// comma is the last character of its line, with no blank after it.
TEST(JsonTest, LayoutsMatchPythonDumps) {
  const struct {
    std::optional<int> indent;
    const char* text;
  } cases[] = {
      {std::nullopt,
       R"({"z": [1, {"b": null, "a": []}, {}], "t": true, "f": 1.0, "big": 1e+16, "n": NaN, "i": Infinity, )"
       R"("m": -Infinity, "u": 18446744073709551615, "neg": -9223372036854775808})"},
      {0,
       "{\n\"z\": [\n1,\n{\n\"b\": null,\n\"a\": []\n},\n{}\n],\n\"t\": true,\n\"f\": 1.0,\n\"big\": 1e+16,\n"
       "\"n\": NaN,\n\"i\": Infinity,\n\"m\": -Infinity,\n\"u\": 18446744073709551615,\n"
       "\"neg\": -9223372036854775808\n}"},
      {2,
       "{\n  \"z\": [\n    1,\n    {\n      \"b\": null,\n      \"a\": []\n    },\n    {}\n  ],\n  \"t\": "
       "true,\n"
       "  \"f\": 1.0,\n  \"big\": 1e+16,\n  \"n\": NaN,\n  \"i\": Infinity,\n  \"m\": -Infinity,\n"
       "  \"u\": 18446744073709551615,\n  \"neg\": -9223372036854775808\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(dumps(sample(), {.indent = c.indent}), c.text);
}

// Writes `value` through `writer` piece by piece, down to its texts and numbers.
void stream(JsonStreamWriter& writer, const Json& value) {
  // Calls itself for nested values, so each begin has its end at the same level and each key is
  // followed by exactly one value. The writer gets no hint about depth or commas and must work
  // them out from the order of these calls.
  if (value.is_object()) {
    writer.begin_object();
    for (const auto& [key, item] : value.items()) {
      writer.key(key);
      stream(writer, item);
    }
    writer.end_object();
  } else if (value.is_array()) {
    writer.begin_array();
    for (const auto& item : value) stream(writer, item);
    writer.end_array();
  } else if (value.is_string()) {
    // Takes the string by reference, since get<std::string>() would copy it.
    writer.string(value.get_ref<const std::string&>());
  } else {
    // Null, booleans and numbers end up here; containers and strings were taken by the branches
    // above.
    writer.value(value);
  }
}

// A value written piece by piece (or with whole values, or values written apart, at some places) is the
// text dumps gives for it.
TEST(JsonTest, ValueWrittenInPiecesIsTheWholeText) {
  // The fourth value mixes an accented letter and a line feed into its text, so both ensure_ascii
  // settings give different output, and puts the sample two levels deep. The braces there make an
  // object because each element is a pair that starts with a string.
  const Json values[] = {sample(),
                         Json::object(),
                         Json::array(),
                         {{"id", "r\u00e9\n"}, {"decisions", Json::array({sample(), Json::array(), 1})}},
                         Json::array({Json::object(), Json::array({Json::array()}), "x"})};
  // Runs 5 values with 3 indents and 2 escape settings, 30 combinations in all.
  for (const auto& value : values)
    for (const std::optional<int> indent :
         {std::optional<int>(), std::optional<int>(0), std::optional<int>(2)})
      for (const bool ascii : {true, false}) {
        const JsonFormat format{.indent = indent, .ensure_ascii = ascii};
        std::string pieces;
        JsonStreamWriter writer(pieces, format);
        stream(writer, value);
        // In the failure message, indent -1 stands for the one-line layout.
        EXPECT_EQ(pieces, dumps(value, format)) << value.dump() << " indent " << indent.value_or(-1);
        // The two checks below loop over members by key, so arrays stop here.
        if (!value.is_object()) continue;
        // Members given as whole values.
        std::string members;
        JsonStreamWriter whole(members, format);
        whole.begin_object();
        for (const auto& [key, item] : value.items()) {
          whole.key(key);
          // A whole container is handed over while the writer stands inside an object, so its
          // inner lines have to be indented for that depth and not as if it were at the top.
          whole.value(item);
        }
        whole.end_object();
        EXPECT_EQ(members, dumps(value, format)) << value.dump();
        // Members written apart by writers that stand one level deep, then placed.
        std::string placed;
        JsonStreamWriter outer(placed, format);
        outer.begin_object();
        for (const auto& [key, item] : value.items()) {
          std::string apart;
          // The third argument says that this text will stand one level deep. With indent 2, the
          // elements of "z" then start with four blanks, as they do in the full text. With depth 0
          // they would get two, and the placed text would differ from dumps.
          JsonStreamWriter inner(apart, format, 1);
          stream(inner, item);
          // The key brings the comma, the line break and the indent, so the text written apart
          // starts with its value and needs nothing before it.
          outer.key(key);
          outer.raw(apart);
        }
        outer.end_object();
        EXPECT_EQ(placed, dumps(value, format)) << value.dump();
      }
}

TEST(JsonTest, EmptyExportRootDump) {
  Json root = Json::object();
  root["creation_date"] = "";
  root["repository_version"] = "";
  root["repositories"] = Json::array();
  root["warnings"] = Json::array();
  root["raw_attrs"] = Json::object();
  // Empty lists and objects stay on the line of their key even when an indent is set, and members
  // come in the order of the assignments above.
  EXPECT_EQ(dumps(root, {.indent = 2, .ensure_ascii = false}),
            "{\n"
            "  \"creation_date\": \"\",\n"
            "  \"repository_version\": \"\",\n"
            "  \"repositories\": [],\n"
            "  \"warnings\": [],\n"
            "  \"raw_attrs\": {}\n"
            "}");
}

TEST(JsonTest, ScalarsAndEmptyContainersAtTheTop) {
  EXPECT_EQ(dumps(Json::array(), {.indent = 2}), "[]");
  EXPECT_EQ(dumps(Json::object()), "{}");
  // Negative zero equals zero, so only the text can show that the sign was kept.
  EXPECT_EQ(dumps(Json(-0.0)), "-0.0");
  // The exponent has at least two digits, as in Python: e-05 and not e-5.
  EXPECT_EQ(dumps(Json(1.5e-5)), "1.5e-05");
  EXPECT_EQ(dumps(Json(nullptr), {.indent = 4}), "null");
  // The inner 1 is two levels deep, so it stands after 2 * 4 = 8 blanks.
  EXPECT_EQ(dumps(Json::array({Json::array({1})}), {.indent = 4}), "[\n    [\n        1\n    ]\n]");
}

TEST(JsonTest, TextEscapes) {
  // quote, backslash, solidus, the named controls, other controls, DEL, 2-, 3- and 4-byte UTF-8
  const std::string text = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  // JSON escapes hold 16 bits, so U+1F600 needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600,
  // whose upper ten bits give 0xD83D and whose lower ten give 0xDE00. DEL is ASCII but is escaped
  // in this mode as well.
  EXPECT_EQ(dumps(Json(text)), R"("q\"b\\s/\b\f\n\r\t\u0001\u001f\u007f\u00e9\u20ac\ud83d\ude00")");
  // Without ensure_ascii only the quote, the backslash and the controls below 0x20 are escaped;
  // DEL and the UTF-8 bytes pass through unchanged.
  EXPECT_EQ(dumps(Json(text), {.ensure_ascii = false}),
            "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"");
  EXPECT_EQ(dumps(Json{{"cl\xC3\xA9", 1}}), R"({"cl\u00e9": 1})");  // keys are escaped too
}

TEST(JsonTest, EscapesFoundWhereverTheyStandInLongText) {
  // Each character that needs care at every place of a longer text, and the ASCII neighbours of the
  // ranges that do not.
  struct Row {
    std::string character, ascii, utf8;
  };
  // The last six rows need no escape but sit right beside characters that do: the blank above
  // 0x1F, "~" below DEL, "!" and "#" around the quote, "[" and "]" around the backslash. A range
  // that is off by one fails here.
  const std::vector<Row> rows = {
      {"\"", "\\\"", "\\\""},
      {"\\", "\\\\", "\\\\"},
      {"\n", "\\n", "\\n"},
      {"\x1f", "\\u001f", "\\u001f"},
      {"\x7f", "\\u007f", "\x7f"},
      {"\xC3\xA9", "\\u00e9", "\xC3\xA9"},
      {" ", " ", " "},
      {"~", "~", "~"},
      {"!", "!", "!"},
      {"#", "#", "#"},
      {"[", "[", "["},
      {"]", "]", "]"},
  };
  for (const Row& row : rows)
    for (std::size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(row.character) << " at " << at);
      // The filler is 17 characters in total, so the tested character moves from the very first
      // place (at = 0) to the very last (at = 17). A writer that scans several bytes at a time
      // would meet it in each position of a block and in the remainder.
      const std::string before(at, 'a');
      const std::string after(17 - at, 'z');
      const Json text(before + row.character + after);
      EXPECT_EQ(dumps(text), "\"" + before + row.ascii + after + "\"");
      EXPECT_EQ(dumps(text, {.ensure_ascii = false}), "\"" + before + row.utf8 + after + "\"");
    }
  // An invalid byte between two plain runs must stop the writer instead of being copied along with
  // them.
  EXPECT_THROW(dumps(Json(std::string(9, 'a') + "\xFF" + std::string(9, 'b'))), std::invalid_argument);
}

TEST(JsonTest, WriterRejectsWhatHasNoJsonText) {
  // A byte that UTF-8 does not use, a lead byte with nothing after it, an overlong form of "/" and
  // an encoded surrogate (U+D800).
  for (const char* bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80"}) {
    EXPECT_THROW(dumps(Json(bad)), std::invalid_argument) << bad;
    // The check must also hold in the mode that passes non-ASCII bytes through, where nothing
    // needs decoding to be written.
    EXPECT_THROW(dumps(Json(bad), {.ensure_ascii = false}), std::invalid_argument) << bad;
  }
  // Binary values are an extension of the library and have no counterpart in JSON.
  EXPECT_THROW(dumps(Json::binary({1, 2})), std::invalid_argument);
}

TEST(JsonTest, ReadsPythonNonFiniteWords) {
  // The quoted "NaN" must remain a string, so the reader has to tell words in the document from
  // the same letters inside a text.
  const Json v = parse_json(R"([NaN, Infinity, -Infinity, "NaN", {"k": -Infinity, "x": 2.5}, 7])", "t.json");
  ASSERT_EQ(v.size(), 6u);
  EXPECT_TRUE(std::isnan(v[0].get<double>()));
  EXPECT_EQ(v[1].get<double>(), kInf);
  EXPECT_EQ(v[2].get<double>(), -kInf);
  EXPECT_EQ(v[3], "NaN");
  EXPECT_EQ(v[4]["k"].get<double>(), -kInf);
  EXPECT_EQ(v[4]["x"].get<double>(), 2.5);
  EXPECT_EQ(v[5], 7);
}

TEST(JsonTest, WrittenTextReadsBack) {
  const Json original = sample();
  for (const auto& format : {JsonFormat{}, JsonFormat{.indent = 2, .ensure_ascii = false}}) {
    const Json back = parse_json(dumps(original, format), "round-trip");
    // Compares texts and not values: the sample holds a NaN, so the two values would differ even
    // after a perfect round trip.
    EXPECT_EQ(dumps(back, format), dumps(original, format));
  }
}

TEST(JsonTest, KeepsDocumentOrderAndLastDuplicate) {
  const Json v = parse_json(R"({"b": 1, "a": 2, "b": 3})", "t.json");
  // The second "b" replaces the value 1 with 3 but leaves the member in first place.
  EXPECT_EQ(dumps(v), R"({"b": 3, "a": 2})");
}

// An object built member by member is the object that `object[key] = value` builds: a key put again
// keeps its first place and takes the later value.
TEST(JsonTest, ObjectBuiltByKeysIsTheIndexedObject) {
  using Puts = std::vector<std::pair<std::string, int>>;
  const std::vector<Puts> cases = {
      {},
      {{"b", 1}, {"a", 2}},
      {{"a", 1}, {"b", 2}, {"a", 3}},
      {{"x", 1}, {"x", 2}, {"x", 3}},
      {{"", 1}, {"c", 2}, {"", 3}, {"b", 4}, {"c", 5}},
  };
  for (const Puts& puts : cases) {
    Json indexed = Json::object();
    ObjectBuilder built(1);  // fewer members than are put
    for (const auto& [key, value] : puts) {
      indexed[key] = value;
      built.set(key, value);
    }
    const Json object = built.take();
    EXPECT_EQ(dumps(object), dumps(indexed));
    // After take the builder holds an empty object, so a second call must not give the members
    // again.
    EXPECT_EQ(dumps(built.take()), "{}");  // taken once
  }
}

TEST(JsonTest, SyntaxErrorsNameSourceAndPosition) {
  // The position is where the reader stopped: the end of the token it could not use.
  const struct {
    std::string text;
    // Line and column count from 1 and char from 0. In {"a" 123} the unusable token covers chars 5
    // to 7, so its end is column 8, char 7.
    std::string position;
  } cases[] = {
      {"", "line 1 column 1 (char 0)"},
      {"[1,", "line 1 column 4 (char 3)"},
      {"[1]x", "line 1 column 4 (char 3)"},
      {"{\"a\" 1}", "line 1 column 6 (char 5)"},
      {"{\"a\" 123}", "line 1 column 8 (char 7)"},
      {"{\n  \"\xC3\xA9\": x\n}", "line 2 column 8 (char 9)"},  // columns count characters, not bytes
      {"\xEF\xBB\xBF{}", "line 1 column 1 (char 0)"},
      {"[NaN1]", "line 1 column 2 (char 1)"},  // a word glued to a number is no NaN
      {"[Infinityx]", "line 1 column 2 (char 1)"},
      {"{NaN: 1}", "line 1 column 2 (char 1)"},
  };
  for (const auto& c : cases) {
    try {
      parse_json(c.text, "conf/settings.json");
      // Reached only if parse_json returns, which means that broken text was accepted.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const JsonParseError& e) {
      EXPECT_EQ(e.source(), "conf/settings.json");
      // Checks just the end of the description, so the wording before the position may change
      // without breaking this test.
      EXPECT_TRUE(e.description().ends_with(": " + c.position)) << c.text << " -> " << e.description();
      EXPECT_EQ(std::string(e.what()), "conf/settings.json: " + e.description());
    }
  }
}

TEST(JsonTest, ByteOrderMarkIsASyntaxError) {
  try {
    parse_json("\xEF\xBB\xBF{}", "c.json");
    FAIL();
  } catch (const JsonParseError& e) {
    // Unlike the table above, this pins the full wording of the message.
    EXPECT_EQ(e.description(), "Unexpected UTF-8 BOM: line 1 column 1 (char 0)");
  }
}

TEST(JsonTest, IllFormedUtf8IsAnEncodingError) {
  // The bad bytes stand inside a string, alone, and after a complete value, so the encoding check
  // has to cover the whole input and not just what the grammar reads.
  for (const char* bad : {"{\"a\": \"\xFF\"}", "\xC3", "[1] \xE2\x82"}) {
    EXPECT_THROW(parse_json(bad, "c.json"), JsonEncodingError) << bad;
  }
}

TEST(JsonTest, PythonTruthOfValues) {
  using Json = nlohmann::ordered_json;
  // Null, false, zero of each number kind and whatever is empty count as false.
  for (const Json& v :
       {Json(nullptr), Json(false), Json(0), Json(0u), Json(0.0), Json(""), Json::array(), Json::object()})
    EXPECT_FALSE(py_truthy(v)) << v.dump();
  // Only emptiness matters for texts and containers: "0", [0] and {"a": 0} are true although what
  // they hold looks like zero.
  for (const Json& v :
       {Json(true), Json(-1), Json(3u), Json(0.5), Json("0"), Json::array({0}), Json{{"a", 0}}})
    EXPECT_TRUE(py_truthy(v)) << v.dump();
}

}  // namespace
}  // namespace vz::support
