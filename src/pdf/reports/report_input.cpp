/*
 * Gives the report builders checked access to JSON records. The readers share one scheme: member
 * finds the key and settles what null means, the caller checks the kind, and wrong_kind throws an
 * error built from the dotted path that key_path and index_path assemble. trail_decisions and
 * group_by_mapping build on this to turn an audit trail into per-mapping groups. Lists, objects
 * and decisions are handed out as references or pointers into the record, which must therefore
 * outlive them.
 */
#include "pdf/reports/report_input.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace vz::pdf::reports {
namespace {

// Integers, unsigned integers and reals all fall to the default, so a message does not tell them
// apart.
std::string_view kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "text";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

// For a numeric name in the third decision the message reads: key 'decisions[2].mapping_name'
// holds a number, expected text.
[[noreturn]] void wrong_kind(std::string_view path, const Json& value, std::string_view expected) {
  throw ReportInputError(std::string(path),
                         fmt::format("key '{}' holds {}, expected {}", path, kind_of(value), expected));
}

// A null pointer tells the caller to use its fallback. Under NullAs::kError a JSON null is
// returned like any other value, so the caller's kind check rejects it with the key's path.
const Json* member(const Json& object, std::string_view key, NullAs null_as) {
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (it->is_null() && null_as == NullAs::kFallback) return nullptr;
  return &*it;
}

}  // namespace

ReportInputError::ReportInputError(std::string key_path, std::string message)
    : std::invalid_argument(std::move(message)), key_path_(std::move(key_path)) {}

std::string key_path(std::string_view parent, std::string_view key) {
  // At the top level the key stands alone, without a leading dot.
  return parent.empty() ? std::string(key) : fmt::format("{}.{}", parent, key);
}

std::string index_path(std::string_view parent, std::size_t index) {
  return fmt::format("{}[{}]", parent.empty() ? std::string_view("(top level)") : parent, index);
}

const Json& expect_object(const Json& value, std::string_view path) {
  if (!value.is_object()) wrong_kind(path.empty() ? "(top level)" : path, value, "an object");
  return value;
}

std::string text_member(const Json& object, std::string_view key, std::string_view fallback,
                        std::string_view path, NullAs null_as) {
  const Json* value = member(object, key, null_as);
  if (value == nullptr) return std::string(fallback);
  if (!value->is_string()) wrong_kind(key_path(path, key), *value, "text");
  return value->get<std::string>();
}

namespace {

// The member `key` when it has the kind `is_kind` checks; `empty` when absent (or null, with
// NullAs::kFallback).
const Json& member_of_kind(const Json& object, std::string_view key, std::string_view path, NullAs null_as,
                           bool (Json::*is_kind)() const noexcept, std::string_view expected,
                           const Json& empty) {
  const Json* value = member(object, key, null_as);
  if (value == nullptr) return empty;
  // is_kind is a pointer to a member function such as Json::is_array, which lets lists and objects
  // share one lookup and one error path.
  if (!(value->*is_kind)()) wrong_kind(key_path(path, key), *value, expected);
  return *value;
}

}  // namespace

const Json& list_member(const Json& object, std::string_view key, std::string_view path, NullAs null_as) {
  // Static because a reference to it is returned; a local value would be gone before the caller
  // could read it.
  static const Json kEmpty = Json::array();
  return member_of_kind(object, key, path, null_as, &Json::is_array, "a list", kEmpty);
}

const Json& object_member(const Json& object, std::string_view key, std::string_view path, NullAs null_as) {
  static const Json kEmpty = Json::object();
  return member_of_kind(object, key, path, null_as, &Json::is_object, "an object", kEmpty);
}

std::vector<DecisionRef> trail_decisions(const Json& trail) {
  const Json& decisions = list_member(trail, "decisions", "");
  std::vector<DecisionRef> out;
  out.reserve(decisions.size());
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    std::string path = index_path("decisions", i);
    // The elements of a braced list are evaluated from left to right, so expect_object has
    // finished with path before it is moved into the entry.
    out.push_back({&expect_object(decisions[i], path), std::move(path)});
  }
  return out;
}

// The groups point at the elements of the given vector, so it must neither be destroyed nor
// reallocated while they are in use.
std::vector<std::pair<std::string, std::vector<const DecisionRef*>>> group_by_mapping(
    const std::vector<DecisionRef>& decisions) {
  std::vector<std::pair<std::string, std::vector<const DecisionRef*>>> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& d : decisions) {
    const std::string name = text_member(*d.decision, "mapping_name", "unknown", d.path);
    // The map stores positions, not pointers, since groups may reallocate as it grows. The size
    // before insertion is the new group's position: for names a, b, a the third decision finds 0
    // and joins the first group.
    const auto [it, added] = index.try_emplace(name, groups.size());
    if (added) groups.emplace_back(name, std::vector<const DecisionRef*>{});
    groups[it->second].second.push_back(&d);
  }
  return groups;
}

std::string display_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : support::dumps(value);
}

std::string embedded_json(const Json& record) { return support::dumps(record, kEmbeddedJsonFormat); }

std::string run_subtitle(const Json& record) {
  const auto run_id = record.find("run_id");
  const std::string id = run_id == record.end() ? std::string() : display_text(*run_id);
  // Read even if absent, so that a timestamp of the wrong kind, null included, throws before
  // anything is formatted.
  const std::string stamp = text_member(record, "timestamp", "", "");
  // The clock stands in only when the key is missing; a timestamp that is present but empty stays
  // empty.
  const std::string time = record.contains("timestamp") ? stamp : support::isoformat(core::clock::now());
  const std::string shown = support::py::replace(support::py::truncate_chars(time, 19), "T", " ");
  return fmt::format("Run {} \u00b7 {} UTC", id, shown);
}

}  // namespace vz::pdf::reports
