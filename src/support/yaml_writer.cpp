#include "support/yaml_writer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "support/ascii.hpp"
#include "support/numbers.hpp"
#include "support/utf8.hpp"

namespace vz::support {
namespace {

using Json = nlohmann::ordered_json;

// Readers refuse implicit keys longer than this many characters; longer keys are written in the
// explicit "? key" form.
constexpr std::size_t kMaxImplicitKey = 1024;

// Plain words that YAML 1.1 or 1.2 readers take for booleans, null, special floats or merge keys.
bool reserved_word(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",    "n", "yes",  "no",    "true",  "false", "on", "off",
                                                "null", "~", ".inf", "+.inf", "-.inf", ".nan",  "<<", "="};
  if (s.size() > 5) return false;
  return std::find(std::begin(kWords), std::end(kWords), ascii::lower(s)) != std::end(kWords);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Texts that a reader could resolve to a number or a date: integers in any base, floats with or
// without a point, sexagesimal 1:20, digit groups 1_000, and anything starting like a date.
bool looks_numeric(std::string_view s) {
  if (s.size() >= 5 && std::all_of(s.begin(), s.begin() + 4, is_digit) && s[4] == '-') return true;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  const bool starts_numeric =
      !body.empty() && (is_digit(body[0]) || (body[0] == '.' && body.size() > 1 && is_digit(body[1])));
  if (!starts_numeric) return false;
  return body.find_first_not_of("0123456789abcdefABCDEFxXoObB_.:+-") == std::string_view::npos;
}

// Characters that a plain scalar cannot hold: controls, DEL, C1 controls, YAML 1.1 line breaks
// (U+0085, U+2028, U+2029), the byte-order mark and the non-characters U+FFFE/U+FFFF.
bool needs_escape(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

bool can_be_plain(std::string_view s) {
  if (s.empty() || reserved_word(s) || looks_numeric(s)) return false;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(s.front()) != std::string_view::npos) return false;
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  if (s.starts_with("...")) return false;  // a document end marker at the start of a line
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto cp = decode_utf8(s, pos);
    if (!cp)
      throw std::invalid_argument("YAML: text is not well-formed UTF-8 at byte " + std::to_string(pos));
    if (needs_escape(*cp)) return false;
  }
  return true;
}

void append_double_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const auto cp = decode_utf8(s, pos);
    if (!cp)
      throw std::invalid_argument("YAML: text is not well-formed UTF-8 at byte " + std::to_string(pos));
    switch (*cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (!needs_escape(*cp)) {
          out.append(s, start, pos - start);
        } else if (*cp <= 0xFF) {
          out += "\\x";
          out += kHex[*cp >> 4];
          out += kHex[*cp & 0xF];
        } else {
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(*cp >> shift) & 0xF];
        }
    }
  }
  out += '"';
}

// Floats as YAML 1.1 reads them: a point in the mantissa ("1.0e+16"), .nan and .inf.
std::string float_text(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
  std::string text = float_repr(d);
  if (text.find('.') == std::string::npos) text.insert(text.find('e'), ".0");
  return text;
}

class Emitter {
 public:
  explicit Emitter(std::string& out) : out_(out) {}

  void document(const Json& doc) {
    if (doc.is_object() && !doc.empty()) {
      map(doc, 0, false);
    } else if (doc.is_array() && !doc.empty()) {
      sequence(doc, 0, false);
    } else {
      scalar(doc);
      out_ += '\n';
    }
  }

 private:
  static bool is_block(const Json& v) { return v.is_structured() && !v.empty(); }

  void pad(std::size_t indent) { out_.append(indent, ' '); }

  // Entries of a non-empty map at `indent`; the first one continues a "- " line when `inline_first`.
  void map(const Json& m, std::size_t indent, bool inline_first) {
    bool first = true;
    for (const auto& [key, value] : m.items()) {
      if (!(first && inline_first)) pad(indent);
      first = false;
      std::string key_text;
      scalar_text(key_text, key);
      if (key_text.size() > kMaxImplicitKey) {
        out_ += "? ";
        out_ += key_text;
        out_ += '\n';
        pad(indent);
      } else {
        out_ += key_text;
      }
      out_ += ':';
      value_after_key(value, indent);
    }
  }

  void value_after_key(const Json& value, std::size_t indent) {
    if (!is_block(value)) {
      out_ += ' ';
      scalar(value);
      out_ += '\n';
    } else if (value.is_object()) {
      out_ += '\n';
      map(value, indent + 2, false);
    } else {
      out_ += '\n';
      sequence(value, indent, false);
    }
  }

  // Items of a non-empty list at `indent`; the first one continues a "- " line when `inline_first`.
  void sequence(const Json& list, std::size_t indent, bool inline_first) {
    bool first = true;
    for (const auto& item : list) {
      if (!(first && inline_first)) pad(indent);
      first = false;
      out_ += "- ";
      if (item.is_object() && !item.empty()) {
        map(item, indent + 2, true);
      } else if (item.is_array() && !item.empty()) {
        sequence(item, indent + 2, true);
      } else {
        scalar(item);
        out_ += '\n';
      }
    }
  }

  void scalar(const Json& v) {
    switch (v.type()) {
      case Json::value_t::null:
        out_ += "null";
        break;
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        out_ += std::to_string(v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        out_ += std::to_string(v.get<std::uint64_t>());
        break;
      case Json::value_t::number_float:
        out_ += float_text(v.get<double>());
        break;
      case Json::value_t::string:
        scalar_text(out_, v.get_ref<const std::string&>());
        break;
      case Json::value_t::array:
        out_ += "[]";
        break;
      case Json::value_t::object:
        out_ += "{}";
        break;
      case Json::value_t::binary:
      case Json::value_t::discarded:
        throw std::invalid_argument("YAML: a binary or discarded value has no YAML text");
    }
  }

  static void scalar_text(std::string& out, std::string_view s) {
    if (can_be_plain(s)) {
      out += s;
    } else {
      append_double_quoted(out, s);
    }
  }

  std::string& out_;
};

}  // namespace

std::string to_yaml(const nlohmann::ordered_json& document) {
  std::string out;
  out.reserve(256);
  Emitter(out).document(document);
  return out;
}

std::string yaml_scalar(std::string_view text) {
  if (can_be_plain(text)) return std::string(text);
  return yaml_double_quoted(text);
}

std::string yaml_double_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_double_quoted(out, text);
  return out;
}

}  // namespace vz::support
