/*
 * Provides Python-style string operations on UTF-8 bytes, followed by helpers that rewrite text
 * for literals, comments, identifiers, Markdown, shell words and Jinja templates. The Python group
 * reads text as code points through decode_at, which turns ill-formed input into U+FFFD, and takes
 * a shorter path for ASCII in many places. Trimming and splitting compute byte offsets and copy
 * those ranges, so ill-formed bytes pass through them unchanged, while case mapping and repr build
 * new text and write U+FFFD instead. No function keeps state between calls.
 */
#include "support/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>

#include "support/ascii.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

namespace vz::support::py {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The cast matters where char is signed: bytes from 0x80 up would be negative and pass the
// comparison. Empty text counts as ASCII.
bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// next_code_point with the ASCII case inline.
inline char32_t decode_at(std::string_view s, std::size_t& pos) {
  // Reads s[pos] without a check, so callers must keep pos below s.size().
  const auto byte = static_cast<unsigned char>(s[pos]);
  if (byte < 0x80) {
    ++pos;
    return byte;
  }
  return next_code_point(s, pos);
}

// Continuation bytes have the bit form 10xxxxxx, and the mask keeps the top two bits.
bool is_continuation(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

using ascii::is_lower;
using ascii::is_upper;
using ascii::to_lower;
using ascii::to_upper;

// Byte offset where the code point that ends at `end` begins, and that code point (U+FFFD for an
// ill-formed last byte). Consistent with decoding forward from the start of the text.
std::pair<std::size_t, char32_t> previous_code_point(std::string_view s, std::size_t end) {
  // Needs end > 0, which right_end ensures by looping while end > begin.
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {end - 1, last};
  std::size_t start = end - 1;
  // A UTF-8 sequence has at most four bytes, so three steps back are enough to reach its lead
  // byte.
  for (int steps = 0; start > 0 && steps < 3 && is_continuation(s[start]); ++steps) --start;
  std::size_t pos = start;
  const char32_t c = decode_at(s, pos);
  // The forward decode must stop exactly at `end`; otherwise the last byte is no part of that
  // sequence and stands alone. For the bytes 61 80 with end 2, start moves to 0, decoding "a"
  // stops at 1, and the result is {1, U+FFFD}.
  if (pos == end) return {start, c};
  return {end - 1, kReplacement};
}

// Gives the byte offset of the first code point that `drop` rejects, or s.size() when it accepts
// them all. The offset is saved before decoding because decode_at moves pos past the character.
template <typename Pred>
std::size_t left_end(std::string_view s, Pred drop) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t here = pos;
    if (!drop(decode_at(s, pos))) return here;
  }
  return s.size();
}

// Walks backwards and never goes below `begin`, so a caller that passes left_end's result can
// subtract the two offsets without underflow.
template <typename Pred>
std::size_t right_end(std::string_view s, std::size_t begin, Pred drop) {
  std::size_t end = s.size();
  while (end > begin) {
    const auto [start, c] = previous_code_point(s, end);
    if (!drop(c)) return end;
    end = start;
  }
  return begin;
}

// A predicate true for the code points of `chars`.
auto member_of(const std::u32string& set) {
  // The predicate holds a reference to the set, so the set must be a variable that outlives it, as
  // in the strip functions below.
  return [&set](char32_t c) { return set.find(c) != std::u32string::npos; };
}

// Byte ranges of the white-space-separated words of `s`.
std::vector<std::pair<std::size_t, std::size_t>> words(std::string_view s) {
  // One pass with word_start as the state: npos means that the scan is between words. " ab c"
  // gives (1, 3) and (4, 5).
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < s.size()) {
    const std::size_t here = pos;
    const bool space = isspace(decode_at(s, pos));
    if (space && word_start != std::string_view::npos) {
      out.emplace_back(word_start, here);
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = here;
    }
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (word_start != std::string_view::npos) out.emplace_back(word_start, s.size());
  return out;
}

