// The look of the PDF reports: the Theme record loaded from a theme file, the asset paths and the
// tables from report status words to palette colour names.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "pdf/rgb.hpp"

namespace vz::pdf {

/// Page geometry, content area, colours, fonts, sizes and spacings of a report, in points.
/// Coordinates: x from the left edge, y upward from the bottom edge.
struct Theme {
  double page_w, page_h, content_top, content_bottom, content_x, content_w, logo_w, logo_h, header_band_h,
      footer_band_h;
  RGB background, text, muted, surface, border, green, blue, orange, red;
  std::string font_regular, font_bold;
  double size_title, size_stat, size_heading, size_subheading, size_body, size_small, size_badge,
      line_height_body, line_height_table, table_header_h, kv_label_w;
  double section_gap, badge_padding_x, badge_padding_y, badge_radius, record_spacer, mapping_lead,
      page_break_margin, divider_space_above, indent_1, indent_2, step_label_w, stat_card_h, stat_card_gap;

  bool operator==(const Theme&) const = default;
};

/// The directory that holds the theme files and template PDFs.
std::filesystem::path assets_dir();

/// Loads the printable theme when `printable`, else the dark theme, from the asset directory. The file
/// is read on every call.
Theme load_theme(bool printable = false);

/// Loads a theme file. Throws std::filesystem::filesystem_error when it cannot be read,
/// support::JsonParseError or support::JsonEncodingError for text that is not JSON, ThemeError for a
/// top level that is not an object, a missing section or key, or a value of the wrong kind.
Theme load_theme_file(const std::filesystem::path& path);

/// The template PDF matching the theme; not checked for existence.
std::filesystem::path get_template_path(bool printable = false);

/// A colour "#RRGGBB" (any number of leading "#", digits after the sixth ignored). Throws
/// std::invalid_argument when the first three pairs are not base-16 numbers.
RGB hex_color(std::string_view h);

/// A theme file whose content is not a theme: names the file and what is wrong.
class ThemeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Confidence level of a translated step to palette colour name.
const std::map<std::string, std::string, std::less<>>& confidence_color();
/// Reconciliation status of a mapping to palette colour name.
const std::map<std::string, std::string, std::less<>>& recon_color();
/// Risk level to palette colour name.
const std::map<std::string, std::string, std::less<>>& risk_color();

}  // namespace vz::pdf
