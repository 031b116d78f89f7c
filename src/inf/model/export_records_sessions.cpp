/*
 * Exports sessions and the task-level records around them. Session::to_dict gathers the most: its
 * transformation instances, extensions, components and tasks go through list_dict, and its single
 * config reference goes through optional_dict. An extension in turn brings its connection
 * references, so one call on a session reaches several levels down. Each call fills a fresh local
 * Dict, so the methods share no state.
 */
#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;
using detail::optional_dict;
using detail::put;

// The task type is data, not a subclass: tasks of different types share this one method. Details
// beyond the named keys can reach the result only through attributes, raw_attrs or the generic
// children.
Dict Task::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "type", type);
  put(d, "description", description);
  put(d, "reusable", reusable);
  put(d, "version_number", version_number);
  put(d, "attributes", list_dict(attributes));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

// connection_name and variable are both written, with no choice made between them, so a reader has
// to decide which one applies.
Dict ConnectionReference::to_dict() const {
  Dict d = Dict::object();
  put(d, "cnx_ref_name", cnx_ref_name);
  put(d, "connection_name", connection_name);
  put(d, "connection_type", connection_type);
  put(d, "connection_subtype", connection_subtype);
  put(d, "variable", variable);
  put(d, "attributes", list_dict(attributes));
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// Like ConnectionReference and ConfigReference, this record adds no generic children to its
// result.
Dict SessionExtension::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "type", type);
  put(d, "subtype", subtype);
  put(d, "sinstance_name", sinstance_name);
  put(d, "transformation_type", transformation_type);
  put(d, "dsq_inst_name", dsq_inst_name);
  put(d, "dsq_inst_type", dsq_inst_type);
  // Connection references carry attributes of their own, which stay inside each reference and are
  // not merged with the attributes of the extension.
  put(d, "connection_references", list_dict(connection_references));
  put(d, "attributes", list_dict(attributes));
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// The partition type, stage and pipeline are copied as stored; nothing here computes them or
// orders the instances by them.
Dict SessTransformationInst::to_dict() const {
  Dict d = Dict::object();
  put(d, "sinstance_name", sinstance_name);
  put(d, "transformation_name", transformation_name);
  put(d, "transformation_type", transformation_type);
  put(d, "partition_type", partition_type);
  put(d, "is_repartition_point", is_repartition_point);
  put(d, "stage", stage);
  put(d, "pipeline", pipeline);
  put(d, "attributes", list_dict(attributes));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

// Only the name and type of the referenced object are written, plus the attributes held on the
// reference. Config objects themselves are exported by Folder under configs.
Dict ConfigReference::to_dict() const {
  Dict d = Dict::object();
  put(d, "ref_object_name", ref_object_name);
  put(d, "type", type);
  put(d, "attributes", list_dict(attributes));
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// ref_object_name is written but not followed, whatever the reusable flag says, so the result
// never contains the referenced object under that key.
Dict SessionComponent::to_dict() const {
  Dict d = Dict::object();
  put(d, "type", type);
  put(d, "ref_object_name", ref_object_name);
  put(d, "reusable", reusable);
  put(d, "attributes", list_dict(attributes));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

Dict Session::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "description", description);
  put(d, "is_valid", is_valid);
  // The mapping appears by name alone, which keeps its whole tree from being repeated in each
  // session that uses it.
  put(d, "mapping_name", mapping_name);
  put(d, "reusable", reusable);
  put(d, "sort_order", sort_order);
  put(d, "version_number", version_number);
  put(d, "transformation_insts", list_dict(transformation_insts));
  // This is one optional record, not a list, and the unset case is left to optional_dict, so there
  // is no test before the call.
  put(d, "config_reference", optional_dict(config_reference));
  put(d, "session_extensions", list_dict(session_extensions));
  put(d, "components", list_dict(components));
  put(d, "attributes", list_dict(attributes));
  put(d, "tasks", list_dict(tasks));
  put(d, "metadata_extensions", list_dict(metadata_extensions));
  put(d, "mapping_variables", list_dict(mapping_variables));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

}  // namespace vz::inf::model
