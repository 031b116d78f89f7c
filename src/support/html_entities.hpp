// HTML character references: decoding with the rules of Python's html.unescape, and escaping of text
// for HTML.
#pragma once

#include <string>
#include <string_view>

namespace vz::support {

/// Decodes the named (HTML5 table, legacy names without ";" included), decimal and hexadecimal
/// character references of UTF-8 `text` in one pass, as Python's html.unescape does: numeric
/// references in 0x80..0x9F take their Windows-1252 meaning, NUL, surrogates and values beyond
/// U+10FFFF become U+FFFD, other control characters and non-characters are dropped, and an
/// unknown name stays as written. Text without "&" comes back unchanged.
std::string html_unescape(std::string_view text);

/// `text` safe to place in HTML content or a quoted attribute value, as Python's html.escape does:
/// "&" as &amp; (first), "<" as &lt;, ">" as &gt;, '"' as &quot; and "'" as &#x27;; nothing else
/// changes. The one escaping of text for HTML.
std::string html_escape(std::string_view text);

}  // namespace vz::support
