// SCD types, the column-name pattern tables and the name readers the detectors share.
#include <set>

#include "core/scd_detector.hpp"
#include "inf/reader/table_attributes.hpp"
#include "support/text.hpp"

namespace vz::core {

namespace {

using inf::reader::GraphNode;

// Turns pattern texts into ready regexes, in the order given. The pattern functions below keep the
// result in a function-local static, so each table is built once, on first use, and the references
// they return stay valid until the program ends.
std::vector<support::Regex> compile(std::initializer_list<std::string_view> patterns) {
  std::vector<support::Regex> out;
  out.reserve(patterns.size());
  for (std::string_view pattern : patterns) out.emplace_back(pattern);
  return out;
}

}  // namespace

// The switch has no default, so a value outside the listed enumerators also ends as "none".
std::string_view scd_type_value(SCDType type) {
  switch (type) {
    case SCDType::TYPE_1:
      return "type_1";
    case SCDType::TYPE_2:
      return "type_2";
    case SCDType::TYPE_3:
      return "type_3";
    case SCDType::NONE:
      break;
  }
  return "none";
}

// Holds the start and end forms together: a name matching either narrower list below also matches
// here, so a form added to one of them belongs here too. An underscore counts as a word character
// for \b, so "START_DATE" matches the third pattern while "CUST_START_DATE" does not; the "eff"
// patterns have no such boundary.
const std::vector<support::Regex>& scd2_date_patterns() {
  static const auto kPatterns = compile({
      R"((?i)eff(ective)?[_\s]*(start|begin|from)[_\s]*d(ate|t))",
      R"((?i)eff(ective)?[_\s]*(end|expire|expiry|to)[_\s]*d(ate|t))",
      R"((?i)\b(start|begin|from)[_\s]*d(ate|t))",
      R"((?i)\b(end|expire|expiry|to)[_\s]*d(ate|t))",
      R"((?i)\bvalid[_\s]*(from|to|start|end))",
  });
  return kPatterns;
}

const std::vector<support::Regex>& scd2_start_date_patterns() {
  static const auto kPatterns = compile({
      R"((?i)eff(ective)?[_\s]*(start|begin|from)[_\s]*d(ate|t))",
      R"((?i)\b(start|begin|from)[_\s]*d(ate|t))",
      R"((?i)\bvalid[_\s]*(from|start))",
  });
  return kPatterns;
}

const std::vector<support::Regex>& scd2_end_date_patterns() {
  static const auto kPatterns = compile({
      R"((?i)eff(ective)?[_\s]*(end|expire|expiry|to)[_\s]*d(ate|t))",
      R"((?i)\b(end|expire|expiry|to)[_\s]*d(ate|t))",
      R"((?i)\bvalid[_\s]*(to|end))",
  });
  return kPatterns;
}

// The leading \b lets "CURRENT_FLAG" match but not "CUST_CURRENT_FLAG", because an underscore is
// no word boundary.
const std::vector<support::Regex>& scd2_flag_patterns() {
  static const auto kPatterns = compile({
      R"((?i)\bcurrent[_\s]*(flag|ind|indicator))",
      R"((?i)\bis[_\s]*current)",
      R"((?i)\bactive[_\s]*(flag|ind|indicator))",
      R"((?i)\brow[_\s]*(status|active|current))",
  });
  return kPatterns;
}

// Group 2 is the rest of the name after the prefix and its separators, and previous_value_pairs
// reads it by that number. The separator may be absent: "OLDCITY" gives "CITY", just as "OLD_CITY"
// does.
const std::vector<support::Regex>& scd3_patterns() {
  static const auto kPatterns = compile({R"((?i)^(prev|prior|old|previous)[_\s]*(.+))"});
  return kPatterns;
}

// Works for whichever definition type the node refers to, not just targets; an unset or null
// reference gives no name.
std::optional<std::string> target_table_name(const GraphNode& target_node) {
  return std::visit(
      []<typename Ref>(const Ref& ref) -> std::optional<std::string> {
        if constexpr (std::is_same_v<Ref, std::monostate>) {
          return std::nullopt;
        } else {
          if (ref == nullptr) return std::nullopt;
          return ref->name;
        }
      },
      target_node.transformation_ref);
}

// A blank attribute comes back as a present but empty string, so callers must test for emptiness
// as well as for absence.
std::optional<std::string> lookup_table_name(const GraphNode& node) {
  const auto* lookup = detail::definition_as<inf::model::Transformation>(node);
  if (lookup == nullptr) return std::nullopt;
  const auto table = inf::reader::table_attribute(inf::reader::scope_of(node), "Lookup table name");
  return table ? std::optional<std::string>(support::py::strip(*table)) : std::nullopt;
}

// Keeps declaration order and duplicates. A node whose definition is neither a target nor a
// transformation gives an empty list, which the detectors take as no evidence.
std::vector<std::string> target_field_names(const GraphNode& target_node) {
  std::vector<std::string> names;
  if (const auto* target = detail::definition_as<inf::model::Target>(target_node)) {
    for (const auto& field : target->fields) names.push_back(field.name);
  } else if (const auto* transformation = detail::definition_as<inf::model::Transformation>(target_node)) {
    for (const auto& field : transformation->fields) names.push_back(field.name);
  }
  return names;
}

namespace detail {

bool search_any(const std::vector<support::Regex>& patterns, std::string_view name) {
  for (const auto& pattern : patterns)
    if (pattern.search(name)) return true;
  return false;
}

// Gathers every upper-cased name first, so the current column may stand before or after its
// previous one. With "prev_city" and "CITY", group 2 is "city", its upper form "CITY" is in the
// set, and the pair holds "city": the spelling comes from the prefixed column, not from the
// matching field.
std::vector<PreviousValuePair> previous_value_pairs(const std::vector<std::string>& names) {
  std::set<std::string> upper_names;
  for (const auto& name : names) upper_names.insert(support::py::upper(name));
  std::vector<PreviousValuePair> pairs;
  for (const auto& name : names) {
    for (const auto& pattern : scd3_patterns()) {
      const auto match = pattern.match(name);
      if (!match) continue;
      std::string current = support::py::strip((*match)[2], "_");
      if (upper_names.contains(support::py::upper(current))) pairs.push_back({std::move(current), name});
      // The first matching pattern settles a name, whether or not its current column exists, so
      // one entry of the list gives at most one pair.
      break;
    }
  }
  return pairs;
}

}  // namespace detail

}  // namespace vz::core
