// Text written into the attribute values of export fixtures.
#pragma once

#include <string>
#include <string_view>

namespace vz::test {

/// `value` as the text of a double-quoted XML attribute: markup characters and the quote as entities,
/// a line feed as a character reference (a raw one would be read as a blank).
inline std::string xml_attribute_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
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
      case '\n':
        out += "&#10;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vz::test
