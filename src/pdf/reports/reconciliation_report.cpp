/*
 * Draws a reconciliation record as a PDF and attaches the record's own JSON text.
 * build_reconciliation_pdf dumps the record, constructs a ReconciliationBuilder over it and calls
 * build; the collect override supplies the content, adding blocks to the layout engine in reading
 * order. Values are read through member and text_member, which turn an absent key into one of the
 * constants below, while a value rejected by a kind check ends in wrong_kind. The builder and the
 * pointers gathered in collect refer into the caller's record, so it must stay alive and unchanged
 * until build returns.
 */
#include "pdf/reports/reconciliation_report.hpp"

#include <fmt/format.h>

#include "support/json.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace vz::pdf {
namespace {

using Json = nlohmann::ordered_json;

const std::string kDash = "\u2014";

// Defaults of members that may be absent; they live as long as the references taken to them.
const Json kNullValue;
const Json kEmptyText = "";
// Must stay below kDash: constants of one source file are initialized in order of definition, and
// this one copies the text.
const Json kDashValue = kDash;
const Json kUnknownName = "unknown";
const Json kZero = 0;
const Json kZeroReal = 0.0;
const Json kEmptyList = Json::array();
const Json kEmptyObject = Json::object();

const std::vector<std::string> kMapHeaders{"Mapping", "Status", "Checks Passed", "Checks Total"};
// Widths pair with the headers by position, here 200 + 80 + 90 + 92 = 462. A new column needs a
// header, a width and a cell in the rows that collect builds.
const std::vector<double> kMapColWidths{200, 80, 90, 92};
const std::vector<std::string> kCheckHeaders{"Check", "Source", "Target", "Status"};
// Pairs with kCheckHeaders in the same way; the four widths sum to 432.
const std::vector<double> kCheckColWidths{130, 110, 110, 82};

constexpr long kNameChars = 60;
constexpr long kErrorLineChars = 100;
constexpr long kValueChars = 18;
constexpr std::size_t kErrorCellChars = 20;

// A status outside the four named ones is shown muted, whereas status_color paints an unknown
// mapping status red.
std::string check_color(std::string_view status) {
  if (status == "match") return "green";
  if (status == "tolerance") return "orange";
  if (status == "mismatch" || status == "error") return "red";
  return "muted";
}

// Red is the fallback, so a status missing from the colour table stands out as a failure instead
// of blending in.
std::string status_color(std::string_view status) {
  const auto& table = recon_color();
  const auto it = table.find(status);
  return it == table.end() ? "red" : it->second;
}

[[noreturn]] void wrong_kind(std::string_view what, std::string_view expected) {
  throw std::invalid_argument(fmt::format("reconciliation report: {} must be {}", what, expected));
}

// Hands back the same reference, so the check can be nested inside a call to member.
const Json& as_object(const Json& value, std::string_view what) {
  if (!value.is_object()) wrong_kind(what, "an object");
  return value;
}

// The member `key` of `object`, or `fallback` when it is absent.
const Json& member(const Json& object, std::string_view key, const Json& fallback) {
  // The result refers either into the object or to the fallback, so both must outlive its use. A
  // member that is present but null comes back as null, not as the fallback.
  const auto it = object.find(key);
  return it == object.end() ? fallback : *it;
}

// A member that must be text when present; `fallback` when it is absent.
std::string text_member(const Json& object, std::string_view key, std::string_view fallback,
                        std::string_view what) {
  const auto it = object.find(key);
  if (it == object.end()) return std::string(fallback);
  if (!it->is_string()) wrong_kind(what, "text");
  return it->get<std::string>();
}

std::string upper(std::string_view s) { return support::py::upper(s); }

// Quotes text nested in a list or object, as Python's repr does. It and report_value_text call
// each other, which handles nesting of any depth.
std::string repr_value(const Json& value) {
  return value.is_string() ? support::py::repr(value.get_ref<const std::string&>())
                           : report_value_text(value);
}

}  // namespace

