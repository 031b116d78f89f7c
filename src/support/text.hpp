// Python `str` semantics on UTF-8 text: white space, case mapping, code-point length and slicing, repr.
//
// Every function takes UTF-8 and counts, compares and slices by code point, as Python does with `str`.
// Pure-ASCII input takes fast paths; everything else goes through ICU (root locale).
//
// Invalid UTF-8 never fails and never reads out of bounds: each byte that does not begin a well-formed
// sequence (overlong forms, surrogates and values above U+10FFFF count as ill-formed) is one character,
// U+FFFD, which is not white space, not cased and printable. Functions that return pieces of their input
// (strip, split, slice) keep such bytes as they are; functions that write characters anew (case mapping,
// repr, to_utf8) write U+FFFD in their place.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vz::support::py {

// ---- Code points ----

/// Decodes the character that starts at byte `pos` and moves `pos` past it (by one byte when ill-formed,
/// giving U+FFFD). `pos` must be below `s.size()`. For a strict check see support/utf8.hpp.
char32_t next_code_point(std::string_view s, std::size_t& pos);

/// The code points of `s`.
std::u32string to_code_points(std::string_view s);

/// Appends the UTF-8 form of `c` (U+FFFD for a surrogate or a value above U+10FFFF).
void append_utf8(std::string& out, char32_t c);

/// The UTF-8 form of a sequence of code points.
std::string to_utf8(std::u32string_view s);

/// `s` itself when it is well-formed UTF-8, else a copy with U+FFFD in place of every ill-formed byte.
std::string well_formed(std::string_view s);

/// `len(s)`: the number of code points.
std::size_t len(std::string_view s);

/// `s[start:stop]` in code points: negative indices count from the end, out-of-range ones are clamped,
/// an absent bound means the start or the end of the text.
std::string slice(std::string_view s, std::optional<std::ptrdiff_t> start,
                  std::optional<std::ptrdiff_t> stop = std::nullopt);

/// `s[:n]`: the first `n` code points (the whole text when it is shorter).
std::string truncate_chars(std::string_view s, std::size_t n);

// ---- Character classes (Python's str predicates on one character) ----

/// `c.isspace()`: ASCII \t \n \v \f \r and blank, U+001C–U+001F, U+0085, U+00A0, U+1680,
/// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isspace(char32_t c);
/// `c.isalpha()`: general category L (Lu, Ll, Lt, Lm, Lo).
bool isalpha(char32_t c);
/// `c.isdecimal()`: general category Nd.
bool isdecimal(char32_t c);
/// `c.isdigit()`: numeric type Decimal or Digit.
bool isdigit(char32_t c);
/// `c.isnumeric()`: any numeric type.
bool isnumeric(char32_t c);
/// `c.isalnum()`: isalpha or isnumeric.
bool isalnum(char32_t c);
/// `c.isprintable()`: false for categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs other than the blank.
bool isprintable(char32_t c);

// ---- Whole-text predicates (false for the empty text, as in Python) ----

/// `s.isspace()`.
bool isspace(std::string_view s);
/// `s.isalpha()`.
bool isalpha(std::string_view s);
/// `s.isdecimal()`.
bool isdecimal(std::string_view s);
/// `s.isdigit()`.
bool isdigit(std::string_view s);
/// `s.isalnum()`.
bool isalnum(std::string_view s);
/// `s.isidentifier()`: XID_Start or "_", then XID_Continue characters.
bool isidentifier(std::string_view s);

// ---- White space ----

/// `s.strip()`: white space (see isspace) removed from both ends.
std::string strip(std::string_view s);
/// `not s.strip()`: true for the empty text and for white space only.
bool is_blank(std::string_view s);
/// `s.lstrip()`.
std::string lstrip(std::string_view s);
/// `s.rstrip()`.
std::string rstrip(std::string_view s);
/// `s.strip(chars)`: every code point of `chars` removed from both ends.
std::string strip(std::string_view s, std::string_view chars);
/// `s.lstrip(chars)`.
std::string lstrip(std::string_view s, std::string_view chars);
/// `s.rstrip(chars)`.
std::string rstrip(std::string_view s, std::string_view chars);

/// `s.split(sep, maxsplit)`. Without `sep`: split at runs of white space, no empty items, the rest after
/// `maxsplit` splits keeps its trailing white space. With `sep`: split at every occurrence, empty items
/// kept. A negative `maxsplit` means no limit. Throws std::invalid_argument for an empty `sep`.
std::vector<std::string> split(std::string_view s, std::optional<std::string_view> sep = std::nullopt,
                               int maxsplit = -1);
/// `s.rsplit(sep, maxsplit)`: as split, the splits counted from the end.
std::vector<std::string> rsplit(std::string_view s, std::optional<std::string_view> sep = std::nullopt,
                                int maxsplit = -1);