using CaseMapper = void (*)(const icu::StringPiece&, std::string&);

// The sink appends, so text already in `out` stays. ICU reports errors through the status, which
// becomes an exception here.
void icu_upper(const icu::StringPiece& src, std::string& out) {
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, src, sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

void icu_lower(const icu::StringPiece& src, std::string& out) {
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, src, sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

// The full title-case mapping of a single character (e.g. "ß" → "Ss").
void icu_title_char(const icu::StringPiece& src, std::string& out) {
  // The options make ICU treat the input as one unit, leave what follows the first character as it
  // is, and title-case at the very start rather than skip ahead to a letter. No break iterator is
  // needed then, hence the nullptr.
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToTitle(
      "", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT, nullptr, src,
      sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

// ASCII is mapped byte for byte and keeps its length. Other text goes to ICU in one piece, so a
// mapping can depend on neighbouring characters and change the length: upper-casing "ß" gives
// "SS".
template <typename AsciiMapper>
std::string map_case(std::string_view s, AsciiMapper ascii, CaseMapper full) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& ch : out) ch = ascii(ch);
    return out;
  }
  // Ill-formed bytes become U+FFFD before ICU sees the text.
  const std::string text = well_formed(s);
  std::string out;
  out.reserve(text.size());
  full(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), out);
  return out;
}

bool is_cased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }
bool is_case_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE);
}

// Whether the capital sigma at `i` ends a word: a cased letter before it and none after it, skipping
// case-ignorable characters on both sides.
bool is_final_sigma(const std::u32string& text, std::size_t i) {
  // With "ΑΣ" and i = 1, the letter before is cased and the forward scan reaches the end, so the
  // sigma is final; in "ΑΣΑ" the cased letter after it makes the answer false.
  std::size_t j = i;
  while (j > 0 && is_case_ignorable(text[j - 1])) --j;
  // A sigma with no cased letter before it, such as one standing alone, is not final.
  if (j == 0 || !is_cased(text[j - 1])) return false;
  j = i + 1;
  while (j < text.size() && is_case_ignorable(text[j])) ++j;
  return j == text.size() || !is_cased(text[j]);
}

// The mappers take UTF-8, so the code point is encoded first. The result may be several
// characters, which is why it is appended to a string and not returned as one code point.
void append_single(std::string& out, char32_t c, CaseMapper full) {
  std::string one;
  append_utf8(one, c);
  full(icu::StringPiece(one.data(), static_cast<int32_t>(one.size())), out);
}

// Appends the lower-case form of text[i], looking at its neighbours for the capital sigma.
void append_lower_at(std::string& out, const std::u32string& text, std::size_t i) {
  // Takes the whole decoded text because append_single hands ICU one character without context,
  // which is not enough to choose between the two small sigmas.
  const char32_t c = text[i];
  if (c < 0x80) {
    out.push_back(to_lower(static_cast<char>(c)));
  } else if (c == 0x3A3) {
    append_utf8(out, is_final_sigma(text, i) ? 0x3C2 : 0x3C3);
  } else {
    append_single(out, c, icu_lower);
  }
}

void append_title(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(to_upper(static_cast<char>(c)));
  } else {
    append_single(out, c, icu_title_char);
  }
}

// Writes exactly `digits` hex digits, highest first: 0x85 with two digits takes shifts 4 and 0 and
// gives \x85. Higher bits would be cut off, so the caller must choose a width that holds the
// value.
void append_hex(std::string& out, char prefix, char32_t c, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
}

template <typename Pred>
bool all_chars(std::string_view s, Pred pred) {
  // Empty text satisfies no predicate, as with Python's str.isspace and its relatives.
  if (s.empty()) return false;
  for (std::size_t pos = 0; pos < s.size();) {
    if (!pred(decode_at(s, pos))) return false;
  }
  return true;
}

}  // namespace

// ---- Code points ----

