// Decoding of HTML character references, with the rules of Python's html.unescape.
#include "support/html_entities.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "support/html_entities_table.hpp"

namespace vz::support {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kMaxNameChars = 32;
constexpr std::uint64_t kBeyondUnicode = 0x110000;

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 meaning of the C1 range; the five bytes it leaves undefined keep their code point.
constexpr std::array<char32_t, 32> kWindows1252C1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Control characters and non-characters that a numeric reference may not produce: dropped.
bool is_dropped_code_point(std::uint64_t cp) {
  if ((cp >= 0x1 && cp <= 0x8) || cp == 0xB || (cp >= 0xE && cp <= 0x1F) || (cp >= 0x7F && cp <= 0x9F)) {
    return true;
  }
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;
  return (cp & 0xFFFE) == 0xFFFE;  // U+xFFFE and U+xFFFF of every plane
}

void append_numeric_reference(std::string& out, std::uint64_t cp) {
  if (cp == 0x0) {
    append_utf8(out, kReplacement);
  } else if (cp == 0xD) {
    out += '\r';
  } else if (cp >= 0x80 && cp <= 0x9F) {
    append_utf8(out, kWindows1252C1[cp - 0x80]);
  } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp >= kBeyondUnicode) {
    append_utf8(out, kReplacement);
  } else if (!is_dropped_code_point(cp)) {
    append_utf8(out, static_cast<char32_t>(cp));
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters that end the name of a named reference.
bool ends_name(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';';
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

const detail::NamedReference* find_named(std::string_view name) {
  const auto table = detail::named_references();
  const auto it = std::lower_bound(
      table.begin(), table.end(), name,
      [](const detail::NamedReference& ref, std::string_view key) { return ref.name < key; });
  return (it != table.end() && it->name == name) ? &*it : nullptr;
}

// Decodes the numeric reference whose "#" stands at `pos`; returns the index after it, or `pos`
// when no reference starts there.
std::size_t decode_numeric(std::string_view text, std::size_t pos, std::string& out) {
  std::size_t i = pos + 1;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digits_start = i;
  std::uint64_t value = 0;
  while (i < text.size() && (hex ? hex_value(text[i]) >= 0 : is_digit(text[i]))) {
    const std::uint64_t digit = hex ? static_cast<std::uint64_t>(hex_value(text[i])) : text[i] - '0';
    value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + digit, kBeyondUnicode);
    ++i;
  }
  if (i == digits_start) return pos;
  if (i < text.size() && text[i] == ';') ++i;
  append_numeric_reference(out, value);
  return i;
}

// Decodes the named reference whose name starts at `pos`; returns the index after what it consumed,
// or `pos` when no name starts there.
std::size_t decode_named(std::string_view text, std::size_t pos, std::string& out) {
  std::size_t i = pos;
  std::size_t chars = 0;
  while (i < text.size() && !ends_name(text[i])) {
    if (!is_continuation_byte(text[i]) && ++chars > kMaxNameChars) break;
    ++i;
  }
  if (i == pos) return pos;
  if (i < text.size() && text[i] == ';') ++i;
  const std::string_view run = text.substr(pos, i - pos);
  if (const auto* ref = find_named(run)) {
    out += ref->value;
    return i;
  }
  // The longest proper prefix (two characters or more) that is a name of the table.
  for (std::size_t len = run.size() - 1; len >= 2; --len) {
    if (const auto* ref = find_named(run.substr(0, len))) {
      out += ref->value;
      out += run.substr(len);
      return i;
    }
  }
  out += '&';
  out += run;
  return i;
}

}  // namespace

std::string html_unescape(std::string_view text) {
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (amp != std::string_view::npos) {
    out.append(text, copied, amp - copied);
    const std::size_t start = amp + 1;
    std::size_t next = start;
    if (start < text.size()) {
      next = text[start] == '#' ? decode_numeric(text, start, out) : decode_named(text, start, out);
    }
    if (next == start) {
      out += '&';  // not a reference: the ampersand stays
    }
    copied = next;
    amp = text.find('&', next);
  }
  out.append(text, copied);
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vz::support