/// `s.replace(old, new, count)`: every occurrence of `old` (the first `count` when count >= 0)
/// replaced by `new_text`; an empty `old` matches before every character and at the end.
std::string replace(std::string_view s, std::string_view old, std::string_view new_text, int count = -1);

/// `s.splitlines()`: the lines of `s` without their breaks; a break is \n, \r, \r\n, \v, \f,
/// U+001C–U+001E, U+0085, U+2028 or U+2029, and a final break starts no empty line.
std::vector<std::string> splitlines(std::string_view s);

// ---- Letter case (full Unicode mappings, root locale) ----

/// `s.upper()`: "ß" gives "SS".
std::string upper(std::string_view s);
/// `s.lower()`: a capital sigma at the end of a word gives "ς".
std::string lower(std::string_view s);
/// `s.title()`: a character that follows a cased character is lower-cased, every other one title-cased
/// ("they're bill's" gives "They'Re Bill'S", "run_id2x" gives "Run_Id2X").
std::string title(std::string_view s);
/// `s.capitalize()`: the first character title-cased, the rest lower-cased.
std::string capitalize(std::string_view s);

// ---- Python's display forms ----

/// Python's text of None.
inline constexpr std::string_view kNone = "None";

/// Python's text of a boolean: "True" or "False".
constexpr std::string_view bool_text(bool value) { return value ? "True" : "False"; }

/// `repr(s)`: in single quotes, or double quotes when `s` holds a single quote and no double quote;
/// backslash and the enclosing quote escaped; \t \n \r; other non-printable characters as \xNN, \uNNNN
/// or \UNNNNNNNN (lower-case hexadecimal).
std::string repr(std::string_view s);

/// `repr(list)` of a list of texts: "['a', 'b']", "[]" when empty.
std::string repr_list(std::span<const std::string> items);

}  // namespace vz::support::py

namespace vz::support {

// ---- Forms of export text placed into generated Python code ----

/// Text inside a double-quoted literal or a docstring: backslashes doubled first, then \" for a double
/// quote, \n and \r for line feed and carriage return.
std::string escaped_form(std::string_view s);
/// The escaped form inside an f-string literal: also "{" and "}" doubled.
std::string escaped_fstring_form(std::string_view s);
/// Text inside a generated comment line: every character that ends a line in SQL, Python, YAML or
/// JavaScript (line feed, carriage return, \v, \f, U+001C-U+001E, U+0085, U+2028, U+2029) becomes a blank.
std::string comment_form(std::string_view s);
/// Text that becomes a generated name: every character other than an ASCII letter, digit or "_"
/// becomes "_" (one per character, not per byte).
std::string identifier_form(std::string_view s);
/// Text inside a single-quoted shell word: every single quote becomes '\''. Inside a Python literal,
/// apply escaped_form on top.
std::string shell_quoted_form(std::string_view s);
/// `s` as one shell word: as it is when it holds only characters the shell leaves alone (letters, digits
/// and _ . / + - : , = @ %), else in single quotes (shell_quoted_form inside).
std::string shell_word(std::string_view s);

/// `s` when it has at most `max_bytes` bytes (at least 16), else its longest beginning that leaves room,
/// cut at a character boundary, then "_" and eight hexadecimal digits of a hash of the whole of `s`: a
/// name the file system holds, the same for the same text, different for texts that share a beginning.
std::string bounded_name(std::string_view s, std::size_t max_bytes = 200);

// ---- Forms of export text placed into templates and scripts of other languages ----

/// Text inside a Jinja template that the engine prints as it is: every opening mark ("{{", "{%", "{#")
/// becomes an expression that prints it ("{{ '{{' }}"), the comment's closing mark "#}" becomes
/// "#{{ '}' }}" and a "{" at the end becomes "{{ '{' }}", so the text starts no block, ends no comment
/// it stands in, and forms no mark with template code written right after it.
std::string jinja_text_form(std::string_view s);
/// `s` as a Jinja string literal in `quote` (' or "): backslashes and the quote escaped with a
/// backslash, so the text cannot end the literal.
std::string jinja_string_literal(std::string_view s, char quote = '\'');
/// `s` as a JavaScript string literal: double-quoted JSON text, every character outside printable
/// ASCII written as a \u escape (so U+2028 and U+2029 end no line either).
std::string js_string_literal(std::string_view s);
/// Text inside a Markdown paragraph, list item or table cell: every character that Markdown reads as
/// markup inside a line (\ ` * _ [ ] < > | ~ & !) gets a backslash, line feeds and carriage returns
/// become blanks.
std::string markdown_form(std::string_view s);

}  // namespace vz::support
