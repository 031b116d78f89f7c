/*
 * Turns a JSON theme file into a filled Theme and maps report status words to palette colour
 * names. Loading is driven by one table that ties each section and key to a Theme member: the file
 * is parsed, stripped of comment members, checked for its sections, and then every table row is
 * looked up, checked for its kind and stored. Colours take a detour through the hex parser, whose
 * errors are rethrown with the file and key added. No loaded theme is cached; the only lasting
 * state is the constant tables, each built on first use.
 */
#include "pdf/theme.hpp"

#include <array>
#include <charconv>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/fs.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

#ifndef VZ_PDF_ASSETS_DIR
// Used when the build defines no directory; being relative, it is resolved against the process's
// working directory.
#define VZ_PDF_ASSETS_DIR "assets"
#endif

namespace vz::pdf {
namespace {

using Json = nlohmann::ordered_json;

// Comment members (keys beginning with "_") are dropped at every depth of nested objects.
Json without_comments(const Json& value) {
  // Arrays are returned as they are, so objects inside an array keep their "_" members.
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (const auto& [key, member] : value.items())
    if (!key.starts_with('_')) out[key] = without_comments(member);
  return out;
}

// Where a value goes: numbers and fonts are taken as they stand, colours through hex_color.
using Target = std::variant<double Theme::*, RGB Theme::*, std::string Theme::*>;

// One row of the loading table. The member pointer's type also decides which JSON kind is
// accepted: a number for double, a text for colours and strings.
struct Field {
  std::string_view section;
  std::string_view key;
  Target target;
};

// The theme file's sections and keys, in the order of the Theme fields.
const std::array<Field, 45>& fields() {
  // A new Theme member needs a row here, otherwise it keeps the zero, black or empty value it
  // starts with. The array size must be kept in step: with fewer rows than the size, the remaining
  // entries have empty names and loading fails on them.
  static const std::array<Field, 45> table{{
      {"page", "width", &Theme::page_w},
      {"page", "height", &Theme::page_h},
      {"content_area", "top", &Theme::content_top},
      {"content_area", "bottom", &Theme::content_bottom},
      {"content_area", "left_margin", &Theme::content_x},
      {"content_area", "width", &Theme::content_w},
      {"logo", "display_width", &Theme::logo_w},
      {"logo", "display_height", &Theme::logo_h},
      {"content_area", "header_band_height", &Theme::header_band_h},
      {"content_area", "footer_band_height", &Theme::footer_band_h},
      {"colors", "page_background", &Theme::background},
      {"colors", "body_text", &Theme::text},
      {"colors", "secondary_text", &Theme::muted},
      {"colors", "card_background", &Theme::surface},
      {"colors", "divider_line", &Theme::border},
      {"colors", "accent_green", &Theme::green},
      {"colors", "accent_blue", &Theme::blue},
      {"colors", "accent_orange", &Theme::orange},
      {"colors", "accent_red", &Theme::red},
      {"typography", "font_regular", &Theme::font_regular},
      {"typography", "font_bold", &Theme::font_bold},
      {"typography", "size_title", &Theme::size_title},
      {"typography", "size_stat_value", &Theme::size_stat},
      {"typography", "size_section_heading", &Theme::size_heading},
      {"typography", "size_mapping_heading", &Theme::size_subheading},
      {"typography", "size_body", &Theme::size_body},
      {"typography", "size_label", &Theme::size_small},
      {"typography", "size_badge", &Theme::size_badge},
      {"typography", "line_height_body", &Theme::line_height_body},
      {"typography", "line_height_table_row", &Theme::line_height_table},
      {"typography", "table_header_row_height", &Theme::table_header_h},
      {"typography", "key_value_label_width", &Theme::kv_label_w},
      {"spacing", "before_section_heading", &Theme::section_gap},
      {"badges", "horizontal_padding", &Theme::badge_padding_x},
      {"badges", "vertical_padding", &Theme::badge_padding_y},
      {"badges", "corner_radius", &Theme::badge_radius},
      {"spacing", "between_records", &Theme::record_spacer},
      {"spacing", "before_mapping_heading", &Theme::mapping_lead},
      {"spacing", "after_page_break", &Theme::page_break_margin},
      {"spacing", "before_mapping_divider", &Theme::divider_space_above},
      {"spacing", "indent_level_1", &Theme::indent_1},
      {"spacing", "indent_level_2", &Theme::indent_2},
      {"spacing", "expression_label_width", &Theme::step_label_w},
      {"spacing", "stat_card_height", &Theme::stat_card_h},
      {"spacing", "stat_card_gap", &Theme::stat_card_gap},
  }};
  return table;
}

// Every section named in fields() has to be listed here, because the loader reads sections with
// at() after this check and would otherwise throw the JSON library's exception instead of
// ThemeError.
constexpr std::array<std::string_view, 7> kSections{"page",       "content_area", "logo",   "colors",
                                                    "typography", "badges",       "spacing"};

// Reads exactly two base-16 digits. The end check rejects "1g", where parsing stops after the
// first digit, and the sign check rejects "-1", which from_chars would accept. The size is tested
// first so that pair[0] is not read from an empty pair.
int hex_pair(std::string_view pair, std::string_view whole) {
  int value = 0;
  const auto [end, ec] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
  if (pair.size() != 2 || ec != std::errc{} || end != pair.data() + pair.size() || pair[0] == '-' ||
      pair[0] == '+')
    throw std::invalid_argument(fmt::format("invalid colour '{}': expected #RRGGBB", whole));
  return value;
}

}  // namespace

std::filesystem::path assets_dir() { return VZ_PDF_ASSETS_DIR; }

RGB hex_color(std::string_view h) {
  // Kept with its leading "#" so that the error message can quote the colour as it was written.
  const std::string_view whole = h;
  while (h.starts_with('#')) h.remove_prefix(1);
  RGB rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Limiting the start keeps substr from throwing out_of_range on short input: "#12" gives an
    // empty second pair, which hex_pair reports as an invalid colour. "#FF8000" gives 1.0, about
    // 0.502 and 0.0.
    const std::size_t start = std::min(h.size(), i * 2);
    rgb[i] = hex_pair(h.substr(start, 2), whole) / 255.0;
  }
  return rgb;
}