char32_t next_code_point(std::string_view s, std::size_t& pos) {
  // After a failed decode pos still advances, so loops that run until s.size() come to an end.
  if (const auto c = decode_utf8(s, pos)) return *c;
  ++pos;
  return kReplacement;
}

std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  // The byte count is an upper bound, since a code point uses at least one byte.
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) out.push_back(decode_at(s, pos));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form and are replaced, so the output stays
  // well-formed.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // The lead byte carries the high bits and the next byte the low six: U+00E9 gives 0xC0 | 3 =
    // C3, then 0x80 | 0x29 = A9. The longer forms below follow the same pattern.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::string well_formed(std::string_view s) {
  if (find_invalid_utf8(s) == std::string_view::npos) return std::string(s);
  std::string out;
  // U+FFFD takes three bytes, so the result can be longer than the input; the string grows by
  // itself if the 8 spare bytes run out.
  out.reserve(s.size() + 8);
  for (std::size_t pos = 0; pos < s.size();) append_utf8(out, decode_at(s, pos));
  return out;
}

// Counts code points, not bytes; ill-formed input counts as the replacement characters that it
// decodes to.
std::size_t len(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); ++count) decode_at(s, pos);
  return count;
}

std::string slice(std::string_view s, std::optional<std::ptrdiff_t> start,
                  std::optional<std::ptrdiff_t> stop) {
  const bool ascii = is_ascii(s);
  const auto n = static_cast<std::ptrdiff_t>(ascii ? s.size() : len(s));
  // Negative indexes count from the end, and results are clamped to 0..n. With n = 5, -2 becomes
  // 3, -9 becomes 0 and 9 becomes 5.
  const auto resolve = [n](std::optional<std::ptrdiff_t> index, std::ptrdiff_t absent) {
    if (!index) return absent;
    std::ptrdiff_t i = *index;
    if (i < 0) i = std::max<std::ptrdiff_t>(i + n, 0);
    return std::min(i, n);
  };
  const std::ptrdiff_t first = resolve(start, 0);
  const std::ptrdiff_t last = resolve(stop, n);
  // Covers crossed bounds too, before the difference is used as an unsigned length.
  if (last <= first) return {};
  if (ascii) return std::string(s.substr(first, last - first));
  std::size_t pos = 0;
  std::ptrdiff_t index = 0;
  // Code points vary in width, so the byte offsets are found by walking from the start. For
  // "héllo" from 1 to 3, begin is 1 and pos ends at 4, which gives "él".
  for (; index < first; ++index) decode_at(s, pos);
  const std::size_t begin = pos;
  for (; index < last; ++index) decode_at(s, pos);
  return std::string(s.substr(begin, pos - begin));
}

// The cut falls between code points, and an `n` beyond the length gives the whole text.
std::string truncate_chars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < n && pos < s.size(); ++count) decode_at(s, pos);
  return std::string(s.substr(0, pos));
}

// ---- Character classes ----

bool isspace(char32_t c) {
  // This is the same set as kSpace in the regex translator. Change both together, or strip and \s
  // will disagree on what white space is.
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isalpha(char32_t c) {
  if (c < 0x80) return is_upper(static_cast<char>(c)) || is_lower(static_cast<char>(c));
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

// The three number tests widen step by step: decimal digits here, isdigit adds forms such as "²",
// and isnumeric adds values such as "½".
bool isdecimal(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isdigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

bool isnumeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Uses the widest number test, so "½" counts as alphanumeric.
bool isalnum(char32_t c) { return isalpha(c) || isnumeric(c); }

bool isprintable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if (c > 0x10FFFF) return false;
  // Hides controls, formats, surrogates, private-use and unassigned code points, and separators. A
  // no-break space is therefore not printable, and repr escapes it.
  constexpr uint32_t kHidden = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK |
                               U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & kHidden) == 0;
}

// ---- Whole-text predicates ----

bool isspace(std::string_view s) {
  // The lambda picks the code point overload; the bare name is overloaded and could not be deduced
  // as a template argument.
  return all_chars(s, [](char32_t c) { return isspace(c); });
}
bool isalpha(std::string_view s) {
  return all_chars(s, [](char32_t c) { return isalpha(c); });
}
bool isdecimal(std::string_view s) {
  return all_chars(s, [](char32_t c) { return isdecimal(c); });
}
bool isdigit(std::string_view s) {
  return all_chars(s, [](char32_t c) { return isdigit(c); });
}
bool isalnum(std::string_view s) {
  return all_chars(s, [](char32_t c) { return isalnum(c); });
}

bool isidentifier(std::string_view s) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  const char32_t first = decode_at(s, pos);
  // The underscore is tested apart because it may continue a Unicode identifier but does not have
  // the XID_Start property. Keywords are not excluded: "class" gives true.
  if (first != '_' && !u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_XID_START)) return false;
  while (pos < s.size()) {
    if (!u_hasBinaryProperty(static_cast<UChar32>(decode_at(s, pos)), UCHAR_XID_CONTINUE)) {
      return false;
    }
  }
  return true;
}

