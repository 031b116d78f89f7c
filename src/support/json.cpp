/*
 * Writes nlohmann JSON values as text laid out like Python's json module, and reads such text
 * back. Output goes through Writer, which appends to a caller's string; dumps runs it over one
 * whole value, while JsonStreamWriter makes one for each piece and keeps the nesting state between
 * pieces itself. Input goes through parse_json, which checks the encoding, swaps the non-finite
 * words for ordinary numbers, lets nlohmann parse, and restores the real values in a callback.
 * That restoring works only while the list of number tokens and nlohmann's number events stay in
 * step.
 */
#include "support/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "support/ascii.hpp"
#include "support/numbers.hpp"
#include "support/utf8.hpp"

namespace vz::support {
namespace {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------
// Writing

// Per byte, whether a string writes it as it is: printable ASCII except '"' and '\'; without
// ensure_ascii also DEL (multi-byte sequences still pass the decoder, to reject ill-formed UTF-8).
constexpr std::array<bool, 256> plain_bytes(bool ensure_ascii) {
  // Value-initialised to false, so control characters and bytes from 0x80 on, which the loop
  // doesn't reach, are never copied as plain.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && (c != 0x7F || !ensure_ascii);
  return plain;
}
constexpr std::array<bool, 256> kPlainAscii = plain_bytes(true);
constexpr std::array<bool, 256> kPlainUtf8 = plain_bytes(false);

// Nesting depth is passed as an argument rather than stored, so a Writer holds no state between
// calls and can be made afresh for a single token. It keeps a reference to the output string,
// which must outlive it.
class Writer {
 public:
  // An absent indent means one line, whereas 0 still breaks lines; pretty_ records that
  // difference, since indent_ is 0 in both cases. Negative indents are clamped to 0.
  Writer(const JsonFormat& format, std::string& out)
      : out_(out),
        pretty_(format.indent.has_value()),
        indent_(format.indent ? static_cast<std::size_t>(std::max(*format.indent, 0)) : 0),
        ensure_ascii_(format.ensure_ascii),
        plain_(ensure_ascii_ ? &kPlainAscii : &kPlainUtf8) {}

  // The depth is that of the value itself: its items go one level deeper, and its closing bracket
  // returns to this level.
  void value(const Json& v, std::size_t depth) {
    switch (v.type()) {
      case Json::value_t::null:
        out_ += "null";
        break;
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        integer(v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        integer(v.get<std::uint64_t>());
        break;
      case Json::value_t::number_float:
        floating(v.get<double>());
        break;
      case Json::value_t::string:
        string(v.get_ref<const std::string&>());
        break;
      case Json::value_t::array:
        array(v, depth);
        break;
      case Json::value_t::object:
        object(v, depth);
        break;
      case Json::value_t::binary:
      case Json::value_t::discarded:
        throw std::invalid_argument("JSON: a binary or discarded value has no JSON text");
    }
  }

 private:
  template <typename Int>
  void integer(Int n) {
    // The longest 64-bit integers take 20 characters, sign included, so the conversion can't run
    // out of room. No terminator is written; result.ptr marks the end.
    std::array<char, 24> buf{};
    auto result = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    out_.append(buf.data(), result.ptr);
  }

  void floating(double d) {
    if (std::isnan(d)) {
      out_ += "NaN";
    } else if (std::isinf(d)) {
      out_ += d < 0 ? "-Infinity" : "Infinity";
    } else {
      out_ += float_repr(d);
    }
  }

 public:
  // Before each item: the separator after the previous one, then the item's own line.
  void item_start(bool first, std::size_t depth) {
    // With line breaks the comma has no space after it, because the newline follows at once and a
    // space would trail on the line.
    if (!first) out_ += pretty_ ? "," : ", ";
    if (pretty_) line(depth);
  }

  void line(std::size_t depth) {
    out_ += '\n';
    out_.append(indent_ * depth, ' ');
  }

 private:
  // Whether the eight bytes at `p` are all plain: none below 0x20 or from 0x80 on, no '"' or '\\', and
  // with ensure_ascii no DEL (the test for a zero byte tells whether some byte is zero, exactly).
  bool plain_word(const char* p) const {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    // Subtracting one from a zero byte borrows and sets its high bit, and ~v discards bytes whose
    // high bit was already set. A borrow can mark a neighbouring byte wrongly, but only when a
    // real zero byte lies below it, so the yes-or-no answer holds.
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    std::uint64_t bad = w & kHighs;
    // Same borrow trick for bytes below 0x20: 0x1F - 0x20 gives 0xFF and is flagged, while a space
    // gives 0x00 and is not.
    bad |= (w - kOnes * 0x20) & ~w & kHighs;
    // XOR turns each byte equal to the wanted character into zero, which reduces the comparison to
    // the zero-byte test.
    bad |= has_zero(w ^ (kOnes * '"'));
    bad |= has_zero(w ^ (kOnes * '\\'));
    if (ensure_ascii_) bad |= has_zero(w ^ (kOnes * 0x7F));
    return bad == 0;
  }

  void array(const Json& v, std::size_t depth) {
    // Returning early keeps an empty array as "[]" even with indentation, where the code below
    // would put a line break between the brackets.
    if (v.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& item : v) {
      item_start(first, depth + 1);
      first = false;
      value(item, depth + 1);
    }
    if (pretty_) line(depth);
    out_ += ']';
  }

  void object(const Json& v, std::size_t depth) {
    if (v.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, item] : v.get_ref<const Json::object_t&>()) {
      item_start(first, depth + 1);
      first = false;
      string(key);
      out_ += ": ";
      value(item, depth + 1);
    }
    if (pretty_) line(depth);
    out_ += '}';
  }

