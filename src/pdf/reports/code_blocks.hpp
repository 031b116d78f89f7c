// Code listings of the reports: expressions and attributes as wrapped fixed-pitch lines, tracebacks as
// shaded blocks of lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/layout_engine.hpp"
#include "pdf/theme.hpp"

namespace vz::pdf::reports {

/// The characters of a listing line that fit the content width left after `indent` (5.5 points per
/// character, never fewer than 20).
long listing_chars(const Theme& t, double indent);

/// `text` in "Courier" at the small size, wrapped to the width left after `indent`; words longer than a
/// line are split, so nothing reaches past the content column. One line per 0.9 body line.
Block code_line_block(std::shared_ptr<const Theme> theme, std::string_view text, double indent = 0.0);

/// `lines` on a shaded background, in "Courier" at the small size, each cut to the width (ending in
/// "…" when longer); one block that is never split across pages.
GroupBlock code_block(std::shared_ptr<const Theme> theme, std::vector<std::string> lines,
                      double indent = 0.0);

}  // namespace vz::pdf::reports