// ---- White space ----

bool is_blank(std::string_view s) { return s.empty() || isspace(s); }

std::string strip(std::string_view s) {
  const auto drop = [](char32_t c) { return isspace(c); };
  // For text that is all white space, begin equals s.size() and right_end returns begin, so the
  // length is 0.
  const std::size_t begin = left_end(s, drop);
  return std::string(s.substr(begin, right_end(s, begin, drop) - begin));
}

std::string lstrip(std::string_view s) {
  return std::string(s.substr(left_end(s, [](char32_t c) { return isspace(c); })));
}

std::string rstrip(std::string_view s) {
  return std::string(s.substr(0, right_end(s, 0, [](char32_t c) { return isspace(c); })));
}

std::string strip(std::string_view s, std::string_view chars) {
  // `chars` is a set of code points, not a prefix or suffix: stripping "ab" from "abcba" leaves
  // "c". The set is a named local because the predicate refers to it.
  const std::u32string set = to_code_points(chars);
  const auto drop = member_of(set);
  const std::size_t begin = left_end(s, drop);
  return std::string(s.substr(begin, right_end(s, begin, drop) - begin));
}

std::string lstrip(std::string_view s, std::string_view chars) {
  const std::u32string set = to_code_points(chars);
  return std::string(s.substr(left_end(s, member_of(set))));
}

std::string rstrip(std::string_view s, std::string_view chars) {
  const std::u32string set = to_code_points(chars);
  return std::string(s.substr(0, right_end(s, 0, member_of(set))));
}

// Without a separator, runs of white space divide the text and produce no empty pieces. With one,
// each occurrence divides it, so "a,,b" at "," gives "a", "" and "b". A negative maxsplit means no
// limit.
std::vector<std::string> split(std::string_view s, std::optional<std::string_view> sep, int maxsplit) {
  std::vector<std::string> out;
  if (!sep) {
    const auto ranges = words(s);
    const std::size_t limit = maxsplit < 0 ? ranges.size() : static_cast<std::size_t>(maxsplit);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      // Once the limit is reached, the rest is kept as written, trailing white space included: " a
      // b c " with maxsplit 1 gives "a" and "b c ".
      if (i == limit) {
        out.emplace_back(s.substr(ranges[i].first));
        break;
      }
      out.emplace_back(s.substr(ranges[i].first, ranges[i].second - ranges[i].first));
    }
    return out;
  }
  if (sep->empty()) throw std::invalid_argument("empty separator");
  std::size_t pos = 0;
  for (int splits = 0; maxsplit < 0 || splits < maxsplit; ++splits) {
    const std::size_t found = s.find(*sep, pos);
    if (found == std::string_view::npos) break;
    out.emplace_back(s.substr(pos, found - pos));
    pos = found + sep->size();
  }
  // The tail is added even when empty, so empty text gives one empty piece and a final separator
  // gives an empty last piece.
  out.emplace_back(s.substr(pos));
  return out;
}

