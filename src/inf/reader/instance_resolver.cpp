/*
 * Resolves an instance to its definition and lists the fields of that definition as ports. A hash
 * from name to record is built once per folder and once per mapping, and each lookup goes through
 * these, falling back on a linear scan when a shortcut leads into another folder. The outcome is a
 * variant that holds a definition pointer or monostate, and port building branches on it. Indexes
 * and results point straight into the model's records, so the model must stay in place while they
 * are used.
 */
#include "inf/reader/instance_resolver.hpp"

#include <span>

#include "inf/reader/transformation_kind.hpp"
#include "support/numbers.hpp"

namespace vz::inf::reader {
namespace {

// Compares names exactly and returns the address of the vector's own element. It serves the folder
// a shortcut points into, for which no index has been built.
template <class Record>
const Record* first_named(const std::vector<Record>& records, std::string_view name) {
  for (const Record& r : records)
    if (r.name == name) return &r;
  return nullptr;
}

// The overload for sources, which are held by shared pointer: null entries are passed over, and
// the raw pointer returned does not keep the source alive.
const model::Source* first_named(const std::vector<std::shared_ptr<model::Source>>& sources,
                                 std::string_view name) {
  for (const auto& s : sources)
    if (s && s->name == name) return s.get();
  return nullptr;
}

// Each record of `records` under its name, the first of a name kept.
template <class Record>
void index_by_name(const std::vector<Record>& records, FolderIndex::ByName<Record>& index) {
  // The keys are views of the records' own name strings, so renaming or moving a record after this
  // would break the index.
  index.reserve(records.size());
  for (const Record& record : records) index.try_emplace(record.name, &record);
}

template <class Record>
const Record* lookup(const FolderIndex::ByName<Record>& index, std::string_view name) {
  const auto found = index.find(name);
  return found == index.end() ? nullptr : found->second;
}

// A definition found by name, or no definition.
template <class Record>
DefinitionRef found(const Record* record) {
  // A null pointer must become monostate here. Stored as it is, it would count as a found
  // definition, and build_ports would dereference it.
  if (record) return record;
  return std::monostate{};
}

// Works for source, target and transformation fields alike, since these share the member names
// read here. The port type is passed separately because source and target ports get theirs from
// the caller.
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
  // The words are searched inside the type, so a combined type can be on both sides:
  // "INPUT/OUTPUT" and "LOOKUP/OUTPUT" give {true, true}, "OUTPUT" gives {false, true}, and "LOCAL
  // VARIABLE" gives {false, false}.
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
  // The first pass only counts, each bool adding 0 or 1, so that both lists are allocated once
  // before the second pass fills them.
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
      // A port on neither side, such as a local variable, is internal to the transformation and is
      // dropped.
      if (!is_output && !is_input) continue;
      Port port = make_port(field, instance_name, field.port_type);
      // A port on both sides goes into both lists. The copy for the outputs has to come first,
      // because the push below moves the port away.
      if (is_output && is_input) outputs.push_back(port);
      if (is_input)
        inputs.push_back(std::move(port));
      else
        outputs.push_back(std::move(port));
    }
}

// The shortcut of the indexed folder named `name` that refers to an object, or null.
const model::Shortcut* referring_shortcut(const FolderIndex& index, std::string_view name) {
  // A shortcut that names no object is treated as if it did not exist.
  const model::Shortcut* shortcut = lookup(index.shortcuts, name);
  return shortcut && !shortcut->ref_object_name.empty() ? shortcut : nullptr;
}

// The first folder of `repository` other than the indexed one that is named `name`, or null.
const model::Folder* other_folder(const FolderIndex& index, const model::Repository& repository,
                                  std::string_view name) {
  // The indexed folder is told apart by address, not by name, so another folder with the same name
  // still qualifies. This relies on the indexed folder being the very element of the repository's
  // list, not a copy.
  for (const model::Folder& other : repository.folders)
    if (other.name == name && &other != &index.folder) return &other;
  return nullptr;
}

// The folder of `repository` that a shortcut of the indexed folder named `name` points into, with the
// name of the object it refers to; null when there is no such shortcut or folder.
std::pair<const model::Folder*, std::string_view> shortcut_target(const FolderIndex& index,
                                                                  const model::Repository* repository,
                                                                  std::string_view name) {
  if (!repository) return {nullptr, {}};
  const model::Shortcut* shortcut = referring_shortcut(index, name);
  if (!shortcut) return {nullptr, {}};
  if (const model::Folder* other = other_folder(index, *repository, shortcut->folder_name))
    return {other, shortcut->ref_object_name};
  return {nullptr, {}};
}

}  // namespace

// Sources are indexed by hand because they sit behind shared pointers that may be null; the other
// lists hold records directly and share index_by_name.
FolderIndex::FolderIndex(const model::Folder& folder) : folder(folder) {
  sources.reserve(folder.sources.size());
  for (const auto& source : folder.sources)
    if (source) sources.try_emplace(source->name, source.get());
  index_by_name(folder.targets, targets);
  index_by_name(folder.mapplets, mapplets);
  index_by_name(folder.transformations, transformations);
  index_by_name(folder.shortcuts, shortcuts);
}