// Text at the top level is printed bare, but text inside a container goes through repr_value and
// gets quotes: the list ["a", 1, null] becomes ['a', 1, None].
std::string report_value_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    // Kept apart from the signed case because values above the int64 range would not survive a
    // read as int64.
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return support::float_repr(value.get<double>());
    case Json::value_t::boolean:
      return std::string(support::py::bool_text(value.get<bool>()));
    case Json::value_t::object: {
      std::string out = "{";
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out += ", ";
        out += support::py::repr(it.key()) + ": " + repr_value(it.value());
      }
      return out + "}";
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + repr_value(value[i]);
      return out + "]";
    }
    default:
      return std::string(support::py::kNone);
  }
}

ReconciliationBuilder::ReconciliationBuilder(Theme theme, const Json& report, std::string attachment_bytes,
                                             bool printable)
    : DocumentBuilder(
          std::move(theme), "Reconciliation Report", "reconciliation",
          [&] {
            // Runs before report_ is bound, so it reads the constructor's parameter. The object
            // check has to come first: find on a JSON value that is not an object just reports the
            // key as absent.
            const Json& ts = member(as_object(report, "the report"), "reconciliation_timestamp", kEmptyText);
            // An empty or otherwise falsy timestamp yields empty text before its kind is looked
            // at. collect is stricter: there a present timestamp must be text, so a null one
            // passes here and throws later.
            if (!support::py_truthy(ts)) return std::string();
            if (!ts.is_string()) wrong_kind("\"reconciliation_timestamp\"", "text");
            // Nineteen characters reach from the year to the seconds: YYYY-MM-DDTHH:MM:SS.ffffff
            // becomes YYYY-MM-DD HH:MM:SS UTC. The text is only cut and relabelled, with no time
            // zone conversion.
            return support::py::replace(support::py::truncate_chars(ts.get<std::string>(), 19), "T", " ") +
                   " UTC";
          }(),
          printable),
      report_(report),
      attachment_bytes_(std::move(attachment_bytes)) {}

Block ReconciliationBuilder::mapping_heading_block(std::string_view name, std::string_view status,
                                                   std::string badge_color) const {
  const Theme& t = theme();
  // The closure owns its copies of the name, badge and colour because the string_view arguments
  // may be gone when it draws. It also captures this, so the builder must outlive the block.
  return Block{t.line_height_body + t.record_spacer / 2,
               [this, shown = truncate_text(name, kNameChars), badge = upper(status),
                color = std::move(badge_color)](Canvas& c, double y) {
                 const Theme& t = theme();
                 c.set_fill_color(t.blue);
                 c.set_font(t.font_bold, t.size_subheading);
                 c.draw_string(t.content_x, y, shown);
                 // Measures the shortened name in the font it was drawn with, so the badge starts
                 // one indent after the visible text.
                 const double badge_x =
                     t.content_x + c.string_width(shown, t.font_bold, t.size_subheading) + t.indent_1;
                 draw_badge(c, badge_x, y, badge, color);
               }};
}

Block ReconciliationBuilder::error_block(std::string_view error) const {
  const Theme& t = theme();
  // A long error (the reason a query failed) is wrapped whole: its end is what tells the reason.
  const std::string line = fmt::format("Error: {}", error);
  // The limit includes the seven characters of "Error: ", so an error of 93 characters still fits
  // the single-line form and one of 94 is wrapped.
  if (support::py::len(line) > kErrorLineChars)
    return text_block(line, t.font_regular, t.size_body, t.red, t.indent_1);
  return Block{t.line_height_body,
               [theme = theme_, shown = truncate_text(fmt::format("Error: {}", error), kErrorLineChars)](
                   Canvas& c, double y) {
                 const Theme& t = *theme;
                 c.set_fill_color(t.red);
                 c.set_font(t.font_regular, t.size_body);
                 c.draw_string(t.content_x + t.indent_1, y, shown);
               }};
}

