// Decoding of UTF-8 text one code point at a time, with strict well-formedness checks.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vz::support {

/// Decodes the code point that starts at byte `pos` and moves `pos` past it. An ill-formed
/// sequence (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short)
/// gives no value and leaves `pos` unchanged.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

/// The byte offset of the first ill-formed sequence in `text`, or std::string_view::npos.
std::size_t find_invalid_utf8(std::string_view text);

/// The number of code points in the first `bytes` bytes of well-formed `text`.
std::size_t count_code_points(std::string_view text, std::size_t bytes);

}  // namespace vz::support