InstanceResolver::InstanceResolver(const model::Mapping& mapping, const FolderIndex& folder,
                                   const model::Repository* repository)
    : folder_(folder), repository_(repository) {
  index_by_name(mapping.transformations, transformations_);
}

// The type decides which index is searched. Sources and targets may go on through a shortcut;
// mapplets and transformations may not.
DefinitionRef InstanceResolver::resolve(const model::Instance& instance) const {
  const std::string_view type = instance.transformation_type;
  const std::string_view name = instance.transformation_name;
  // A name of this folder's index, else in the folder a shortcut of that name refers to (found by a scan:
  // shortcuts are few).
  const auto here_or_shortcut = [&](const auto& here, auto scan) -> DefinitionRef {
    // A definition in this folder wins over a shortcut of the same name, and the repository is
    // then not consulted.
    if (const auto found = here.find(name); found != here.end()) return found->second;
    const auto [other, referred] = shortcut_target(folder_, repository_, name);
    // One shortcut is followed and no more: the scan looks at the other folder's definitions, not
    // at its shortcuts. A target folder without the object ends in monostate.
    if (other)
      if (const auto* definition = scan(*other, referred)) return definition;
    return std::monostate{};
  };
  if (type == "Source Definition")
    return here_or_shortcut(folder_.sources, [](const model::Folder& f, std::string_view n) {
      return first_named(f.sources, n);
    });
  if (type == "Target Definition")
    return here_or_shortcut(folder_.targets, [](const model::Folder& f, std::string_view n) {
      return first_named(f.targets, n);
    });
  // A mapplet that is not found ends here as no definition, even if a transformation has the same
  // name.
  if (kind_of_type(type) == model::TransformationType::MAPPLET) return found(lookup(folder_.mapplets, name));
  // The mapping's own transformations come before the folder's, so a local one hides a folder one
  // of equal name.
  if (const auto* tx = lookup(transformations_, name)) return tx;
  return found(lookup(folder_.transformations, name));
}

bool refers_to_absent_folder(const FolderIndex& folder, const model::Repository& repository,
                             const model::Instance& instance) {
  const std::string_view type = instance.transformation_type;
  const std::string_view name = instance.transformation_name;
  // Other types count as present because resolve follows no shortcut for them, so a folder read
  // later could not change their result.
  const bool here = type == "Source Definition"   ? folder.sources.contains(name)
                    : type == "Target Definition" ? folder.targets.contains(name)
                                                  : true;
  if (here) return false;
  const model::Shortcut* shortcut = referring_shortcut(folder, name);
  // A folder that is there but lacks the object gives false: the question is whether the folder is
  // missing, not whether the definition is.
  return shortcut && !other_folder(folder, repository, shortcut->folder_name);
}

DefinitionRef resolve_instance(const model::Instance& instance, const model::Mapping& mapping,
                               const model::Folder& folder, const model::Repository* repository) {
  // The index needs a name of its own because the resolver keeps a reference to it. The result
  // points into the folder or mapping, so it outlives both. Each call indexes the whole folder
  // again; for many instances, share one FolderIndex and resolver.
  const FolderIndex index(folder);
  return InstanceResolver(mapping, index, repository).resolve(instance);
}

std::pair<std::vector<Port>, std::vector<Port>> build_ports(const DefinitionRef& definition,
                                                            const model::Instance& instance) {
  std::vector<Port> inputs, outputs;
  const std::string& instance_name = instance.name;
  // The pointers inside the variant are dereferenced without a test, which holds because resolve
  // yields monostate in place of null.
  if (const auto* source = std::get_if<const model::Source*>(&definition)) {
    outputs.reserve((*source)->fields.size());
    for (const model::SourceField& field : (*source)->fields)
      outputs.push_back(make_port(field, instance_name, model::PortType::OUTPUT));
  } else if (const auto* target = std::get_if<const model::Target*>(&definition)) {
    inputs.reserve((*target)->fields.size());
    for (const model::TargetField& field : (*target)->fields)
      inputs.push_back(make_port(field, instance_name, model::PortType::INPUT));
  } else if (const auto* tx = std::get_if<const model::Transformation*>(&definition)) {
    // The single transformation is viewed as a span of one, so that it takes the same path as a
    // mapplet's list.
    add_transformation_ports(std::span(*tx, 1), instance_name, inputs, outputs);
  } else if (const auto* mapplet = std::get_if<const model::Mapplet*>(&definition)) {
    // Ports of the transformations inside the mapplet all carry the instance's name, and equal
    // field names from two of them are both kept.
    add_transformation_ports((*mapplet)->transformations, instance_name, inputs, outputs);
  }
  return {std::move(inputs), std::move(outputs)};
}

}  // namespace vz::inf::reader
