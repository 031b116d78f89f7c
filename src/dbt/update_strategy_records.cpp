// DML action texts and the Update Strategy records' dictionary forms.
#include <array>
#include <utility>

#include "dbt/update_strategy.hpp"

namespace vz::dbt {

namespace {

// Translates DML actions to and from their DD_ texts through one shared table, and writes a reject
// reason as an ordered JSON object.
constexpr std::array<std::pair<DmlAction, std::string_view>, 4> kActionValues = {{
    {DmlAction::INSERT, "DD_INSERT"},
    {DmlAction::UPDATE, "DD_UPDATE"},
    {DmlAction::DELETE, "DD_DELETE"},
    {DmlAction::REJECT, "DD_REJECT"},
}};

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view action_value(DmlAction action) {
  // The action's numeric value is the row index, so a reordered row would silently return another
  // action's text.
  return kActionValues[static_cast<std::size_t>(action)].second;
}

std::optional<DmlAction> action_from_dd_name(std::string_view dd_name) {
  for (const auto& [action, value] : kActionValues) {
    if (value == dd_name) return action;
  }
  return std::nullopt;
}

nlohmann::ordered_json RejectReason::to_dict() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["condition"] = optional_text(condition);
  out["sql_condition"] = optional_text(sql_condition);
  // An absent reason leaves its key out, whereas the two conditions above are written as null.
  if (reason) out["reason"] = *reason;
  return out;
}

}  // namespace vz::dbt
