/*
 * Builds the Dict for the top of the model and writes it out as JSON. The nesting drives the work:
 * PowermartAST::to_dict passes its repositories to list_dict, a Repository does the same with its
 * folders, and a Folder with the objects it holds. The result feeds to_json, which in turn feeds
 * dump, so a key renamed in one of these records changes both the JSON text and the written file.
 */
#include "inf/model/dict_helpers.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;
using detail::put;

Dict Config::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "description", description);
  put(d, "is_default", is_default);
  put(d, "version_number", version_number);
  // attributes is a list of records here, while raw_attrs is a map, so the two need different
  // converters.
  put(d, "attributes", list_dict(attributes));
  put(d, "metadata_extensions", list_dict(metadata_extensions));
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// A shortcut is written as the names and types that describe its reference. The referenced object
// is neither looked up nor embedded.
Dict Shortcut::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "repository_name", repository_name);
  put(d, "ref_object_name", ref_object_name);
  put(d, "referenced_dbd", referenced_dbd);
  put(d, "reference_type", reference_type);
  put(d, "object_type", object_type);
  put(d, "object_subtype", object_subtype);
  put(d, "folder_name", folder_name);
  put(d, "dbdname", dbdname);
  put(d, "comments", comments);
  put(d, "version_number", version_number);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// Keys are added in the order of the put calls, so moving a line can move its key in the output.
// Keep the sequence when adding a new kind of object.
Dict Folder::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "description", description);
  put(d, "owner", owner);
  put(d, "group", group);
  put(d, "shared", shared);
  put(d, "permissions", permissions);
  put(d, "uuid", uuid);
  put(d, "sources", list_dict(sources));
  put(d, "targets", list_dict(targets));
  put(d, "transformations", list_dict(transformations));
  put(d, "mappings", list_dict(mappings));
  put(d, "mapplets", list_dict(mapplets));
  put(d, "workflows", list_dict(workflows));
  // Worklets follow the workflows, although declared after the shortcuts.
  put(d, "worklets", list_dict(worklets));
  put(d, "sessions", list_dict(sessions));
  put(d, "tasks", list_dict(tasks));
  put(d, "configs", list_dict(configs));
  put(d, "schedulers", list_dict(schedulers));
  put(d, "shortcuts", list_dict(shortcuts));
  put(d, "metadata_extensions", list_dict(metadata_extensions));
  put(d, "raw_attrs", map_dict(raw_attrs));
  // The helper works on the Dict once the named keys are in it, so it stays last.
  add_generic_children(d, generic_children);
  return d;
}

Dict Repository::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "version", version);
  put(d, "codepage", codepage);
  put(d, "database_type", database_type);
  put(d, "folders", list_dict(folders));
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

Dict PowermartAST::to_dict() const {
  Dict d = Dict::object();
  put(d, "creation_date", creation_date);
  put(d, "repository_version", repository_version);
  put(d, "repositories", list_dict(repositories));
  // Warnings go in directly, with no record conversion, and so become part of the exported JSON.
  put(d, "warnings", warnings);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

std::string PowermartAST::to_json(int indent) const {
  return support::dumps(to_dict(), {.indent = indent, .ensure_ascii = false});
}

// No indent is passed, so the file gets the default of to_json. The parent directory has to exist
// beforehand. An exception while the text is being built leaves an earlier file at path as it was.
void PowermartAST::dump(const std::filesystem::path& path) const {
  // The whole text is built before the file is touched; the directory is never created.
  support::write_text_file(path, to_json(), /*create_parents=*/false);
}

}  // namespace vz::inf::model
