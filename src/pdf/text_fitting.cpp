// Fitting text into a width by its measured size: wrapping, cutting long words, shortening one line.
#include <algorithm>
#include <vector>

#include "pdf/document_builder.hpp"
#include "pdf/engine/fonts.hpp"
#include "support/text.hpp"

namespace vz::pdf {
namespace {

bool is_break_after(char32_t c) { return c == U'_' || c == U'.' || c == U'/' || c == U'-' || c == U','; }

// `word` cut into pieces no wider than `width` (at least one character each), preferring to cut after a
// break character.
std::vector<std::string> cut_word(std::string_view word, std::string_view font, double size, double width) {
  // Cutting by code point keeps a multi-byte UTF-8 character whole.
  const std::u32string points = support::py::to_code_points(word);
  std::vector<double> widths;
  widths.reserve(points.size());
  for (const char32_t c : points) {
    std::string one;
    support::py::append_utf8(one, c);
    widths.push_back(engine::text_width(one, font, size));
  }
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Each round takes as many characters as fit, at least one even when that one is too wide, so
  // the loop must advance. With unit widths and width 5, "ab_cdef" scans to "ab_cd", goes back to
  // the break and gives "ab_", then "cdef".
  while (start < points.size()) {
    double used = 0.0;
    std::size_t end = start;
    std::size_t last_break = start;
    while (end < points.size() && (end == start || used + widths[end] <= width)) {
      used += widths[end];
      if (is_break_after(points[end])) last_break = end + 1;
      ++end;
    }
    // Only a piece with text left after it goes back to a break; a tail that fits is kept whole.
    if (end < points.size() && last_break > start) end = last_break;
    pieces.push_back(support::py::to_utf8(std::u32string_view(points).substr(start, end - start)));
    start = end;
  }
  return pieces;
}

}  // namespace

double measure_text(std::string_view text, std::string_view font, double size) {
  return engine::text_width(text, font, size);
}

std::vector<std::string> fit_text(std::string_view text, std::string_view font, double size, double width,
                                  long max_chars) {
  std::vector<std::string> out;
  // Removing "\r" first makes "\r\n" count as a single line break.
  for (const auto& paragraph :
       support::py::split(support::py::replace(text, "\r", ""), std::string_view("\n"))) {
    // The wrap by character count stands only if every line also fits by measured width. Otherwise
    // its lines are dropped and the paragraph is refilled word by word, where max_chars no longer
    // plays a part.
    auto lines = wrap_text(paragraph, max_chars);
    const bool fits = std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return engine::text_width(line, font, size) <= width;
    });
    if (fits) {
      for (auto& line : lines) out.push_back(std::move(line));
      continue;
    }
    // Refilled by measured width, the whole paragraph at once so that no line is left short.
    std::string current;
    for (const auto& word : support::py::split(support::py::strip(paragraph), std::string_view(" "))) {
      const std::string candidate = current.empty() ? word : current + " " + word;
      if (engine::text_width(candidate, font, size) <= width) {
        current = candidate;
        continue;
      }
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before being filled again.
      current.clear();
      if (engine::text_width(word, font, size) <= width) {
        current = word;
        continue;
      }
      // The word has just measured wider than the width. Its last piece stays open as the current
      // line, so that following words can join it, and the other pieces become lines of their own.
      auto pieces = cut_word(word, font, size, width);
      current = std::move(pieces.back());
      pieces.pop_back();
      for (auto& piece : pieces) out.push_back(std::move(piece));
    }
    out.push_back(std::move(current));
  }
  return out;
}

// Scales the size by the ratio of the widths, but not below the floor: size 20, text 200 wide,
// width 150 and min_ratio 0.8 give max(15, 16) = 16, at which the text is still too wide.
double shrunk_size(std::string_view text, std::string_view font, double size, double width,
                   double min_ratio) {
  const double full = engine::text_width(text, font, size);
  return full <= width ? size : std::max(size * width / full, size * min_ratio);
}

std::string fit_line(std::string_view text, std::string_view font, double size, double width) {
  // The limit is one above the text's own length, so length alone is no reason to cut here.
  std::string line = truncate_text(text, static_cast<long>(support::py::len(text)) + 1);
  if (engine::text_width(line, font, size) <= width) return line;
  // The longest prefix that fits with the ellipsis after it, found by halving.
  const std::u32string points = support::py::to_code_points(line);
  const auto with_ellipsis = [&points](std::size_t n) {
    return support::py::to_utf8(std::u32string_view(points).substr(0, n)) + "\u2026";
  };
  // Invariant: the prefix of too_long characters with an ellipsis is too wide, and that of fits
  // characters fits, or is 0 and untested. With 10 characters of which 6 fit, the pair goes
  // (0,10), (5,10), (5,7), (6,7). A width too small for any prefix still yields the ellipsis
  // alone.
  std::size_t fits = 0;
  std::size_t too_long = points.size();
  while (too_long - fits > 1) {
    const std::size_t mid = (fits + too_long) / 2;
    if (engine::text_width(with_ellipsis(mid), font, size) <= width)
      fits = mid;
    else
      too_long = mid;
  }
  return with_ellipsis(fits);
}

}  // namespace vz::pdf
