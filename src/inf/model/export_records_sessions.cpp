#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;
using detail::optional_dict;

Dict Task::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["type"] = type;
  d["description"] = description;
  d["reusable"] = reusable;
  d["version_number"] = version_number;
  d["attributes"] = list_dict(attributes);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

Dict ConnectionReference::to_dict() const {
  Dict d = Dict::object();
  d["cnx_ref_name"] = cnx_ref_name;
  d["connection_name"] = connection_name;
  d["connection_type"] = connection_type;
  d["connection_subtype"] = connection_subtype;
  d["variable"] = variable;
  d["attributes"] = list_dict(attributes);
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict SessionExtension::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["type"] = type;
  d["subtype"] = subtype;
  d["sinstance_name"] = sinstance_name;
  d["transformation_type"] = transformation_type;
  d["dsq_inst_name"] = dsq_inst_name;
  d["dsq_inst_type"] = dsq_inst_type;
  d["connection_references"] = list_dict(connection_references);
  d["attributes"] = list_dict(attributes);
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict SessTransformationInst::to_dict() const {
  Dict d = Dict::object();
  d["sinstance_name"] = sinstance_name;
  d["transformation_name"] = transformation_name;
  d["transformation_type"] = transformation_type;
  d["partition_type"] = partition_type;
  d["is_repartition_point"] = is_repartition_point;
  d["stage"] = stage;
  d["pipeline"] = pipeline;
  d["attributes"] = list_dict(attributes);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

Dict ConfigReference::to_dict() const {
  Dict d = Dict::object();
  d["ref_object_name"] = ref_object_name;
  d["type"] = type;
  d["attributes"] = list_dict(attributes);
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict SessionComponent::to_dict() const {
  Dict d = Dict::object();
  d["type"] = type;
  d["ref_object_name"] = ref_object_name;
  d["reusable"] = reusable;
  d["attributes"] = list_dict(attributes);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

Dict Session::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["description"] = description;
  d["is_valid"] = is_valid;
  d["mapping_name"] = mapping_name;
  d["reusable"] = reusable;
  d["sort_order"] = sort_order;
  d["version_number"] = version_number;
  d["transformation_insts"] = list_dict(transformation_insts);
  d["config_reference"] = optional_dict(config_reference);
  d["session_extensions"] = list_dict(session_extensions);
  d["components"] = list_dict(components);
  d["attributes"] = list_dict(attributes);
  d["tasks"] = list_dict(tasks);
  d["metadata_extensions"] = list_dict(metadata_extensions);
  d["mapping_variables"] = list_dict(mapping_variables);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

}  // namespace vz::inf::model