std::vector<std::string> rsplit(std::string_view s, std::optional<std::string_view> sep, int maxsplit) {
  std::vector<std::string> out;
  if (!sep) {
    const auto ranges = words(s);
    const std::size_t n = ranges.size();
    std::size_t first_whole = 0;
    // n > maxsplit keeps first_whole at 1 or more, so the index first_whole - 1 is valid. For "a b
    // c" with maxsplit 1, first_whole is 2, the head is "a b", and "c" follows.
    if (maxsplit >= 0 && n > static_cast<std::size_t>(maxsplit)) {
      first_whole = n - static_cast<std::size_t>(maxsplit);
      out.emplace_back(s.substr(0, ranges[first_whole - 1].second));
    }
    for (std::size_t i = first_whole; i < n; ++i) {
      out.emplace_back(s.substr(ranges[i].first, ranges[i].second - ranges[i].first));
    }
    return out;
  }
  if (sep->empty()) throw std::invalid_argument("empty separator");
  std::size_t end = s.size();
  // The test on `end` protects the unsigned subtraction in the rfind call from wrapping.
  for (int splits = 0; (maxsplit < 0 || splits < maxsplit) && end >= sep->size(); ++splits) {
    // rfind takes the highest allowed start, so a match must end at or before `end` and cannot
    // overlap a piece already cut off. In "a,b,c" the first search starts at 4, finds 3 and cuts
    // off "c".
    const std::size_t found = s.rfind(*sep, end - sep->size());
    if (found == std::string_view::npos) break;
    out.emplace_back(s.substr(found + sep->size(), end - found - sep->size()));
    end = found;
  }
  out.emplace_back(s.substr(0, end));
  // Pieces were collected from right to left.
  std::reverse(out.begin(), out.end());
  return out;
}

std::string replace(std::string_view s, std::string_view old, std::string_view new_text, int count) {
  std::string out;
  out.reserve(s.size());
  if (old.empty()) {
    // Python inserts the new text before every character and at the end.
    std::size_t pos = 0;
    for (int done = 0; count < 0 || done < count; ++done) {
      out += new_text;
      // Tested after the insertion, so the new text also lands at the end, and this return is what
      // stops the loop for a negative count. "ab" with "-" gives "-a-b-", but "-a-b" with count 2.
      if (pos >= s.size()) return out;
      const std::size_t start = pos;
      next_code_point(s, pos);
      out.append(s, start, pos - start);
    }
    out.append(s.substr(pos));
    return out;
  }
  std::size_t pos = 0;
  for (int done = 0; count < 0 || done < count; ++done) {
    const std::size_t at = s.find(old, pos);
    if (at == std::string_view::npos) break;
    out.append(s, pos, at - pos);
    out += new_text;
    // The search resumes after the old text, so inserted text is not searched again and matches do
    // not overlap: replacing "aa" in "aaa" happens once.
    pos = at + old.size();
  }
  out.append(s.substr(pos));
  return out;
}

namespace {
// comment_form tests for the same characters in its own condition; keep the two in step.
bool is_line_break(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
    case U'\v':
    case U'\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}
}  // namespace

std::vector<std::string> splitlines(std::string_view s) {
  std::vector<std::string> lines;
  std::size_t line_start = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(s, pos);
    if (!is_line_break(c)) continue;
    lines.emplace_back(s.substr(line_start, start - line_start));
    if (c == U'\r' && pos < s.size() && s[pos] == '\n') ++pos;  // CR LF is one break
    line_start = pos;
  }
  // A final line without a break is still added, while a break at the end adds no empty line:
  // "a\n" gives just "a", and "a\n\nb" gives "a", "" and "b".
  if (line_start < s.size()) lines.emplace_back(s.substr(line_start));
  return lines;
}

// ---- Letter case ----

std::string upper(std::string_view s) {
  return map_case(
      s, [](char ch) { return to_upper(ch); }, icu_upper);
}

