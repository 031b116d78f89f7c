// Small workflows written in the tests: tasks, links, definitions and variables in a few lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "inf/model/export_records.hpp"
#include "orchestration/orchestration.hpp"

namespace vz::test {

namespace model = vz::inf::model;

/// A workflow with the folder that holds its worklets and the models of its sessions.
struct WorkflowFixture {
  model::Folder folder;
  model::Workflow workflow;
  orchestration::SessionModelMap models;
};

/// A task instance of the given type.
inline model::TaskInstance task(std::string name, std::string type, std::string task_name = "") {
  return {.name = std::move(name), .task_type = std::move(type), .task_name = std::move(task_name)};
}

/// A link with an optional condition.
inline model::WorkflowLink link(std::string from, std::string to, std::string condition = "") {
  return {.from_task = std::move(from), .to_task = std::move(to), .condition = std::move(condition)};
}

/// A task definition with attributes and VALUEPAIR children (name, value, execution order).
inline model::Task task_def(std::string name, std::string type, std::vector<model::Attribute> attributes = {},
                            std::vector<std::vector<std::string>> value_pairs = {}) {
  model::Task out{.name = std::move(name), .type = std::move(type), .attributes = std::move(attributes)};
  for (const auto& pair : value_pairs)
    out.generic_children.push_back(
        {.tag = "VALUEPAIR",
         .attributes = {{"NAME", pair.at(0)}, {"VALUE", pair.at(1)}, {"EXECORDER", pair.at(2)}}});
  return out;
}

/// A user-defined workflow variable.
inline model::MappingVariable variable(std::string name, std::string default_value,
                                       std::string datatype = "string", std::string user_defined = "YES") {
  return {.name = std::move(name),
          .datatype = std::move(datatype),
          .default_value = std::move(default_value),
          .user_defined = std::move(user_defined)};
}

}  // namespace vz::test
