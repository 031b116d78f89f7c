// The Target: its fields, each from the upstream column its connector names, written to the target
// table as the session loads it (rows treated as inserts, updates or deletes, the table emptied first);
// without such settings a slowly changing dimension found for the table sets how rows are written.
#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "inf/reader/load_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "inf/reader/transformation_kind.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

namespace {

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + support::py::repr(names[i]);
  return out;
}

}  // namespace

void PySparkGenerator::handle_target(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  writer_.comment(support::comment_form(node.instance_name) + " (Target Definition)");
  const std::string key = format_name(definition_name(node));
  const auto* const* definition = std::get_if<const inf::model::Target*>(&node.transformation_ref);
  const inf::model::Target* target = definition ? *definition : nullptr;

  std::vector<std::pair<std::string, std::string>> columns;
  std::vector<std::string> primary_keys;
  if (target) {
    for (const auto& field : target->fields) {
      columns.emplace_back(field.name, field.name);
      if (support::py::upper(field.key_type).find("PRIMARY") != std::string::npos)
        primary_keys.push_back(field.name);
    }
  } else {
    for (const auto& port : node.input_ports) columns.emplace_back(port.field_name, port.field_name);
  }
  // Only the connected fields are written: an update leaves the others as they are, an insert NULL.
  std::vector<std::pair<std::string, std::string>> connected;
  std::vector<std::string> names;
  for (const auto& column : columns) {
    names.push_back(support::py::repr(column.first));
    if (facts_->feed(node.instance_name, column.second)) connected.push_back(column);
  }
  std::string call = "frame.output(" + support::py::repr(key) + ", " + input_table(node, connected) +
                     ", columns=[" + join(names, ", ") + "]";

  // A target below an Update Strategy applies each row's action by the table's primary key; one below an
  // Update Strategy or a Router takes the rows they give it and no dimension handling of its own.
  if (!flagging_rows_) {
    FlaggingRows& rows = flagging_rows_.emplace(
        FlaggingRows{.updates = facts_->position_row(), .routers = facts_->position_row()});
    for (std::size_t i = 0; i < graph_->nodes.size(); ++i) {
      const auto kind = inf::reader::kind_of(graph_->nodes[i]);
      const std::uint64_t bit = std::uint64_t{1} << (i % 64);
      if (kind == inf::model::TransformationType::UPDATE_STRATEGY) rows.updates[i / 64] |= bit;
      if (kind == inf::model::TransformationType::ROUTER) rows.routers[i / 64] |= bit;
    }
  }
  const std::optional<std::size_t> at = facts_->position(node.instance_name);
  const bool flagged = at && facts_->ancestors_among(*at, flagging_rows_->updates) > 0;
  const bool routed = at && facts_->ancestors_among(*at, flagging_rows_->routers) > 0;
  // The session's load settings: rows treated as updates or deletes of the table's rows of the same key,
  // updates written as its writer's options say, the table emptied before the load.
  static const inf::reader::LoadFacts kNoLoad;
  const inf::reader::LoadFacts* found = facts_->transformations().load(node.instance_name);
  const inf::reader::LoadFacts& load = found ? *found : kNoLoad;
  const std::string treat = support::py::lower(load.treat_source_rows_as.value_or(""));
  const std::string updates = load.update_else_insert ? "upsert" : load.update_as_insert ? "insert" : "";
  std::string mode;
  if (!flagged && treat == "update") mode = updates.empty() ? "update" : updates;
  if (!flagged && treat == "delete") mode = "delete";
  if (flagged || (!mode.empty() && mode != "insert")) {
    if (primary_keys.empty())
      warnings_.push_back(fmt::format(
          "Target '{}': no primary key — updates and deletes match no row, verify", node.instance_name));
    call += ", keys=[" + quoted_list(primary_keys) + "]";
  }
  if (!mode.empty()) call += ", mode=" + support::py::repr(mode);
  if (flagged && !updates.empty()) call += ", updates=" + support::py::repr(updates);
  if (load.truncate) call += ", truncate=True";
  const core::SCDAnalysis* scd = flagged || routed || !mode.empty() ? nullptr : scd_analysis_of(key);
  if (scd) {
    // The table's key: its declared primary key, else the key the detector found.
    std::vector<std::string> keys = primary_keys;
    if (keys.empty() && scd->unique_key) {
      if (const auto* one = std::get_if<std::string>(&*scd->unique_key))
        keys.push_back(*one);
      else
        keys = std::get<std::vector<std::string>>(*scd->unique_key);
    }
    if (scd->scd_type == core::SCDType::TYPE_1 || scd->scd_type == core::SCDType::TYPE_2) {
      const bool type1 = scd->scd_type == core::SCDType::TYPE_1;
      if (keys.empty())
        warnings_.push_back(fmt::format(
            "SCD Type {}: unique_key not inferred for {} — rows are appended, verify", type1 ? 1 : 2, key));
      call += ", mode=" + support::py::repr(type1 ? "upsert" : "scd2") + ", keys=[" + quoted_list(keys) + "]";
      if (!type1) {
        std::vector<std::string> excluded;
        for (const auto& name : {scd->effective_start, scd->effective_end, scd->current_flag})
          if (name && !name->empty()) excluded.push_back(support::py::upper(*name));
        for (const auto& name : keys) excluded.push_back(support::py::upper(name));
        std::vector<std::string> tracked;
        if (target)
          for (const auto& field : target->fields)
            if (std::find(excluded.begin(), excluded.end(), support::py::upper(field.name)) == excluded.end())
              tracked.push_back(field.name);
        call += ", tracked_cols=[" + quoted_list(tracked) + "]";
        call += ", effective_from=" + support::py::repr(scd->effective_start.value_or("effective_from"));
        call += ", effective_to=" + support::py::repr(scd->effective_end.value_or("effective_to"));
        call += ", current_flag=" + support::py::repr(scd->current_flag.value_or("is_current"));
      }
    } else if (scd->scd_type == core::SCDType::TYPE_3) {
      writer_.comment("SCD Type 3: the previous-value columns are written as the mapping computes them");
      warnings_.push_back(fmt::format(
          "SCD Type 3: {} keeps previous values in its own columns — verify the mapping fills them", key));
    }
  }
  call += ")";
  writer_.line(call);
  writer_.blank();
  record_audit(node, call, graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