 public:
  // Alternates between copying a run of plain bytes and handling the one character that stopped
  // it. On ill-formed UTF-8 it throws, and what was already appended, the opening quote included,
  // stays in out_.
  void string(std::string_view s) {
    out_ += '"';
    std::size_t pos = 0;
    while (pos < s.size()) {
      // Copy the run of characters that need no escape in one go.
      const std::size_t start = pos;
      // Eight bytes at a time while a full word remains, so the load never reads past the end. The
      // byte loop after it finishes the tail, or finds the exact byte that made a word fail.
      while (pos + sizeof(std::uint64_t) <= s.size() && plain_word(s.data() + pos))
        pos += sizeof(std::uint64_t);
      while (pos < s.size() && (*plain_)[static_cast<unsigned char>(s[pos])]) ++pos;
      out_.append(s, start, pos - start);
      if (pos == s.size()) break;

      const auto c = static_cast<unsigned char>(s[pos]);
      if (c < 0x80) {
        escape_ascii(c);
        ++pos;
        continue;
      }
      const std::size_t sequence_start = pos;
      // Decoding moves pos past the sequence, which gives the byte range to copy when ensure_ascii
      // is off.
      const auto cp = decode_utf8(s, pos);
      if (!cp)
        throw std::invalid_argument("JSON: text is not well-formed UTF-8 at byte " + std::to_string(pos));
      if (ensure_ascii_) {
        unicode_escape(*cp);
      } else {
        out_.append(s, sequence_start, pos - sequence_start);
      }
    }
    out_ += '"';
  }

 private:
  void escape_ascii(unsigned char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        unicode_escape(c);
    }
  }

  void unicode_escape(char32_t cp) {
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      hex4(0xD800 + (cp >> 10));
      hex4(0xDC00 + (cp & 0x3FF));
    } else {
      hex4(cp);
    }
  }

  void hex4(char32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out_ += kHex[(unit >> shift) & 0xF];
  }

  std::string& out_;
  bool pretty_;
  std::size_t indent_;
  bool ensure_ascii_;
  // Chosen from ensure_ascii_ in the constructor, so it has to stay declared after that member:
  // members are initialised in declaration order.
  const std::array<bool, 256>* plain_;
};

// ---------------------------------------------------------------------------------------------
// Reading

// The bare words Python accepts for non-finite floats. nlohmann rejects them, so they are
// replaced by number literals of the same length (error positions stay right) and the parse
// callback puts the real values back, by their place among the document's numbers.
enum class NumberKind : unsigned char { Literal, NaN, PositiveInfinity, NegativeInfinity };

struct SpecialWord {
  std::string_view word;
  std::string_view stand_in;
  NumberKind kind;
};

// Each replacement is as long as its word and has a decimal point, so it is a valid JSON float.
constexpr std::array<SpecialWord, 3> kSpecialWords{{
    {"-Infinity", "0.0000000", NumberKind::NegativeInfinity},
    {"Infinity", "0.000000", NumberKind::PositiveInfinity},
    {"NaN", "0.0", NumberKind::NaN},
}};

