/*
 * Pins the text helpers to fixed results. The first namespace block covers functions modelled on
 * Python's str methods, the second the forms that text takes inside generated code, comments,
 * templates, shell words and Markdown. Most tests are tables: a local Row holds an input with its
 * expected outputs, and one loop runs the functions over the rows, with a trace or message that
 * names the failing input. Strings are UTF-8 throughout, while lengths, slices and character sets
 * count code points, so many rows use multi-byte characters to catch code that counts bytes.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/utf8.hpp"

// Expected values are what CPython's str methods give for the same input.
namespace vz::support::py {
namespace {

using namespace std::string_literals;

// White space here is Python's Unicode set, wider than the C locale's: it takes in no-break and
// ideographic spaces, U+0085, the line and paragraph separators and control characters such as
// U+001C and U+001F. Text made up of nothing else strips to the empty string from either side.
TEST(TextTest, StripUsesPythonWhiteSpace) {
  struct Row {
    std::string text, both, left, right;
  };
  const std::vector<Row> rows = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u00a0x\u3000", "x", "x\u3000", "\u00a0x"},
      {"\x1c\x1dy\x1f", "y", "y\x1f", "\x1c\x1dy"},
      // U+180E (Mongolian vowel separator) and U+200B (zero-width space) are not white space.
      {"\u180ez\u180e", "\u180ez\u180e", "\u180ez\u180e", "\u180ez\u180e"},
      {"\u200bq\u200b", "\u200bq\u200b", "\u200bq\u200b", "\u200bq\u200b"},
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"\u0085a\u2028\u2029", "a", "a\u2028\u2029", "\u0085a"},
      {"\t\n\x0b\x0c\rx\r\n", "x", "x\r\n", "\t\n\x0b\x0c\rx"},
      {"\u2000\u200ak\u205f\u202f\u1680", "k", "k\u205f\u202f\u1680", "\u2000\u200ak"},
  };
  for (const Row& row : rows) {
    // repr() writes characters such as U+3000 as escapes, so rows that would look alike on a
    // terminal can be told apart in a failure.
    SCOPED_TRACE(repr(row.text));
    EXPECT_EQ(strip(row.text), row.both);
    EXPECT_EQ(lstrip(row.text), row.left);
    EXPECT_EQ(rstrip(row.text), row.right);
  }
}

TEST(TextTest, StripGivenCharacters) {
  // The second argument is a set of characters, not a prefix or suffix. The left side loses x, x
  // and stops at h; the right side loses x, y, x and stops at i, although "xyx" never appears in
  // the argument.
  EXPECT_EQ(strip("xxhixyx", "xy"), "hi");
  EXPECT_EQ(lstrip("xxhixyx", "xy"), "hixyx");
  EXPECT_EQ(rstrip("xxhixyx", "xy"), "xxhi");
  // Characters are code points, not bytes: "é" and "è" share their first byte.
  EXPECT_EQ(strip("éèaé", "é"), "èa");
  // An empty set strips nothing. It differs from leaving the argument out, which would remove the
  // blanks here.
  EXPECT_EQ(strip("  abc ", ""), "  abc ");
}

// Without a separator, runs of white space split the text and no empty pieces appear; with one,
// each match cuts, so "b,,c" yields an empty piece. The two functions differ when the limit stops
// the scan or matches overlap: "aaa" cut by "aa" gives "", "a" from the left and "a", "" from the
// right.
TEST(TextTest, SplitAndRsplit) {
  struct Row {
    std::string text;
    // std::nullopt selects white space splitting. An empty string is no substitute for it, since
    // that throws.
    std::optional<std::string> sep;
    // Largest number of cuts, so the result has at most maxsplit + 1 pieces; -1 sets no limit.
    // With 0 and white space, the side where scanning starts is still trimmed: split() drops the
    // leading blanks of "  a b  c  " and keeps the trailing ones, rsplit() the reverse.
    int maxsplit;
    std::vector<std::string> split, rsplit;
  };
  const std::vector<Row> rows = {
      {"  a b  c  ", std::nullopt, -1, {"a", "b", "c"}, {"a", "b", "c"}},
      {"  a b  c  ", std::nullopt, 0, {"a b  c  "}, {"  a b  c"}},
      {"  a b  c  ", std::nullopt, 1, {"a", "b  c  "}, {"  a b", "c"}},
      {"  a b  c  ", std::nullopt, 2, {"a", "b", "c  "}, {"  a", "b", "c"}},
      {"", std::nullopt, -1, {}, {}},
      {"   ", std::nullopt, 0, {}, {}},
      {"a\u3000b\u00a0c\u180ed\u2028", std::nullopt, -1, {"a", "b", "c\u180ed"}, {"a", "b", "c\u180ed"}},
      {"a\u3000b\u00a0c\u180ed\u2028",
       std::nullopt,
       1,
       {"a", "b\u00a0c\u180ed\u2028"},
       {"a\u3000b", "c\u180ed"}},
      {"a,b,,c,", ",", -1, {"a", "b", "", "c", ""}, {"a", "b", "", "c", ""}},
      {"a,b,,c,", ",", 0, {"a,b,,c,"}, {"a,b,,c,"}},
      {"a,b,,c,", ",", 1, {"a", "b,,c,"}, {"a,b,,c", ""}},
      {"a,b,,c,", ",", 2, {"a", "b", ",c,"}, {"a,b,", "c", ""}},
      {"", ",", -1, {""}, {""}},
      {"x", ",", -1, {"x"}, {"x"}},
      {"a||b||", "||", 1, {"a", "b||"}, {"a||b", ""}},
      {"aaa", "aa", -1, {"", "a"}, {"a", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(repr(row.text) + " sep " + (row.sep ? repr(*row.sep) : std::string(kNone)) + " maxsplit " +
                 std::to_string(row.maxsplit));
    // The view points into row.sep, which outlives both calls. A missing separator has to stay
    // missing here and not turn into an empty view.
    const std::optional<std::string_view> sep =
        row.sep ? std::optional<std::string_view>(*row.sep) : std::nullopt;
    EXPECT_EQ(split(row.text, sep, row.maxsplit), row.split);
    EXPECT_EQ(rsplit(row.text, sep, row.maxsplit), row.rsplit);
  }
}

// Matches are taken from left to right without overlap, so "aaaa" holds two of "aa". An empty old
// text matches before each character and at the end: "abc" gets four dashes. Those positions lie
// between code points, which is why "äö" with a count of 2 becomes "|ä|ö" and no letter is torn
// apart.
TEST(TextTest, ReplaceAsPython) {
  struct Row {
    std::string s, old, new_text;
    // Largest number of replacements: -1 means no limit, 0 returns the text unchanged.
    int count;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"a$$b$$c", "$$", "__P_", -1, "a__P_b__P_c"},
      {"aaa", "a", "b", 2, "bba"},
      {"aaaa", "aa", "b", -1, "bb"},
      {"abc", "x", "y", -1, "abc"},
      {"abc", "", "-", -1, "-a-b-c-"},
      {"äö", "", "|", 2, "|ä|ö"},
      {"abc", "b", "", 0, "abc"},
      {"", "", "x", -1, "x"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(replace(r.s, r.old, r.new_text, r.count), r.expected) << r.s << " " << r.old;
}

TEST(TextTest, SplitlinesAsPython) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitlines("a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
  // A line break ends a line and does not separate two, so the final one adds no empty line; the
  // empty line in the middle is kept.
  EXPECT_EQ(splitlines("a\n\nb\n"), (V{"a", "", "b"}));
  EXPECT_EQ(splitlines("a\x0b"
                       "b\x0c"
                       "c\x1d"
                       "d\u2028e"),
            (V{"a", "b", "c", "d", "e"}));
  // strip() removes U+001F as white space, so the white space set cannot double as the set of line
  // breaks.
  EXPECT_EQ(splitlines("x\x1f"
                       "y"),
            (V{"x\x1fy"}));  // unit separator is no line break
  // Empty text has no lines at all, while a lone break, in the next check, makes one empty line.
  EXPECT_EQ(splitlines(""), V{});
  EXPECT_EQ(splitlines("\n"), (V{""}));
}

TEST(TextTest, SplitRejectsEmptySeparator) {
  // An empty separator is an error in both directions, not another way to ask for white space
  // splitting.
  EXPECT_THROW(split("abc", ""), std::invalid_argument);
  EXPECT_THROW(rsplit("abc", ""), std::invalid_argument);
}

// Case mapping can change the length ("ß" becomes "SS") and has a third, title form for digraphs
// ("ǆ" becomes "ǅ", not "Ǆ"). title() starts a new word after any uncased character, hence
// "Bill'S" and "Id2X"; capitalize() raises the first character and lowers the rest.
TEST(TextTest, CaseMapping) {
  struct Row {
    std::string text, upper, lower, title, capitalize;
  };
  // Sigma traced: in "aΣ'b" the apostrophe is skipped and b is found, so lower() writes σ; in "aΣ"
  // no cased letter follows and it writes ς; a lone "Σ" has none before it and becomes σ.
  const std::vector<Row> rows = {
      {"", "", "", "", ""},
      {"hello WORLD", "HELLO WORLD", "hello world", "Hello World", "Hello world"},
      {"straße", "STRASSE", "straße", "Straße", "Straße"},
      {"ß", "SS", "ß", "Ss", "Ss"},
      {"ǆemal", "ǄEMAL", "ǆemal", "ǅemal", "ǅemal"},
      {"ǈub", "ǇUB", "ǉub", "ǈub", "ǈub"},
      // Capital sigma: final form only after a cased letter and not before one (case-ignorables skipped).
      {"ΟΔΟΣ ΟΔΟΣ.", "ΟΔΟΣ ΟΔΟΣ.", "οδος οδος.", "Οδος Οδος.", "Οδος οδος."},
      {"ΣΑ", "ΣΑ", "σα", "Σα", "Σα"},
      {"Σ", "Σ", "σ", "Σ", "Σ"},
      {"aΣ'b", "AΣ'B", "aσ'b", "Aσ'B", "Aσ'b"},
      {"aΣ", "AΣ", "aς", "Aς", "Aς"},
      {"ΑΣ\u0308 Β", "ΑΣ\u0308 Β", "ας\u0308 β", "Ας\u0308 Β", "Ας\u0308 β"},
      {"İstanbul", "İSTANBUL", "i\u0307stanbul", "İstanbul", "İstanbul"},
      {"ﬁne ﬂow", "FINE FLOW", "ﬁne ﬂow", "Fine Flow", "Fine ﬂow"},
      {"ŉ", "ʼN", "ŉ", "ʼN", "ʼN"},
      {"ᾳ", "ΑΙ", "ᾳ", "ᾼ", "ᾼ"},
      {"ǰ", "J\u030c", "ǰ", "J\u030c", "J\u030c"},
      {"ΐ", "Ι\u0308\u0301", "ΐ", "Ι\u0308\u0301", "Ι\u0308\u0301"},
      {"they're bill's friends", "THEY'RE BILL'S FRIENDS", "they're bill's friends", "They'Re Bill'S Friends",
       "They're bill's friends"},
      {"run_id2x", "RUN_ID2X", "run_id2x", "Run_Id2X", "Run_id2x"},
      {"1st 2nd", "1ST 2ND", "1st 2nd", "1St 2Nd", "1st 2nd"},
      // Circled letters are cased (Other_Lowercase/Other_Uppercase) without being letters.
      {"ⓐⓑ", "ⒶⒷ", "ⓐⓑ", "Ⓐⓑ", "Ⓐⓑ"},
      {"é中文x", "É中文X", "é中文x", "É中文X", "É中文x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(repr(row.text));
    EXPECT_EQ(upper(row.text), row.upper);
    EXPECT_EQ(lower(row.text), row.lower);
    EXPECT_EQ(title(row.text), row.title);
    EXPECT_EQ(capitalize(row.text), row.capitalize);
  }
}

TEST(TextTest, LengthAndSliceCountCodePoints) {
  const std::string text = "aé中😀b";  // 1 + 2 + 3 + 4 + 1 bytes
  // Five characters in eleven bytes; a byte count would give 11.
  EXPECT_EQ(len(text), 5u);
  EXPECT_EQ(len(""), 0u);
  struct Row {
    // A missing bound reaches to that end of the text, and a negative one counts from the end:
    // with five characters, -2 means 3. Bounds past either end are clamped, so -100 to 100 is the
    // whole text, and a start at or after the stop gives an empty result.
    std::optional<std::ptrdiff_t> start, stop;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {0, 2, "aé"},
      {1, 3, "é中"},
      {-2, std::nullopt, "😀b"},
      {std::nullopt, -1, "aé中😀"},
      {3, 1, ""},
      {-100, 100, "aé中😀b"},
      {2, 2, ""},
      {std::nullopt, std::nullopt, "aé中😀b"},
      {5, std::nullopt, ""},
      {-1, std::nullopt, "b"},
  };
  for (const Row& row : rows) {
    // 999 marks a missing bound in the trace text; no row uses it as a real bound.
    SCOPED_TRACE(::testing::Message() << row.start.value_or(999) << ":" << row.stop.value_or(999));
    EXPECT_EQ(slice(text, row.start, row.stop), row.expected);
  }
  // With six characters, -4 is 2 and -1 is 5, which selects c, d and e.
  EXPECT_EQ(slice("abcdef", -4, -1), "cde");
}

TEST(TextTest, TruncateCountsCharactersNotBytes) {
  // Three characters are 1 + 2 + 3 = 6 bytes here; a cut after three bytes would end at "é".
  // Nothing is appended to mark the cut.
  EXPECT_EQ(truncate_chars("aé中😀b", 3), "aé中");
  EXPECT_EQ(truncate_chars("abc", 80), "abc");
  EXPECT_EQ(truncate_chars("abc", 0), "");
  const std::string long_text(200, 'x');
  EXPECT_EQ(truncate_chars(long_text, 80), std::string(80, 'x'));
}

// Single quotes are the default. Double quotes are used when the text holds a single quote and no
// double one; if it holds both, single quotes stay and the inner ones are escaped.
TEST(TextTest, Repr) {
  struct Row {
    std::string text, expected;
  };
  const std::vector<Row> rows = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"\\'", "\"\\\\'\""},
      {"tab\there\nnl\rcr", "'tab\\there\\nnl\\rcr'"},
      {"\x00\x1f\x7f"s, "'\\x00\\x1f\\x7f'"},
      {"\u0080\u009f\u00a0\u00ad", "'\\x80\\x9f\\xa0\\xad'"},
      {"é ü ñ 中文", "'é ü ñ 中文'"},
      {"\u200b\u2028\u2029\u3000\u202f \u00a0", "'\\u200b\\u2028\\u2029\\u3000\\u202f \\xa0'"},
      {"\ue000", "'\\ue000'"},
      {"\u0378", "'\\u0378'"},
      {"😀", "'😀'"},
      {"\U000e0001", "'\\U000e0001'"},
      {"\U0010ffff", "'\\U0010ffff'"},
      {"\ufffd", "'\ufffd'"},
      {"a\u0301", "'a\u0301'"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(repr(row.text), row.expected);
  }
}

TEST(TextTest, ReprListAndConstants) {
  // Quotes are chosen item by item, so one list can mix both kinds.
  EXPECT_EQ(repr_list(std::vector<std::string>{"a", "it's", ""}), R"(['a', "it's", ''])");
  EXPECT_EQ(repr_list(std::vector<std::string>{}), "[]");
  EXPECT_EQ(kNone, "None");
  EXPECT_EQ(bool_text(true), "True");
  EXPECT_EQ(bool_text(false), "False");
}

// A predicate holds for a text when its characters all pass, and empty text fails each of them.
// The number classes nest: "1" is decimal and digit, "²" digit but not decimal, and "½" neither,
// though still alphanumeric. "a1" is alphanumeric without being all letters or all digits.
TEST(TextTest, WholeTextPredicates) {
  struct Row {
    std::string text;
    bool space, alpha, decimal, digit, alnum, identifier;
  };
  // Identifiers follow other rules than isalnum(): "_x" and "a" with a combining accent are
  // identifiers but not alphanumeric, "1x" is the reverse, and the Roman numeral "Ⅻ" can start a
  // name without being alphabetic.
  const std::vector<Row> rows = {
      {"12", false, false, true, true, true, false},
      {"١٢", false, false, true, true, true, false},
      {"²", false, false, false, true, true, false},
      {"½", false, false, false, false, true, false},
      {"Ⅻ", false, false, false, false, true, true},
      {"abc", false, true, false, false, true, true},
      {"a1", false, false, false, false, true, true},
      {"", false, false, false, false, false, false},
      {" ", true, false, false, false, false, false},
      {"\u3000", true, false, false, false, false, false},
      {"_x", false, false, false, false, false, true},
      {"1x", false, false, false, false, true, false},
      {"中文", false, true, false, false, true, true},
      {"a-b", false, false, false, false, false, false},
      {"a\u0301", false, false, false, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(repr(row.text));
    EXPECT_EQ(isspace(row.text), row.space);
    EXPECT_EQ(isalpha(row.text), row.alpha);
    EXPECT_EQ(isdecimal(row.text), row.decimal);
    EXPECT_EQ(isdigit(row.text), row.digit);
    EXPECT_EQ(isalnum(row.text), row.alnum);
    EXPECT_EQ(isidentifier(row.text), row.identifier);
  }
}

TEST(TextTest, CodePointRoundTrip) {
  const std::string text = "a\u00e9\u4e2d\U0001f600";
  EXPECT_EQ(to_code_points(text), (std::u32string{U'a', U'\u00e9', U'\u4e2d', U'\U0001f600'}));
  EXPECT_EQ(to_utf8(to_code_points(text)), text);
  // A surrogate and a value above U+10FFFF have no UTF-8 form, so each turns into one replacement
  // character and the count of characters is kept.
  EXPECT_EQ(to_utf8(std::u32string{0xD800, 0x110000}), "\ufffd\ufffd");
}

// Each ill-formed byte is one U+FFFD character: counted, never white space, kept by functions that return
// pieces of the input and replaced by functions that write characters anew.
TEST(TextTest, FindsTheFirstIllFormedByteWhereverAsciiRunsEnd) {
  // ASCII runs of every length around the eight bytes read at a time, before and after a valid character.
  for (std::size_t before = 0; before <= 20; ++before)
    for (const std::size_t after : {0, 1, 7, 8, 9}) {
      // As the run before it grows from 0 to 20 bytes, the two-byte character starts at each
      // offset within an eight-byte block; after seven letters it straddles two blocks.
      SCOPED_TRACE(::testing::Message() << before << " " << after);
      const std::string valid = std::string(before, 'a') + "\xc3\xa9" + std::string(after, 'b');
      EXPECT_EQ(find_invalid_utf8(valid), std::string_view::npos);
      // 0xFF occurs nowhere in UTF-8. The result must be its own index, whatever ASCII follows.
      EXPECT_EQ(find_invalid_utf8(valid + "\xff" + std::string(before, 'c')), valid.size());
      // The input ends inside a three-byte sequence; the index reported is that of its first byte,
      // not the end of the input.
      EXPECT_EQ(find_invalid_utf8(valid + "\xe4\xb8"), valid.size());
    }
}

TEST(TextTest, InvalidUtf8IsSafe) {
  struct Row {
    std::string text;
    // Expected count of characters, one for each ill-formed byte: the last row has two stray bytes
    // and one valid character, which makes 3.
    std::size_t length;
  };
  const std::vector<Row> rows = {
      {"\xff", 1},
      {"a\xc3", 2},                 // truncated two-byte sequence
      {"\xe4\xb8", 2},              // truncated three-byte sequence
      {"\xc0\xaf", 2},              // overlong "/"
      {"\xed\xa0\x80", 3},          // surrogate U+D800
      {"\xf4\x90\x80\x80", 4},      // above U+10FFFF
      {"\x80\x80\xe4\xb8\xad", 3},  // stray continuation bytes before a valid character
  };
  for (const Row& row : rows) {
    // repr() would show the bad bytes as U+FFFD and make rows look alike, so the trace uses
    // gtest's own printer.
    SCOPED_TRACE(::testing::PrintToString(row.text));
    EXPECT_NE(find_invalid_utf8(row.text), std::string_view::npos);
    EXPECT_EQ(len(row.text), row.length);
    EXPECT_EQ(strip(" " + row.text + " "), row.text);
    // A slice over the full length must return the original bytes, with nothing replaced.
    EXPECT_EQ(slice(row.text, 0, static_cast<std::ptrdiff_t>(row.length)), row.text);
    EXPECT_EQ(find_invalid_utf8(upper(row.text)), std::string_view::npos);
    EXPECT_EQ(find_invalid_utf8(repr(row.text)), std::string_view::npos);
  }
  EXPECT_EQ(upper("a\xff"), "A\ufffd");
  // The first 0xC3 is followed by another lead byte, not a continuation byte. Decoding must resume
  // at that second byte, or the É would be lost with the broken one.
  EXPECT_EQ(lower("\xc3"
                  "É"),
            "\ufffd\u00e9");
  EXPECT_EQ(repr("\xff"), "'\ufffd'");
  EXPECT_EQ(rstrip("\xe2\x80 "), "\xe2\x80");  // a broken white space character is not white space
}

}  // namespace
}  // namespace vz::support::py

namespace vz::support {
namespace {

// Runs one input through the form for each destination. The f-string form is the escaped form with
// braces doubled. The comment form turns each line break character into a blank. The identifier
// form writes one underscore per character, not per byte, so "naïve 中" ends in two. The shell form
// leaves the outer quotes to the caller and writes an inner quote as '\'', which closes the
// quoting, adds a quote and opens it again.
TEST(TextTest, GeneratedCodeForms) {
  struct Row {
    std::string text, escaped, fstring, comment, identifier, shell;
  };
  const std::vector<Row> rows = {
      {"Load_Dim-1.$x", "Load_Dim-1.$x", "Load_Dim-1.$x", "Load_Dim-1.$x", "Load_Dim_1__x", "Load_Dim-1.$x"},
      {R"(C:\dir "q")", R"(C:\\dir \"q\")", R"(C:\\dir \"q\")", R"(C:\dir "q")", "C__dir__q_",
       R"(C:\dir "q")"},
      {"a\r\nb", R"(a\r\nb)", R"(a\r\nb)", "a  b", "a__b", "a\r\nb"},
      {"{x} it's", "{x} it's", "{{x}} it's", "{x} it's", "_x__it_s", R"({x} it'\''s)"},
      {"naïve 中", "naïve 中", "naïve 中", "naïve 中", "na_ve__", "naïve 中"},
      {"", "", "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(py::repr(row.text));
    EXPECT_EQ(escaped_form(row.text), row.escaped);
    EXPECT_EQ(escaped_fstring_form(row.text), row.fstring);
    EXPECT_EQ(comment_form(row.text), row.comment);
    EXPECT_EQ(identifier_form(row.text), row.identifier);
    EXPECT_EQ(shell_quoted_form(row.text), row.shell);
  }
  // A command inside a single-quoted echo inside a Python literal: shell form first, escaped form on top.
  EXPECT_EQ(escaped_form(shell_quoted_form(R"(s'"t)")), R"(s'\\''\"t)");
}
// Every character that ends a line in one of the languages we write becomes a blank in a comment.
TEST(ExportTextFormsTest, CommentsHoldNoLineBreakOfAnyLanguage) {
  // The literal is cut because "\x1cd" would be read as a single escape.
  EXPECT_EQ(comment_form("a\vb\fc\x1c"
                         "d\u0085e\u2028f\u2029g"),
            "a b c d e f g");
}

// An opening pair such as {{ is replaced by an expression that prints it. Pairs are taken from the
// left, so "{{{" gives a pair and then a single brace. A brace at the very end is wrapped too,
// since text placed after it could complete an opener; one followed by a blank or letter stays. Of
// the closers, "#}" gets its brace wrapped while }} and %} stay as they are.
TEST(ExportTextFormsTest, JinjaTextPrintsAsWritten) {
  struct Row {
    const char* text;
    const char* form;
  };
  const Row rows[] = {
      {"{{ x }}", "{{ '{{' }} x }}"},
      {"{% if %}", "{{ '{%' }} if %}"},
      {"{# c #}", "{{ '{#' }} c #{{ '}' }}"},
      {"{{{", "{{ '{{' }}{{ '{' }}"},
      {"a{", "a{{ '{' }}"},
      {"{ a } }} %}", "{ a } }} %}"},
      {"plain", "plain"},
      {"", ""},
      {"echo ${#ARGS[@]}", "echo ${{ '{#' }}ARGS[@]}"},
      {"{% raw %}{#", "{{ '{%' }} raw %}{{ '{#' }}"},
      {"a {b} }} %} #} {", "a {b} }} %} #{{ '}' }} {{ '{' }}"},
  };
  for (const Row& row : rows) EXPECT_EQ(jinja_text_form(row.text), row.form) << row.text;
  // The enclosing quote and backslashes are escaped. The optional second argument picks the quote,
  // which is single by default.
  EXPECT_EQ(jinja_string_literal(R"(O'Brien\x)"), R"('O\'Brien\\x')");
  EXPECT_EQ(jinja_string_literal(R"(say "hi")", '"'), R"("say \"hi\"")");
}

TEST(ExportTextFormsTest, ScriptLiteralsAndShellWords) {
  EXPECT_EQ(js_string_literal("a\"b\\c\n\u2028\u00e9"), R"("a\"b\\c\n\u2028\u00e9")");
  // Words of harmless characters stay bare; a blank, semicolon or quote puts the whole word in
  // quotes.
  EXPECT_EQ(shell_word("m_load-1.x"), "m_load-1.x");
  EXPECT_EQ(shell_word("a b;rm 'x'"), R"('a b;rm '\''x'\''')");
  // Without the quotes an empty argument would vanish from the command line.
  EXPECT_EQ(shell_word(""), "''");
}

TEST(ExportTextFormsTest, BoundedNamesAreShortDistinctAndStable) {
  EXPECT_EQ(bounded_name("short", 20), "short");
  // Both names share their first 300 characters, so plain cutting at 40 would make them equal. The
  // shortened name has to depend on the part that is dropped.
  const std::string a = bounded_name(std::string(300, 'a') + "1", 40);
  const std::string b = bounded_name(std::string(300, 'a') + "2", 40);
  EXPECT_EQ(a.size(), 40u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, bounded_name(std::string(300, 'a') + "1", 40));
  // A multi-byte character is never cut in half.
  std::string accents;
  for (int i = 0; i < 30; ++i) accents += "\u00e9";
  const std::string cut = bounded_name(accents, 20);
  // The 30 accents take 60 bytes. The size is bounded and not exact, because stopping at a
  // character boundary can leave a byte unused.
  EXPECT_LE(cut.size(), 20u);
  EXPECT_EQ(py::well_formed(cut), cut);
}

// Characters with inline meaning get a backslash. Parentheses stay bare, since the escaped
// brackets before them already prevent a link, and so do # and - within a line. Line break
// characters become one blank apiece, so the text stays on one line.
TEST(TextTest, MarkdownForm) {
  struct Row {
    std::string text, markdown;
  };
  const std::vector<Row> rows = {
      {"df_m_orders", R"(df\_m\_orders)"},
      {"a|b", R"(a\|b)"},
      {"<script>[x](y)", R"(\<script\>\[x\](y))"},
      {"*bold* `code` ~x~ &amp; !", R"(\*bold\* \`code\` \~x\~ \&amp; \!)"},
      {R"(C:\dir)", R"(C:\\dir)"},
      {"two\r\nlines", "two  lines"},
      {"naïve 中 #1 -x", "naïve 中 #1 -x"},
  };
  for (const Row& row : rows) EXPECT_EQ(markdown_form(row.text), row.markdown) << row.text;
}

}  // namespace
}  // namespace vz::support