std::string lower(std::string_view s) {
  return map_case(
      s, [](char ch) { return to_lower(ch); }, icu_lower);
}

std::string title(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  if (is_ascii(s)) {
    bool previous_cased = false;
    for (char ch : s) {
      out.push_back(previous_cased ? to_lower(ch) : to_upper(ch));
      // Looks at the input character, not the mapped one. Anything but a letter starts a new word,
      // so "it's" becomes "It'S".
      previous_cased = is_upper(ch) || is_lower(ch);
    }
    return out;
  }
  const std::u32string text = to_code_points(s);
  bool previous_cased = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (previous_cased) {
      append_lower_at(out, text, i);
    } else {
      append_title(out, text[i]);
    }
    // The cased property is used above ASCII, so a letter without case, such as a Chinese
    // character, does not make the next one lower-case.
    previous_cased = text[i] < 0x80 ? isalpha(text[i]) : is_cased(text[i]);
  }
  return out;
}

std::string capitalize(std::string_view s) {
  if (s.empty()) return {};
  std::string out;
  out.reserve(s.size());
  if (is_ascii(s)) {
    out.push_back(to_upper(s.front()));
    for (char ch : s.substr(1)) out.push_back(to_lower(ch));
    return out;
  }
  const std::u32string text = to_code_points(s);
  // Title case differs from upper case for some characters: "ß" at the start becomes "Ss", not
  // "SS".
  append_title(out, text.front());
  for (std::size_t i = 1; i < text.size(); ++i) append_lower_at(out, text, i);
  return out;
}

// ---- Display forms ----

std::string repr(std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  // Double quotes are chosen when the text has a single quote and no double one, so it's needs no
  // escape. With both kinds present, single quotes enclose the text and the inner ones are
  // escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = decode_at(s, pos);
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (isprintable(c)) {
      // Tested before the hex ranges, so "é" stays as it is while U+00A0 becomes \xa0. Ill-formed
      // input arrives here as U+FFFD, which is printable.
      append_utf8(out, c);
    } else if (c <= 0xFF) {
      append_hex(out, 'x', c, 2);
    } else if (c <= 0xFFFF) {
      append_hex(out, 'u', c, 4);
    } else {
      append_hex(out, 'U', c, 8);
    }
  }
  out.push_back(quote);
  return out;
}

