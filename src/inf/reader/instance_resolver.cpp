#include "inf/reader/instance_resolver.hpp"

#include <span>

#include "support/numbers.hpp"

namespace vz::inf::reader {
namespace {

template <class Record>
const Record* first_named(const std::vector<Record>& records, std::string_view name) {
  for (const Record& r : records)
    if (r.name == name) return &r;
  return nullptr;
}

const model::Source* first_named(const std::vector<std::shared_ptr<model::Source>>& sources,
                                 std::string_view name) {
  for (const auto& s : sources)
    if (s && s->name == name) return s.get();
  return nullptr;
}

// A definition found by name, or no definition.
template <class Record>
DefinitionRef found(const Record* record) {
  if (record) return record;
  return std::monostate{};
}

template <class Field>
Port make_port(const Field& field, const std::string& instance_name,
               model::EnumOrText<model::PortType> port_type) {
  return Port{.instance_name = instance_name,
              .field_name = field.name,
              .port_type = std::move(port_type),
              .datatype = field.datatype,
              .precision = support::py_int(field.precision),
              .scale = support::py_int(field.scale)};
}

// Whether a port of type `type` is an input and whether it is an output of its transformation.
std::pair<bool, bool> port_sides(std::string_view type) {
  const bool is_output = type.find("OUTPUT") != std::string_view::npos;
  const bool is_input = type.find("INPUT") != std::string_view::npos ||
                        type.find("LOOKUP") != std::string_view::npos ||
                        type.find("MASTER") != std::string_view::npos;
  return {is_input, is_output};
}

// The ports of `transformations` in order, each list sized for what it holds.
void add_transformation_ports(std::span<const model::Transformation> transformations,
                              const std::string& instance_name, std::vector<Port>& inputs,
                              std::vector<Port>& outputs) {
  std::size_t input_count = 0, output_count = 0;
  for (const model::Transformation& tx : transformations)
    for (const model::TransformField& field : tx.fields) {
      const auto [is_input, is_output] = port_sides(field.port_type.text());
      input_count += is_input;
      output_count += is_output;
    }
  inputs.reserve(input_count);
  outputs.reserve(output_count);
  for (const model::Transformation& tx : transformations)
    for (const model::TransformField& field : tx.fields) {
      const auto [is_input, is_output] = port_sides(field.port_type.text());
      if (!is_output && !is_input) continue;
      Port port = make_port(field, instance_name, field.port_type);
      if (is_output && is_input) outputs.push_back(port);
      if (is_input)
        inputs.push_back(std::move(port));
      else
        outputs.push_back(std::move(port));
    }
}

// The folder of `repository` that a shortcut of `folder` named `name` points into, with the name of the
// object it refers to; null when there is no such shortcut or folder.
std::pair<const model::Folder*, std::string_view> shortcut_target(const model::Folder& folder,
                                                                  const model::Repository* repository,
                                                                  std::string_view name) {
  if (!repository) return {nullptr, {}};
  const model::Shortcut* shortcut = first_named(folder.shortcuts, name);
  if (!shortcut || shortcut->ref_object_name.empty()) return {nullptr, {}};
  for (const model::Folder& other : repository->folders)
    if (other.name == shortcut->folder_name && &other != &folder) return {&other, shortcut->ref_object_name};
  return {nullptr, {}};
}

// A source or target of `folder` named `name`, else the one a shortcut of that name refers to.
template <class Find>
DefinitionRef definition_or_shortcut(const model::Folder& folder, const model::Repository* repository,
                                     std::string_view name, Find find) {
  if (auto* definition = find(folder, name)) return definition;
  const auto [other, referred] = shortcut_target(folder, repository, name);
  if (other)
    if (auto* definition = find(*other, referred)) return definition;
  return std::monostate{};
}

}  // namespace

DefinitionRef resolve_instance(const model::Instance& instance, const model::Mapping& mapping,
                               const model::Folder& folder, const model::Repository* repository) {
  const std::string_view type = instance.transformation_type;
  const std::string_view name = instance.transformation_name;
  if (type == "Source Definition")
    return definition_or_shortcut(folder, repository, name, [](const model::Folder& f, std::string_view n) {
      return first_named(f.sources, n);
    });
  if (type == "Target Definition")
    return definition_or_shortcut(folder, repository, name, [](const model::Folder& f, std::string_view n) {
      return first_named(f.targets, n);
    });
  if (type == "Mapplet") return found(first_named(folder.mapplets, name));
  if (const auto* tx = first_named(mapping.transformations, name)) return tx;
  return found(first_named(folder.transformations, name));
}

std::pair<std::vector<Port>, std::vector<Port>> build_ports(const DefinitionRef& definition,
                                                            const model::Instance& instance) {
  std::vector<Port> inputs, outputs;
  const std::string& instance_name = instance.name;
  if (const auto* source = std::get_if<const model::Source*>(&definition)) {
    outputs.reserve((*source)->fields.size());
    for (const model::SourceField& field : (*source)->fields)
      outputs.push_back(make_port(field, instance_name, model::PortType::OUTPUT));
  } else if (const auto* target = std::get_if<const model::Target*>(&definition)) {
    inputs.reserve((*target)->fields.size());
    for (const model::TargetField& field : (*target)->fields)
      inputs.push_back(make_port(field, instance_name, model::PortType::INPUT));
  } else if (const auto* tx = std::get_if<const model::Transformation*>(&definition)) {
    add_transformation_ports(std::span(*tx, 1), instance_name, inputs, outputs);
  } else if (const auto* mapplet = std::get_if<const model::Mapplet*>(&definition)) {
    add_transformation_ports((*mapplet)->transformations, instance_name, inputs, outputs);
  }
  return {std::move(inputs), std::move(outputs)};
}

}  // namespace vz::inf::reader
