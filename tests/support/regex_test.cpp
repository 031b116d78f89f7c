/*
 * Checks that Regex behaves like Python's re module although it rewrites patterns for another
 * engine. A pattern goes through detail::translate_pattern, and searching, splitting and replacing
 * then work on UTF-8 text and report byte offsets. Match objects hold views into the searched
 * text, so that text has to outlive them. The tests go from character classes and anchors through
 * groups, iteration, templates and errors to the translation itself, which is the first place to
 * look when a class or an escape misbehaves.
 */
#include "support/regex.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/text.hpp"

// Expected values are what CPython's re module gives for the same pattern and text.
namespace vz::support {
namespace {

using namespace std::string_literals;

constexpr Regex::Flags kI = Regex::kIgnoreCase;

TEST(RegexTest, SearchFollowsPythonClasses) {
  struct Row {
    std::string pattern;
    Regex::Flags flags;
    std::string text;
    // An empty optional means that the pattern must not match anywhere in the text.
    std::optional<std::string> found;
  };
  const std::vector<Row> rows = {
      {R"(\bNVL\s*\()", kI, "select nvl (a, b)", "nvl ("},
      // \s is Python's white space: U+001C–U+001F and U+3000 in, U+180E out.
      {R"(\s+)", 0, "a\x1c\x1d\u3000b", "\x1c\x1d\u3000"},
      {R"(\s)", 0, "\u180e", std::nullopt},
      {R"(\S+)", 0, " \u180eab cd", "\u180eab"},
      {R"([\s,]+)", 0, "a ,\u3000b", " ,\u3000"},
      {R"([\S]+)", 0, "  xy\u00a0", "xy"},
      {R"([^\S\n]+)", 0, "a \t\nb", " \t"},
      // \v is the vertical tab only.
      {R"(\v)", 0, "\n\r\f", std::nullopt},
      {R"(\v)", 0, "a\x0b", "\x0b"},
      // \w: letters and numbers of every script and "_", not combining marks or other connectors.
      {R"(\w+)", 0, "naïve_1 x", "naïve_1"},
      {R"(\w+)", 0, "½١٢", "½١٢"},
      {R"(\w)", 0, "\u0301", std::nullopt},
      {R"(\w)", 0, "\u203f", std::nullopt},
      {R"(\d+)", 0, "x١٢3", "١٢3"},
      {R"(\d)", 0, "²", std::nullopt},
      {R"(\bSTART_DATE\b)", kI, "ROW_START_DATE", std::nullopt},
      {R"(\bSTART_DATE\b)", kI, "start_date,", "start_date"},
      {R"(\bé)", 0, "café", std::nullopt},
      {R"(\bé)", 0, "x é", "é"},
      // \Z is the very end; $ also matches before a final line feed.
      {R"(a\Z)", 0, "a\n", std::nullopt},
      {R"(a$)", 0, "a\n", "a"},
      {R"(^b)", 0, "a\nb", std::nullopt},
      {R"(^b)", Regex::kMultiline, "a\nb", "b"},
      {R"(a.b)", 0, "a\nb", std::nullopt},
      {R"(a.b)", Regex::kDotAll, "a\nb", "a\nb"},
      {R"(a.b)", 0, "a\rb", "a\rb"},
      {R"(\u00e9\U0001F600)", 0, "xé😀", "é😀"},
      {R"((?i)k)", 0, "\u212a", "\u212a"},
      {R"(a[]b]+)", 0, "xa]b", "a]b"},
      {R"([[:alpha:]])", 0, "a:]", ":]"},
      {R"(\{\{.*?\}\})", Regex::kDotAll, "x {{ a\n }} {{ b }}", "{{ a\n }}"},
      {"a b # comment with [ and \\s\n c", Regex::kVerbose, "abc", "abc"},
      {"(?x) a [ ] b # [", 0, "a b", "a b"},
      {R"(a(?#comment [)b)", 0, "ab", "ab"},
  };
  for (const Row& row : rows) {
    // repr shows control and other invisible characters as escapes, so a failing row can be
    // recognised.
    SCOPED_TRACE(py::repr(row.pattern) + " on " + py::repr(row.text));
    const Regex regex(row.pattern, row.flags);
    const auto m = regex.search(row.text);
    // ASSERT leaves the test on a mismatch, so row.found certainly has a value where it is read
    // below.
    ASSERT_EQ(m.has_value(), row.found.has_value());
    if (m) {
      EXPECT_EQ(*m->group(), *row.found);
    }
  }
}

// \s, \S, [\s] and [\S] agree with str.isspace at every edge of the white-space ranges.
TEST(RegexTest, SpaceClassesAgreeWithIsspace) {
  // Outside brackets \s becomes a class of its own, while inside brackets its ranges are added to
  // the surrounding class. These are separate steps of the translation, so both forms are probed.
  const Regex space(R"(\s)"), non_space(R"(\S)"), space_in_class(R"([\s])"), non_space_in_class(R"([\S])");
  // Single points outside the white-space ranges, including both ends of the code space and the
  // neighbours of the surrogates, which have no UTF-8 form.
  std::vector<char32_t> probes = {0x0, 0x7F, 0x180E, 0xD7FF, 0xE000, 0xFEFF, 0xFFFD, 0x10000, 0x10FFFF};
  for (char32_t c :
       {0x09, 0x0D, 0x1C, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    // Takes each edge together with the code points next to it: 0x20 adds 0x1F, 0x20 and 0x21. A
    // range that is one too long or too short is caught.
    probes.insert(probes.end(), {c - 1, c, c + 1});
  }
  for (char32_t c : probes) {
    std::string text;
    py::append_utf8(text, c);
    SCOPED_TRACE(py::repr(text));
    const bool expected = py::isspace(c);
    // fullmatch makes the class take the whole character, however many bytes it has.
    EXPECT_EQ(space.fullmatch(text).has_value(), expected);
    EXPECT_EQ(space_in_class.fullmatch(text).has_value(), expected);
    EXPECT_EQ(non_space.fullmatch(text).has_value(), !expected);
    EXPECT_EQ(non_space_in_class.fullmatch(text).has_value(), !expected);
  }
}

TEST(RegexTest, MatchIsAnchoredAndFullmatchSpansTheText) {
  const Regex decode(R"(DECODE\s*\(\s*(.+)\s*\))", Regex::kIgnoreCase | Regex::kDotAll);
  const auto m = decode.match("decode(a, b) x");
  ASSERT_TRUE(m);
  // (.+) first runs to the end of the text and then backs up to the last ")", which leaves "a, b";
  // the " x" after it does not matter to match.
  EXPECT_EQ(m->group(1), "a, b");
  EXPECT_FALSE(decode.match("x decode(a)"));
  EXPECT_TRUE(decode.search("x decode(a)"));

  const Regex alternatives("a|ab");
  EXPECT_EQ(alternatives.match("ab")->group(), "a");
  // match settles for the first alternative, "a". fullmatch has to go back and try "ab", so
  // checking where the result of match ends would not be enough.
  EXPECT_EQ(alternatives.fullmatch("ab")->group(), "ab");
  EXPECT_FALSE(alternatives.fullmatch("abc"));

  // A start position keeps what lies before it visible to ^ and look-behind, as in Python.
  EXPECT_FALSE(Regex("^a").search("ba", 1));
  EXPECT_EQ(Regex("(?<=b)a").search("ba", 1)->start(), 1);
  // match is anchored at the given start position and not at the beginning of the text.
  EXPECT_EQ(Regex("a").match("ba", 1)->start(), 1);
  EXPECT_EQ(Regex("a").search("aba", 1)->start(), 2);
  // A start position behind the end of the text gives no match and no error.
  EXPECT_FALSE(Regex("a").search("a", 5));
}

TEST(RegexTest, MatchGroups) {
  const Regex regex(R"((?P<name>\w+)=(\d+)?(x)?)");
  const std::string text = "  key=";
  const auto m = regex.search(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group_count(), 3u);
  EXPECT_EQ(m->group("name"), "key");
  EXPECT_EQ(m->group(2), std::nullopt);
  // Two ways to read a group that took no part: group() gives an empty optional, while operator[]
  // gives an empty view and so cannot be told from a group that matched nothing.
  EXPECT_EQ((*m)[2], "");
  EXPECT_EQ(m->start(), 2);
  // The match "key=" covers bytes 2 to 6, with the end exclusive; group 1 stops at 5, before the
  // "=".
  EXPECT_EQ(m->end(), 6);
  EXPECT_EQ(m->start(1), 2);
  EXPECT_EQ(m->end(1), 5);
  // -1 marks a group that took no part, since 0 would be a valid position.
  EXPECT_EQ(m->start(3), -1);
  EXPECT_EQ(m->groups(), (std::vector<std::optional<std::string_view>>{"key", std::nullopt, std::nullopt}));
  EXPECT_THROW(m->group(4), std::out_of_range);
  EXPECT_THROW(m->group("missing"), std::out_of_range);
  // Group 2 took no part and adds nothing to the result, so only the "." follows the colon.
  EXPECT_EQ(m->expand(R"(\g<name>:\2.)"), "key:.");
}

// Matches hold views into the text, so a temporary text is refused at compile time.
template <typename T>
concept Searchable = requires(const Regex& r, T&& text) {
  // std::forward keeps the kind of argument: with T = std::string the call sees a temporary, with
  // T = std::string& a named object. This lets the concept tell the two apart.
  r.search(std::forward<T>(text));
  r.match(std::forward<T>(text));
  r.fullmatch(std::forward<T>(text));
  r.finditer(std::forward<T>(text));
};
static_assert(!Searchable<std::string>);
static_assert(Searchable<std::string&>);
static_assert(Searchable<const std::string&>);
// A string_view or a char pointer does not own its characters, so passing a temporary one leaves
// no dangling views.
static_assert(Searchable<std::string_view>);
static_assert(Searchable<const char*>);

TEST(RegexTest, FinditerGivesBytePositions) {
  const Regex regex(R"(\bTO_NUMBER\s*\()", Regex::kIgnoreCase);
  const std::string text = "x to_number(a) + TO_NUMBER (b)";
  std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans;
  for (const Match& m : regex.finditer(text)) spans.emplace_back(m.start(), m.end());
  EXPECT_EQ(spans, (std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>{{2, 12}, {17, 28}}));

  // Offsets are bytes: they slice the text directly.
  const std::string wide = "é=1 ü=2";
  // The Regex is a temporary that is gone after this line, so the matches must stay usable without
  // it. The text is a named variable because they point into it.
  const auto matches = Regex(R"(\w=(\d))").finditer(wide);
  ASSERT_EQ(matches.size(), 2u);
  // "é" and "ü" take two bytes each: é is 0 and 1, "=1 " is 2 to 4, so the second match starts at
  // 5 and its digit is at 8.
  EXPECT_EQ(matches[1].start(), 5);
  EXPECT_EQ(wide.substr(static_cast<std::size_t>(matches[1].start(1)), 1), "2");
}

TEST(RegexTest, FindallAndEmptyMatches) {
  struct Row {
    std::string pattern, text;
    std::vector<std::string> expected;
  };
  // An empty match may directly follow a non-empty one, and after an empty match a longer one may
  // start at the same place. For "|a" on "a" this gives an empty match at 0, then "a", then an
  // empty match at 1.
  const std::vector<Row> rows = {
      {"|a", "a", {"", "a", ""}},
      {R"(\b)", "ab cd", {"", "", "", ""}},
      {"x*", "axbc", {"", "x", "", "", ""}},
      {R"(\$\$(\w+))", "$$A and $$b_2, $$", {"A", "b_2"}},
      {R"((a)|b)", "ab", {"a", ""}},
      {R"(\d+)", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(py::repr(row.pattern) + " on " + py::repr(row.text));
    // With one group in the pattern the results are that group's texts, without groups they are
    // the whole matches. A group that took no part gives an empty string.
    EXPECT_EQ(Regex(row.pattern).findall(row.text), row.expected);
  }
  const Regex pairs(R"((\w)=(\d)?)");
  EXPECT_EQ(pairs.findall_groups("a=1 b="), (std::vector<std::vector<std::string>>{{"a", "1"}, {"b", ""}}));
  // Two groups do not fit into one string per match, so findall refuses such a pattern and
  // findall_groups has to be used.
  EXPECT_THROW(pairs.findall("a=1"), std::logic_error);
}

TEST(RegexTest, SubWithTemplates) {
  struct Row {
    std::string pattern, text, repl;
    // Limits the number of replacements; 0 means that all matches are replaced.
    std::size_t count;
    std::string expected;
  };
  // In the first row "x*" matches before a, before b, at the x, right after the x and at the end,
  // which gives "-a-b--d-". Further down, \g<1>0 keeps the 0 from being read as part of the group
  // number, \101 is octal for "A", and the s suffix is needed because a plain C string would end
  // at the NUL.
  const std::vector<Row> rows = {
      {"x*", "abxd", "-", 0, "-a-b--d-"},
      {"", "abc", "-", 0, "-a-b-c-"},
      {"a", "aaa", "b", 1, "baa"},
      {R"((\w+)@(\w+))", "joe@example x", R"(\2 at \1)", 0, "example at joe x"},
      {R"((?P<n>\d+))", "a1b22", R"(<\g<n>>)", 0, "a<1>b<22>"},
      {R"((\d))", "a1", R"(\g<1>0)", 0, "a10"},
      {R"((a)|b)", "ab", R"([\1])", 0, "[a][]"},
      {"a", "a", R"(\n\t\\)", 0, "\n\t\\"},
      {"a", "a", R"(\&)", 0, R"(\&)"},
      {"a", "a", R"(\0)", 0, "\0"s},
      {"a", "a", R"(\101\07)", 0, "A\x07"},
      {"a", "a", R"(\g<0>\g<0>)", 0, "aa"},
      {R"(\$PM([A-Za-z_]))", "$PMSessionName", R"(__PMSYSVAR_\1)", 0, "__PMSYSVAR_SessionName"},
      {R"(\s+)", "a\u3000\u3000b\u180ec", " ", 0, "a b\u180ec"},
      {"  +", "a   b\t\tc", " ", 0, "a b\t\tc"},
      {"é", "éaé", "e", 0, "eae"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(py::repr(row.pattern) + " on " + py::repr(row.text) + " -> " + py::repr(row.repl));
    EXPECT_EQ(Regex(row.pattern).sub(row.text, row.repl, row.count), row.expected);
  }
}

TEST(RegexTest, BadTemplatesThrow) {
  const Regex regex("(?P<g>a)");
  // Unknown group number, unknown name, unknown letter escape, lone backslash, unclosed bracket,
  // missing bracket, invalid name and empty name. Each of them must throw and not end up in the
  // output as text.
  for (const std::string repl :
       {R"(\2)", R"(\g<x>)", R"(\q)", "\\", R"(\g<1)", R"(\g1)", R"(\g<a-b>)", R"(\g<>)"}) {
    SCOPED_TRACE(repl);
    EXPECT_THROW(regex.sub("a", repl), RegexError);
  }
}

TEST(RegexTest, SubWithCallback) {
  const Regex digits(R"(\d+)");
  EXPECT_EQ(digits.sub("a1b22c", [](const Match& m) { return "<" + std::string(m[0]) + ">"; }), "a<1>b<22>c");
  EXPECT_EQ(digits.sub(
                "1 2 3", [](const Match&) { return std::string("n"); }, 2),
            "n n 3");
  // The callback may itself use regular expressions.
  const Regex word(R"(\w+)");
  // The inner call searches m[0], a view into the outer text, while the outer replacement is still
  // running. Neither may disturb the state of the other.
  EXPECT_EQ(word.sub("ab cd", [&](const Match& m) { return Regex("(.)").sub(m[0], R"(\1\1)"); }),
            "aabb ccdd");
}

TEST(RegexTest, Split) {
  EXPECT_EQ(Regex(R"(\W+)").split("a, b,c"), (std::vector<std::string>{"a", "b", "c"}));
  // Texts of groups are put between the parts, so the separators are kept.
  EXPECT_EQ(Regex(R"((\W+))").split("a, b,c"), (std::vector<std::string>{"a", ", ", "b", ",", "c"}));
  EXPECT_EQ(Regex(R"(\W+)").split("a, b,c", 1), (std::vector<std::string>{"a", "b,c"}));
  // Empty matches split as well: one at 0 gives the leading "", and one right after the x gives
  // the "" between "a" and "b".
  EXPECT_EQ(Regex("x*").split("axbc"), (std::vector<std::string>{"", "a", "", "b", "c", ""}));
  // At the "b" the group took no part, and an empty string holds its place, so parts and groups
  // still alternate.
  EXPECT_EQ(Regex(R"((a)|b)").split("xaybz"), (std::vector<std::string>{"x", "a", "y", "", "z"}));
  EXPECT_EQ(Regex(R"(\b)").split("a b"), (std::vector<std::string>{"", "a", " ", "b", ""}));
}

TEST(RegexTest, EscapeMatchesTheTextAsWritten) {
  const std::string text = "a.b*c (d) é\t-#&~_!\"'%,/:;<=>@`[]{}|^$\\?+";
  EXPECT_EQ(Regex::escape("a.b*c (d) é\t-#&~_!\"'%,/:;<=>@`"),
            "a\\.b\\*c\\ \\(d\\)\\ é\\\t\\-\\#\\&\\~_!\"'%,/:;<=>@`");
  // Verbose mode drops bare blanks and reads "#" as the start of a comment, so escape has to put a
  // backslash before both for the text to match in that mode too.
  for (Regex::Flags flags : {Regex::Flags{0}, Regex::kVerbose, Regex::kIgnoreCase}) {
    EXPECT_TRUE(Regex(Regex::escape(text), flags).fullmatch(text));
  }
  const Regex sentinel(Regex::escape("__PCVAR_") + R"((\w+))" + Regex::escape("__"));
  // \w also covers "_", so the group first takes the closing underscores and then gives two of
  // them back, which leaves run_date.
  EXPECT_EQ(sentinel.sub("x = __PCVAR_run_date__", R"({{ var('\1') }})"), "x = {{ var('run_date') }}");
}

TEST(RegexTest, InvalidPatternNamesPatternAndOffset) {
  try {
    // The pattern has four characters, but \s is rewritten to a much longer class. An offset into
    // the rewritten form would lie beyond 4.
    Regex regex(R"(a\s()");
    FAIL() << "no error";
  } catch (const RegexError& e) {
    EXPECT_EQ(e.pattern(), R"(a\s()");
    // The offset refers to the pattern as written, not to its rewritten form.
    EXPECT_LE(e.offset(), 4u);
    // The message quotes the pattern in the style of repr, with the backslash doubled.
    EXPECT_NE(std::string(e.what()).find(R"('a\\s(')"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("parenthesis"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Regex("[a"), RegexError);
  EXPECT_THROW(Regex("a{2,1}"), RegexError);
  EXPECT_THROW(Regex(R"(\q)"), RegexError);
}

TEST(RegexTest, InvalidUtf8TextNeverMatchesBrokenBytes) {
  // The literal is cut in two because c and d are hex digits: written in one piece, "\xffcd" would
  // be read as a single escape.
  const std::string text =
      "ab\xff"
      "cd\xc3";
  // "." does not match the broken byte, so the run ends before it and a new one starts behind it.
  EXPECT_EQ(Regex(".+").findall(text), (std::vector<std::string>{"ab", "cd"}));
  // Replacing copies the broken bytes to the output as they are, and only the four valid
  // characters become "-".
  EXPECT_EQ(Regex("[^x]").sub(text, "-"), "--\xff--\xc3");
}

TEST(RegexTest, LongSubjectsDoNotExhaustTheStack) {
  const std::string text(100000, 'a');
  // The first alternative repeats its group 100000 times, finds no c and has to give all of that
  // up before the second one succeeds. An engine that used call stack for each repetition could
  // run out of it here.
  const auto m = Regex("(a|b)*c|(a|b)*$").search(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->end(), static_cast<std::ptrdiff_t>(text.size()));
}

TEST(RegexTest, SharedRegexAcrossThreads) {
  // Shared by all threads without a lock, so searching must not change the Regex in a way that
  // other threads can see.
  static const Regex kPair(R"((\w+)=(\d+))");
  std::vector<std::thread> threads;
  std::vector<int> sums(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &sums] {
      for (int i = 0; i < 200; ++i) {
        // Lives for the whole inner loop, because the matches are views into it.
        const std::string text = "k" + std::to_string(t) + "=" + std::to_string(i);
        // Each thread adds to its own element of sums, so this write needs no lock either.
        for (const Match& m : kPair.finditer(text)) sums[t] += std::stoi(std::string(m[2]));
      }
    });
  }
  // The sums may be read only after all threads have ended.
  for (auto& thread : threads) thread.join();
  for (int sum : sums) EXPECT_EQ(sum, 199 * 200 / 2);
}

TEST(RegexTest, TranslationRespectsEscapesAndClasses) {
  struct Row {
    std::string pattern, translated;
  };
  // The class that \s stands for, without brackets, so the rows can use it both as a class of its
  // own and inside another one.
  const std::string space = R"(\x{9}-\x{d}\x{1c}-\x{20}\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029})"
                            R"(\x{202f}\x{205f}\x{3000})";
  const std::vector<Row> rows = {
      {R"(a\s)", "a[" + space + "]"},
      {R"([\s,])", "[" + space + ",]"},
      {R"(\\s)", R"(\\s)"},
      {R"([\]\s])", R"([\])" + space + "]"},
      {R"([]\s])", "[]" + space + "]"},
      {R"(x\Z)", R"(x\z)"},
      {R"([\Z])", R"([\Z])"},
      {R"(\u00e9\U0001f600\u12)", R"(\x{00e9}\x{0001f600}\u12)"},
      {R"([a[b])", R"([a\[b])"},
      {R"(\d\w\b\D\W\B)", R"(\d\w\b\D\W\B)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(detail::translate_pattern(row.pattern, false), row.translated) << row.pattern;
  }
  // In verbose mode a comment runs to the line end and its brackets and escapes mean nothing.
  EXPECT_EQ(detail::translate_pattern("a # [\\s\n\\s", true), "a # [\\s\n[" + space + "]");
  // Without verbose mode "#" is an ordinary character, so the "[" opens a class. Both \s stand
  // inside it and add their ranges without brackets of their own.
  EXPECT_EQ(detail::translate_pattern("a # [\\s\n\\s", false), "a # [" + space + "\n" + space);
}

}  // namespace
}  // namespace vz::support
