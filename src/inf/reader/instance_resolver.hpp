// Finds the definition an instance of a mapping refers to and turns its fields into the instance's ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inf/model/export_records.hpp"
#include "inf/reader/dataflow_graph.hpp"

namespace vz::inf::reader {

/// The definitions of one folder by name, the first of each name, made once for all the instances of its
/// mappings. The folder must outlive it and keep its records where they are.
class FolderIndex {
 public:
  explicit FolderIndex(const model::Folder& folder);

  template <class Record>
  using ByName = std::unordered_map<std::string_view, const Record*>;

  const model::Folder& folder;
  ByName<model::Source> sources;
  ByName<model::Target> targets;
  ByName<model::Mapplet> mapplets;
  ByName<model::Transformation> transformations;
  ByName<model::Shortcut> shortcuts;
};

/// resolve_instance for the instances of one mapping of an indexed folder, each found through a hash.
class InstanceResolver {
 public:
  /// The mapping's transformations are indexed here; `folder` and `mapping` must outlive the resolver.
  InstanceResolver(const model::Mapping& mapping, const FolderIndex& folder,
                   const model::Repository* repository = nullptr);
  DefinitionRef resolve(const model::Instance& instance) const;

 private:
  const FolderIndex& folder_;
  const model::Repository* repository_;
  FolderIndex::ByName<model::Transformation> transformations_;
};

/// Whether `instance`, of a mapping of the indexed folder, takes its definition through a shortcut into a
/// folder that `repository` does not hold (apart from the indexed folder itself): while an export is
/// read, a later folder may be that one.
bool refers_to_absent_folder(const FolderIndex& folder, const model::Repository& repository,
                             const model::Instance& instance);

/// The definition `instance` names: a folder source, target or mapplet for the types "Source
/// Definition", "Target Definition" and "Mapplet", otherwise a transformation of the mapping or else
/// of the folder. Names compare exactly; the first match in list order wins. A source or target that
/// the folder holds only as a shortcut resolves to the definition the shortcut refers to in another
/// folder of `repository` (when given). None when not found.
DefinitionRef resolve_instance(const model::Instance& instance, const model::Mapping& mapping,
                               const model::Folder& folder, const model::Repository* repository = nullptr);

/// The (input, output) ports of an instance resolved to `definition`: a source's fields are outputs, a
/// target's inputs; a transformation field (or one of any transformation inside a mapplet) is an
/// output when its port type contains "OUTPUT" and an input when it contains "INPUT", "LOOKUP" or
/// "MASTER". No definition gives no ports.
std::pair<std::vector<Port>, std::vector<Port>> build_ports(const DefinitionRef& definition,
                                                            const model::Instance& instance);

}  // namespace vz::inf::reader
