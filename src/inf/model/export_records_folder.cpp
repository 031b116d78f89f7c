#include "inf/model/dict_helpers.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;

Dict Config::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["description"] = description;
  d["is_default"] = is_default;
  d["version_number"] = version_number;
  d["attributes"] = list_dict(attributes);
  d["metadata_extensions"] = list_dict(metadata_extensions);
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict Shortcut::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["repository_name"] = repository_name;
  d["ref_object_name"] = ref_object_name;
  d["referenced_dbd"] = referenced_dbd;
  d["reference_type"] = reference_type;
  d["object_type"] = object_type;
  d["object_subtype"] = object_subtype;
  d["folder_name"] = folder_name;
  d["dbdname"] = dbdname;
  d["comments"] = comments;
  d["version_number"] = version_number;
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict Folder::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["description"] = description;
  d["owner"] = owner;
  d["group"] = group;
  d["shared"] = shared;
  d["permissions"] = permissions;
  d["uuid"] = uuid;
  d["sources"] = list_dict(sources);
  d["targets"] = list_dict(targets);
  d["transformations"] = list_dict(transformations);
  d["mappings"] = list_dict(mappings);
  d["mapplets"] = list_dict(mapplets);
  d["workflows"] = list_dict(workflows);
  // Worklets follow the workflows, although declared after the shortcuts.
  d["worklets"] = list_dict(worklets);
  d["sessions"] = list_dict(sessions);
  d["tasks"] = list_dict(tasks);
  d["configs"] = list_dict(configs);
  d["schedulers"] = list_dict(schedulers);
  d["shortcuts"] = list_dict(shortcuts);
  d["metadata_extensions"] = list_dict(metadata_extensions);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

Dict Repository::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["version"] = version;
  d["codepage"] = codepage;
  d["database_type"] = database_type;
  d["folders"] = list_dict(folders);
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict PowermartAST::to_dict() const {
  Dict d = Dict::object();
  d["creation_date"] = creation_date;
  d["repository_version"] = repository_version;
  d["repositories"] = list_dict(repositories);
  d["warnings"] = warnings;
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

std::string PowermartAST::to_json(int indent) const {
  return support::dumps(to_dict(), {.indent = indent, .ensure_ascii = false});
}

void PowermartAST::dump(const std::filesystem::path& path) const {
  // The whole text is built before the file is touched; the directory is never created.
  support::write_text_file(path, to_json(), /*create_parents=*/false);
}

}  // namespace vz::inf::model
