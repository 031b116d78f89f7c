// Pieces shared by the review documents: how a confidence level is shown (badge text, label, colour),
// the right-aligned badge and a line that carries one, and reading counts from report records.
#pragma once

#include <string>
#include <string_view>

#include "pdf/document_builder.hpp"
#include "pdf/reports/report_input.hpp"

namespace vz::pdf::reports {

/// The palette colour name of a confidence level; "muted" for a word outside the five levels.
std::string confidence_color_name(std::string_view level);

/// A level as a badge shows it: every "_" a blank, case kept ("exact equivalent").
std::string badge_text(std::string_view level);

/// A level as a label shows it: "_" as blanks, every word capitalised ("Exact Equivalent").
std::string level_label(std::string_view level);

/// The five confidence levels, best first.
inline constexpr std::string_view kConfidenceOrder[] = {"exact_equivalent", "semantic_equivalent",
                                                        "behavioral_equivalent", "approximation", "stub"};

/// `text` in `font` at `size` and `color` from `indent`, with a badge (`badge`, palette colour
/// `badge_color`) ending at the right edge of the content column on its first baseline. The text wraps
/// in the width the badge leaves; the block is one body line per text line, plus `extra_height` below.
Block badged_line_block(const DocumentBuilder& builder, std::string_view text, const std::string& font,
                        double size, const RGB& color, double indent, std::string badge,
                        std::string badge_color, double extra_height = 0.0);

/// The heading of one mapping: its name in blue at the subheading size, wrapped beside its confidence
/// badge, and a small gap below.
Block mapping_heading_block(const DocumentBuilder& builder, std::string_view name, std::string badge,
                            std::string badge_color);

/// One block drawing `first` and then `second` under it; as tall as both.
Block stacked_block(Block first, Block second);

/// The count member `key` of `object`: `fallback` when absent; ReportInputError for anything but a whole
/// number.
long count_member(const Json& object, std::string_view key, long fallback, std::string_view path);

}  // namespace vz::pdf::reports
