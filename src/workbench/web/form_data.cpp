/*
 * Decodes form fields and encodes text for URLs. Parsing cuts the raw text at its separators first
 * and decodes each name and value afterwards, so an encoded "&" or "=" stays inside its field.
 * Lookup walks the fields in sending order.
 */
#include "workbench/web/form_data.hpp"

namespace vz::workbench::web {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a "+"; it stays one, because decoded bytes are not read
      // again.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

FormData FormData::parse(std::string_view text) {
  FormData form;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first "=" splits: "a=b=c" gives "a" and "b=c". Without one, substr(0, npos) takes
    // the whole piece as the name.
    const std::size_t eq = piece.find('=');
    form.fields_.emplace_back(decode(piece.substr(0, eq)),
                              eq == std::string_view::npos ? std::string{} : decode(piece.substr(eq + 1)));
  }
  return form;
}

std::optional<std::string> FormData::first(std::string_view name) const {
  for (const auto& [field, value] : fields_)
    if (field == name) return value;
  return std::nullopt;
}

std::string url_quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that a byte from 0x80 up still shifts to a table index of 0 to 15.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace vz::workbench::web