// Adds the sections in the order they appear on paper. Wrong kinds are found on the way, some only
// after earlier blocks were added, so an exception can leave the engine partly filled.
void ReconciliationBuilder::collect(LayoutEngine& engine) {
  const Theme& t = theme();
  const Json& mappings = member(report_, "mappings", kEmptyList);
  const Json& summary = member(report_, "summary", kEmptyObject);
  if (!mappings.is_array() && !mappings.is_null()) wrong_kind("\"mappings\"", "a list");
  if (!summary.is_object() && !summary.is_null()) wrong_kind("\"summary\"", "an object");
  // Absent members were already replaced by empty defaults, so only an explicit null in the record
  // gets here.
  if (mappings.is_null() || summary.is_null())
    throw std::invalid_argument(
        "reconciliation report: the summary cannot be read from a null \"mappings\" or \"summary\"");

  // Run metadata.
  engine.add(section_heading_block("Run Metadata"));
  engine.add(kv_row_block(
      "Timestamp", text_member(report_, "reconciliation_timestamp", kDash, "\"reconciliation_timestamp\"")));
  engine.add(
      kv_row_block("Source", text_member(report_, "source_connection", kDash, "\"source_connection\"")));
  engine.add(
      kv_row_block("Target", text_member(report_, "target_connection", kDash, "\"target_connection\"")));
  const Json& config = member(report_, "config", kEmptyObject);
  // An absent, null or empty config leaves the tolerance row out. A non-empty one must be an
  // object, and without a row_count_tolerance it shows 0.0.
  if (support::py_truthy(config)) {
    const Json& tolerance = member(as_object(config, "\"config\""), "row_count_tolerance", kZeroReal);
    engine.add(kv_row_block("Row Tolerance", report_value_text(tolerance)));
  }
  // How the databases were reached, when the reviewer must know it (a superuser's session).
  const Json& warnings = member(report_, "warnings", kEmptyList);
  // A null is rejected too; only an absent member means that there are no warnings.
  if (!warnings.is_array()) wrong_kind("\"warnings\"", "a list");
  for (const Json& warning : warnings) {
    if (!warning.is_string()) wrong_kind("a warning", "text");
    engine.add(kv_row_block("Warning", warning.get_ref<const std::string&>(), "red"));
  }
  engine.add(spacer_block(t.divider_space_above));

  // Summary cards: the total, then each non-zero count.
  engine.add(section_heading_block("Summary"));
  // The total comes from the summary when it has one, else from the length of the mappings list.
  // That fallback is a temporary that lives to the end of this statement, so its text must be
  // taken here rather than a reference kept.
  std::vector<Stat> stats{
      {"Total", report_value_text(member(summary, "total_mappings", Json(mappings.size()))), std::nullopt}};
  // The counts are read from the summary, not recounted from the mappings. An absent count becomes
  // zero and is dropped like a real zero, so a clean run shows just Total and Passed.
  for (const auto& [label, key, color] :
       {std::tuple{"Passed", "green", "green"}, std::tuple{"Review", "yellow", "orange"},
        std::tuple{"Failed", "red", "red"}, std::tuple{"Errors", "errors", "red"}}) {
    const Json& count = member(summary, key, kZero);
    if (support::py_truthy(count)) stats.emplace_back(label, report_value_text(count), color);
  }
  engine.add(spacer_block(t.mapping_lead));
  engine.add(summary_stat_row_block(std::move(stats)));

  // Per-mapping results.
  engine.add(section_heading_block("Per-Mapping Results"));
  std::vector<std::vector<std::string>> map_rows;
  std::vector<std::optional<std::string>> map_colors;
  for (const Json& entry : mappings) {
    as_object(entry, "a mapping entry");
    // A mapping without a status counts as an error, here and again in the check details.
    const std::string status = text_member(entry, "status", "error", "a mapping's \"status\"");
    const Json& error = member(entry, "error", kEmptyText);
    if (support::py_truthy(error) && !error.is_string()) wrong_kind("a mapping's \"error\"", "text");
    const std::string error_text = error.is_string() ? error.get<std::string>() : "";
    const Json& checks = member(entry, "checks", kEmptyList);
    std::string passed = kDash;
    std::string total;
    // A mapping with an error has no meaningful counts: the passed column keeps the dash and the
    // total column carries the first 20 characters of the error. The full error follows in the
    // check details.
    if (!error_text.empty()) {
      total = support::py::truncate_chars(error_text, kErrorCellChars);
    } else {
      std::size_t passing = 0;
      for (const Json& check : checks) {
        // An absent status compares as null, so it matches neither passing value and the check is
        // counted only in the total.
        const Json& check_status = member(as_object(check, "a check entry"), "status", kNullValue);
        // Being within tolerance counts as passed: checks of match, tolerance and mismatch give 2
        // of 3.
        if (check_status == "match" || check_status == "tolerance") ++passing;
      }
      passed = std::to_string(passing);
      total = std::to_string(checks.size());
    }
    map_rows.push_back(
        {report_value_text(member(entry, "mapping", kEmptyText)), upper(status), passed, total});
    map_colors.emplace_back(status_color(status));
  }
  if (!map_rows.empty()) {
    engine.add(table_block(kMapHeaders, std::move(map_rows), kMapColWidths, std::move(map_colors)));
  } else {
    engine.add(text_block("No mappings reconciled.", std::nullopt, std::nullopt, t.muted));
  }
  engine.add(spacer_block(t.divider_space_above));

  // Check details of every mapping that is not green.
  std::vector<const Json*> non_green;
  // Keeps pointers into the record instead of copies. A mapping without a status is included, in
  // line with its "error" default.
  for (const Json& entry : mappings) {
    const auto status = entry.find("status");
    if (status == entry.end() || *status != "green") non_green.push_back(&entry);
  }
  // When every mapping is green, or there are none, the section is left out along with its
  // heading.
  if (non_green.empty()) return;
  engine.add(section_heading_block("Check Details"));
  for (const Json* entry : non_green) {
    const std::string status = text_member(*entry, "status", "error", "a mapping's \"status\"");
    const Json& error = member(*entry, "error", kNullValue);
    const Json& checks = member(*entry, "checks", kEmptyList);
    GroupBlock group{{}, false};
    group.blocks.emplace_back(spacer_block(t.record_spacer));
    group.blocks.emplace_back(mapping_heading_block(
        report_value_text(member(*entry, "mapping", kUnknownName)), status, status_color(status)));
    // Both conditions matter: null, the default for an absent error, is not text, and an empty
    // error would print a bare label.
    if (error.is_string() && !error.get_ref<const std::string&>().empty())
      group.blocks.emplace_back(error_block(error.get_ref<const std::string&>()));
    // A mapping whose query failed may have no checks; it then shows its heading and error without
    // an empty table.
    if (!checks.empty()) {
      std::vector<std::vector<std::string>> chk_rows;
      std::vector<std::optional<std::string>> chk_colors;
      for (const Json& check : checks) {
        as_object(check, "a check entry");
        const std::string check_status = text_member(check, "status", "error", "a check's \"status\"");
        // Source and target can be values of any kind, so they are turned into text first and then
        // shortened to fit their narrow columns. An absent side shows a dash, while a null one
        // shows None.
        chk_rows.push_back(
            {report_value_text(member(check, "check", kEmptyText)),
             truncate_text(report_value_text(member(check, "source", kDashValue)), kValueChars),
             truncate_text(report_value_text(member(check, "target", kDashValue)), kValueChars),
             upper(check_status)});
        chk_colors.emplace_back(check_color(check_status));
      }
      group.blocks.emplace_back(
          table_block(kCheckHeaders, std::move(chk_rows), kCheckColWidths, std::move(chk_colors)));
    }
    group.blocks.emplace_back(spacer_block(t.mapping_lead));
    engine.add(std::move(group));
  }
}

void build_reconciliation_pdf(const Json& reconciliation_report, const std::filesystem::path& output_path,
                              bool printable) {
  // Dumped once and used twice: the builder receives a copy, so the same text is still available
  // for build to embed.
  std::string attachment = support::dumps(reconciliation_report, {.indent = 2, .ensure_ascii = true});
  ReconciliationBuilder builder(load_theme(printable), reconciliation_report, attachment, printable);
  builder.build("reconciliation_report.json", attachment, output_path);
}

}  // namespace vz::pdf