Theme load_theme_file(const std::filesystem::path& path) {
  const std::string source = path.string();
  // Comments go before any check, so a key beginning with "_" can neither satisfy nor break one.
  const Json top = without_comments(support::parse_json(support::read_text_file(path), source));
  if (!top.is_object())
    throw ThemeError(fmt::format("{}: the theme file's top level is not an object", source));
  // All sections are checked before any value is read, so a missing section is reported ahead of a
  // missing key.
  for (std::string_view section : kSections)
    if (!top.contains(section) || !top.at(std::string(section)).is_object())
      throw ThemeError(fmt::format("{}: missing section '{}'", source, section));
  Theme theme{};
  for (const Field& f : fields()) {
    const Json& section = top.at(std::string(f.section));
    const auto it = section.find(std::string(f.key));
    if (it == section.end())
      throw ThemeError(fmt::format("{}: missing key '{}.{}'", source, f.section, f.key));
    // The kind is tested before the value is taken, so a mismatch becomes a ThemeError naming the
    // key rather than a type error of the JSON library. Integers count as numbers: 12 loads as
    // 12.0.
    const bool number = std::holds_alternative<double Theme::*>(f.target);
    if (number ? !it->is_number() : !it->is_string())
      throw ThemeError(
          fmt::format("{}: '{}.{}' must be {}", source, f.section, f.key, number ? "a number" : "a text"));
    // The visitor is compiled once per member type, and the constexpr branch sends only RGB
    // members through hex_color, the source of the invalid_argument caught below.
    try {
      std::visit(
          [&](auto member) {
            using Value = std::remove_reference_t<decltype(theme.*member)>;
            if constexpr (std::is_same_v<Value, RGB>)
              theme.*member = hex_color(it->template get<std::string>());
            else
              theme.*member = it->template get<Value>();
          },
          f.target);
    } catch (const std::invalid_argument& e) {
      throw ThemeError(fmt::format("{}: '{}.{}': {}", source, f.section, f.key, e.what()));
    }
  }
  return theme;
}

Theme load_theme(bool printable) {
  return load_theme_file(assets_dir() /
                         (printable ? "vastrel_template_printable.json" : "vastrel_template_dark.json"));
}

// Pass the same flag as to load_theme, so that the page template and the colours drawn on it
// belong together.
std::filesystem::path get_template_path(bool printable) {
  return assets_dir() / (printable ? "vastrel_template_printable.pdf" : "vastrel_template_dark.pdf");
}

// The reference stays valid until the program ends. Two levels share blue, so the colour alone
// does not identify a level. The transparent comparator allows a lookup by string_view without
// building a string.
const std::map<std::string, std::string, std::less<>>& confidence_color() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"exact_equivalent", "green"},
      {"semantic_equivalent", "blue"},
      {"behavioral_equivalent", "blue"},
      {"approximation", "orange"},
      {"stub", "red"},
  };
  return table;
}

// The palette has no yellow, so that status is shown in orange; "error" shares red.
const std::map<std::string, std::string, std::less<>>& recon_color() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"green", "green"}, {"yellow", "orange"}, {"red", "red"}, {"error", "red"}};
  return table;
}

// Unlike recon_color(), this has no "error" entry, so a lookup of that word finds nothing.
const std::map<std::string, std::string, std::less<>>& risk_color() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"green", "green"}, {"yellow", "orange"}, {"red", "red"}};
  return table;
}

}  // namespace vz::pdf