// Serves both to find where a special word is bounded and to consume a number whole: "-1.5e+3" is
// one token because signs and points count as word characters.
bool word_char(char c) { return ascii::is_identifier_char(c) || c == '.' || c == '+' || c == '-'; }

struct Prepared {
  std::string text;                 // the input with the special words replaced; empty when none
  std::vector<NumberKind> numbers;  // every number token outside strings, in document order
};

// Scans the original text while editing a copy. Since replacements keep the length, the same index
// is valid in both.
Prepared replace_special_words(std::string_view text) {
  Prepared out;
  bool replaced = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Words and digits inside strings must be neither replaced nor counted. An escaped quote
    // doesn't end the string, and an unterminated string merely carries i past the end, which
    // stops the outer loop.
    if (c == '"') {  // skip a string with its escapes
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    const bool left_ok = i == 0 || !word_char(text[i - 1]);
    const SpecialWord* special = nullptr;
    if (left_ok) {
      for (const auto& w : kSpecialWords) {
        const std::size_t end = i + w.word.size();
        if (text.substr(i, w.word.size()) == w.word && (end == text.size() || !word_char(text[end]))) {
          // A word in a key's place stays as it is, for the reader to reject it as written.
          const auto next = text.find_first_not_of(" \t\r\n", end);
          // In {NaN: 1} the word is followed by a colon and is left alone; in [NaN] it is
          // replaced.
          if (next == std::string_view::npos || text[next] != ':') special = &w;
          break;
        }
      }
    }
    if (special) {
      // The copy is made at the first replacement, so ordinary documents cost only the scan.
      if (!replaced) out.text.assign(text);
      replaced = true;
      out.text.replace(i, special->word.size(), special->stand_in);
      out.numbers.push_back(special->kind);
      i += special->word.size();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // Ordinary numbers are listed too, to keep later entries in place: [1, NaN] gives Literal,
      // NaN.
      out.numbers.push_back(NumberKind::Literal);
      while (i < text.size() && word_char(text[i])) ++i;
    } else {
      ++i;
    }
  }
  // An empty list is how parse_json learns that nothing was replaced, so entries for ordinary
  // numbers alone are discarded.
  if (!replaced) out.numbers.clear();
  return out;
}

double special_value(NumberKind kind) {
  switch (kind) {
    case NumberKind::NaN:
      return std::numeric_limits<double>::quiet_NaN();
    case NumberKind::PositiveInfinity:
      return std::numeric_limits<double>::infinity();
    case NumberKind::NegativeInfinity:
      return -std::numeric_limits<double>::infinity();
    case NumberKind::Literal:
      break;
  }
  return 0.0;
}

// "<what>: line L column C (char N)" with columns and char offsets counted in code points.
std::string position_text(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const auto last_break = before.rfind('\n');
  const std::size_t column_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const std::size_t column = count_code_points(before.substr(column_start), before.size() - column_start) + 1;
  return "line " + std::to_string(line) + " column " + std::to_string(column) + " (char " +
         std::to_string(count_code_points(before, before.size())) + ")";
}

// nlohmann's message without its "[json.exception...] parse error at line L, column C: " prefix.
std::string reader_message(const nlohmann::json::exception& e) {
  std::string_view message = e.what();
  if (const auto close = message.find("] "); close != std::string_view::npos)
    message.remove_prefix(close + 2);
  if (message.starts_with("parse error")) {
    if (const auto colon = message.find(": "); colon != std::string_view::npos)
      message.remove_prefix(colon + 2);
  }
  return std::string(message);
}

}  // namespace

// A value after a key needs no separator, since key() already wrote it and counted the member; the
// flag is used up here. A top-level value has no open container and gets none either.
void JsonStreamWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  Writer(format_, out_).item_start(counts_.back()++ == 0, depth_ + counts_.size());
}

void JsonStreamWriter::begin_object() {
  // The new container must be counted as an item of its parent before its own counter is pushed;
  // otherwise the separator would be judged by the wrong counter.
  before_value();
  out_ += '{';
  counts_.push_back(0);
}

void JsonStreamWriter::begin_array() {
  before_value();
  out_ += '[';
  counts_.push_back(0);
}

// An object must be open, because counts_.back() is read without a check.
void JsonStreamWriter::key(std::string_view key) {
  Writer writer(format_, out_);
  writer.item_start(counts_.back()++ == 0, depth_ + counts_.size());
  writer.string(key);
  out_ += ": ";
  after_key_ = true;
}

