// Reading the JSON records that report documents are drawn from: absent keys take the report's
// fallback, values of the wrong kind stop the report with an error naming the key.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json.hpp"

namespace vz::pdf::reports {

using Json = nlohmann::ordered_json;

/// A report's input record holds a value of the wrong kind; the message names the key's path
/// ("decisions[2].confidence") and what it holds.
class ReportInputError : public std::invalid_argument {
 public:
  ReportInputError(std::string key_path, std::string message);
  const std::string& key_path() const { return key_path_; }

 private:
  std::string key_path_;
};

/// The path of `key` under `parent` ("decisions[2]" + "confidence" is "decisions[2].confidence").
std::string key_path(std::string_view parent, std::string_view key);
/// The path of element `index` under `parent`.
std::string index_path(std::string_view parent, std::size_t index);

/// `value` itself when it is an object; else throws ReportInputError naming `path`.
const Json& expect_object(const Json& value, std::string_view path);

/// How a member that is present but null is read.
enum class NullAs { kError, kFallback };

/// The text member `key` of `object`: `fallback` when absent (or null, with NullAs::kFallback).
std::string text_member(const Json& object, std::string_view key, std::string_view fallback,
                        std::string_view path, NullAs null_as = NullAs::kError);

/// The list member `key`: an empty list when absent (or null, with NullAs::kFallback).
const Json& list_member(const Json& object, std::string_view key, std::string_view path,
                        NullAs null_as = NullAs::kError);

/// The object member `key`: an empty object when absent (or null, with NullAs::kFallback).
const Json& object_member(const Json& object, std::string_view key, std::string_view path,
                          NullAs null_as = NullAs::kError);

/// A decision of an audit trail and where it stands in the trail ("decisions[3]"), for error messages.
struct DecisionRef {
  const Json* decision;
  std::string path;
};

/// The decisions of `trail` (its "decisions" list, none when absent); ReportInputError for a list that is
/// not one or a decision that is not an object.
std::vector<DecisionRef> trail_decisions(const Json& trail);

/// `decisions` grouped by their "mapping_name" ("unknown" when absent), in the order the names first
/// appear, each group in trail order.
std::vector<std::pair<std::string, std::vector<const DecisionRef*>>> group_by_mapping(
    const std::vector<DecisionRef>& decisions);

/// A value shown in a report: a text as it is, anything else in its compact JSON form.
std::string display_text(const Json& value);

/// The embedded JSON file of a report: indent of two, keys in record order, pure ASCII.
std::string embedded_json(const Json& record);
/// The layout of `embedded_json`.
inline constexpr support::JsonFormat kEmbeddedJsonFormat{.indent = 2, .ensure_ascii = true};

/// The subtitle of the run reports: "Run <id> · <date> <time> UTC" from the record's run_id and
/// timestamp (the clock's instant when the record has none).
std::string run_subtitle(const Json& record);

}  // namespace vz::pdf::reports