std::string repr_list(std::span<const std::string> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += repr(items[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace vz::support::py

namespace vz::support {

namespace {

// Escapes for a literal in double quotes, so single quotes are left alone. Working on bytes is
// enough: the special characters are ASCII and cannot occur inside a multi-byte UTF-8 sequence.
std::string escape_for_literal(std::string_view s, bool f_string) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char ch : s) {
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '{':
      case '}':
        // Braces are doubled for an f-string, where a single one would open or close a field: {x}
        // becomes {{x}}.
        if (f_string) out.push_back(ch);
        out.push_back(ch);
        break;
      default:
        out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

std::string escaped_form(std::string_view s) { return escape_for_literal(s, false); }

std::string escaped_fstring_form(std::string_view s) { return escape_for_literal(s, true); }

// Keeps the text on one line, so that it cannot run out of a line comment. Breaks are replaced one
// for one, so CR LF becomes two spaces; other bytes are copied as they are.
std::string comment_form(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t c = py::decode_at(s, pos);
    const bool breaks = c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E) ||
                        c == 0x85 || c == 0x2028 || c == 0x2029;
    if (breaks)
      out.push_back(' ');
    else
      out.append(s, start, pos - start);
  }
  return out;
}

std::string identifier_form(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = py::decode_at(s, pos);
    // The ASCII test limits isalnum to ASCII letters and digits. One underscore replaces a whole
    // code point, so "é-a" becomes "__a", and different inputs may give the same name.
    const bool keep = c < 0x80 && (py::isalnum(c) || c == '_');
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

std::string markdown_form(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char ch : s) {
    if (ch == '\n' || ch == '\r') {
      out.push_back(' ');
      continue;
    }
    // A backslash makes Markdown show these characters literally; line ends were already turned
    // into spaces above.
    if (std::string_view("\\`*_[]<>|~&!").find(ch) != std::string_view::npos) out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

std::string shell_quoted_form(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char ch : s) {
    if (ch == '\'') {
      // Closes the quoted string, adds an escaped quote and opens the string again. The caller
      // must supply the outer single quotes, as shell_word does.
      out += "'\\''";
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string bounded_name(std::string_view s, std::size_t max_bytes) {
  // The floor leaves room for the suffix, so a limit below 16 behaves as 16 and the result can
  // exceed what was asked for.
  max_bytes = std::max<std::size_t>(max_bytes, 16);
  if (s.size() <= max_bytes) return std::string(s);
  std::uint32_t hash = 2166136261u;  // FNV-1a
  // The hash covers the whole text, including the part cut off, so long names with the same
  // beginning normally stay distinct. It depends on the bytes alone, so equal input gives equal
  // names.
  for (const char c : s) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // Nine bytes are set aside for "_" and eight hex digits: a limit of 16 keeps up to 7 bytes of
  // text. s[keep] exists because the text is longer than the limit.
  std::size_t keep = max_bytes - 9;
  while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(s.substr(0, keep));
  out += '_';
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 0xF];
  return out;
}

std::string shell_word(std::string_view s) {
  // Empty text must be quoted, or the word would vanish from the command line.
  const bool plain = !s.empty() && s.find_first_not_of(
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789_./+-:,=@%") == std::string_view::npos;
  return plain ? std::string(s) : "'" + shell_quoted_form(s) + "'";
}

std::string jinja_text_form(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // The next '{' and the next '#' at or after `i` (the size when there is none), each found again only
  // once it is passed.
  const auto next_of = [s](char c, std::size_t from) {
    const void* found = from < s.size() ? std::memchr(s.data() + from, c, s.size() - from) : nullptr;
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - s.data()) : s.size();
  };
  // Remembering both positions keeps the scan linear; searching afresh at each stop would reread
  // the rest of a text that has many "{" and no "#".
  std::size_t brace = next_of('{', 0);
  std::size_t hash = next_of('#', 0);
  std::size_t i = 0;
  while (i < s.size()) {
    // The run up to the next character that may open or close a template block is copied as it is.
    if (brace < i) brace = next_of('{', i);
    if (hash < i) hash = next_of('#', i);
    // Both positions are at or after `i` here, and s.size() stands for "none", so the minimum is
    // the end of the plain run.
    const std::size_t special = std::min(brace, hash);
    out.append(s, i, special - i);
    i = special;
    if (i == s.size()) break;
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c == '{' && (next == '{' || next == '%' || next == '#')) {
      // Writes the opener as a Jinja expression that prints it: {% becomes {{ '{%' }}. Both
      // characters are consumed, so a third brace is judged by what follows it.
      out += "{{ '{";
      out += next;
      out += "' }}";
      i += 2;
    } else if (c == '{' && i + 1 == s.size()) {
      // A brace at the very end could form an opener with whatever the template puts after this
      // text, so it is escaped too.
      out += "{{ '{' }}";
      ++i;
    } else if (c == '#' && next == '}') {
      out += "#{{ '}' }}";
      i += 2;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string jinja_string_literal(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  for (const char c : s) {
    // The backslash is escaped along with the quote; otherwise one at the end of the text would
    // escape the closing quote.
    if (c == '\\' || c == quote) out.push_back('\\');
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

std::string js_string_literal(std::string_view s) {
  // A JSON string also serves as a JavaScript literal and brings its own double quotes. The text
  // is made well-formed first because JSON strings must hold valid UTF-8.
  return dumps(nlohmann::ordered_json(py::well_formed(s)), {.indent = std::nullopt, .ensure_ascii = true});
}

}  // namespace vz::support