void JsonStreamWriter::value(const nlohmann::ordered_json& value) {
  before_value();
  Writer(format_, out_).value(value, depth_ + counts_.size());
}

void JsonStreamWriter::string(std::string_view text) {
  before_value();
  Writer(format_, out_).string(text);
}

// The text is appended unparsed; only the separator and line before it come from this writer.
void JsonStreamWriter::raw(std::string_view text) {
  before_value();
  out_ += text;
}

// The counter is popped before the line is written, so the bracket is indented at the parent's
// level. An empty container gets no line break, matching dumps.
void JsonStreamWriter::close(char bracket) {
  const bool empty = counts_.back() == 0;
  counts_.pop_back();
  if (!empty && format_.indent) Writer(format_, out_).line(depth_ + counts_.size());
  out_ += bracket;
}

void JsonStreamWriter::end_object() { close('}'); }

void JsonStreamWriter::end_array() { close(']'); }

std::string dumps(const nlohmann::ordered_json& value, const JsonFormat& format) {
  std::string out;
  out.reserve(256);
  Writer(format, out).value(value, 0);
  return out;
}

// The base class is initialised first, so the message is built from both strings before they are
// moved into the members.
JsonParseError::JsonParseError(std::string source, std::string description)
    : std::runtime_error(source + ": " + description),
      source_(std::move(source)),
      description_(std::move(description)) {}

nlohmann::ordered_json parse_json(std::string_view text, std::string_view source_name) {
  const std::string source(source_name);
  // Tested before the encoding, as a byte-order mark is itself well-formed UTF-8 and would pass
  // that check.
  if (text.starts_with("\xEF\xBB\xBF"))
    throw JsonParseError(source, "Unexpected UTF-8 BOM: " + position_text(text, 0));
  if (const auto bad = find_invalid_utf8(text); bad != std::string_view::npos) {
    throw JsonEncodingError(source + ": not valid UTF-8 (byte " + std::to_string(bad) + ")");
  }

  Prepared prepared = replace_special_words(text);
  const std::string_view input = prepared.numbers.empty() ? text : std::string_view(prepared.text);
  try {
    // Without special words the parser runs with no callback, sparing a call per value.
    if (prepared.numbers.empty()) return Json::parse(input);
    std::size_t next_number = 0;
    return Json::parse(input, [&](int, Json::parse_event_t event, Json& parsed) {
      // Object keys arrive as a different event and strings aren't numbers, so the index advances
      // once per number token, in the order the scan recorded them.
      if (event == Json::parse_event_t::value && parsed.is_number() &&
          next_number < prepared.numbers.size()) {
        const NumberKind kind = prepared.numbers[next_number++];
        if (kind != NumberKind::Literal) parsed = special_value(kind);
      }
      return true;
    });
  } catch (const nlohmann::json::parse_error& e) {
    // `byte` counts the characters read, the faulty one included.
    const std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
    // Positions can be counted in the edited input because its length and line breaks match the
    // original's.
    throw JsonParseError(source, reader_message(e) + ": " + position_text(input, offset));
  } catch (const nlohmann::json::exception& e) {
    // Other nlohmann errors, such as a number out of range, carry no byte offset, so the
    // description has no position.
    throw JsonParseError(source, reader_message(e));
  }
}

bool py_truthy(const nlohmann::ordered_json& value) {
  using Value = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Value::null:
      return false;
    case Value::boolean:
      return value.get<bool>();
    case Value::number_integer:
      return value.get<std::int64_t>() != 0;
    case Value::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Value::number_float:
      // NaN compares unequal to 0.0 and so is true, as in Python; -0.0 is false.
      return value.get<double>() != 0.0;
    case Value::string:
      return !value.get_ref<const std::string&>().empty();
    case Value::array:
    case Value::object:
      return !value.empty();
    default:
      return true;
  }
}

ObjectBuilder::ObjectBuilder(std::size_t room) : object_(object_with_room(room)) { places_.reserve(room); }

// The recorded places index into the object being handed over, so they are cleared with it. The
// replacement is an empty object rather than null, because set() needs an object to append to.
nlohmann::ordered_json ObjectBuilder::take() {
  places_.clear();
  return std::exchange(object_, nlohmann::ordered_json::object());
}

}  // namespace vz::support
