#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;

Dict Connector::to_dict() const {
  Dict d = Dict::object();
  d["from_instance"] = from_instance;
  d["from_field"] = from_field;
  d["from_instance_type"] = from_instance_type;
  d["to_instance"] = to_instance;
  d["to_field"] = to_field;
  d["to_instance_type"] = to_instance_type;
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict Instance::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["transformation_name"] = transformation_name;
  d["transformation_type"] = transformation_type;
  d["instance_type"] = instance_type.text();
  d["reusable"] = reusable;
  d["description"] = description;
  d["dbdname"] = dbdname;
  d["associated_source_instances"] = associated_source_instances;
  d["table_attributes"] = list_dict(table_attributes);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

Dict MappingVariable::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["datatype"] = datatype;
  d["precision"] = precision;
  d["scale"] = scale;
  d["default_value"] = default_value;
  d["description"] = description;
  d["is_expression_variable"] = is_expression_variable;
  d["is_param"] = is_param;
  d["agg_function"] = agg_function;
  d["user_defined"] = user_defined;
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict TargetLoadOrder::to_dict() const {
  Dict d = Dict::object();
  d["order"] = order;
  d["target_instance"] = target_instance;
  d["raw_attrs"] = map_dict(raw_attrs);
  return d;
}

Dict Mapping::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["description"] = description;
  d["is_valid"] = is_valid;
  d["object_version"] = object_version;
  d["version_number"] = version_number;
  d["transformations"] = list_dict(transformations);
  d["instances"] = list_dict(instances);
  d["connectors"] = list_dict(connectors);
  d["target_load_orders"] = list_dict(target_load_orders);
  d["mapping_variables"] = list_dict(mapping_variables);
  d["metadata_extensions"] = list_dict(metadata_extensions);
  d["raw_attrs"] = map_dict(raw_attrs);
  d["dataflow_graph"] = dataflow_graph ? reader::graph_to_dict(*dataflow_graph) : Dict();
  d["sources"] = list_dict(sources);
  add_generic_children(d, generic_children);
  return d;
}

Dict Mapplet::to_dict() const {
  Dict d = Dict::object();
  d["name"] = name;
  d["description"] = description;
  d["is_valid"] = is_valid;
  d["object_version"] = object_version;
  d["version_number"] = version_number;
  d["transformations"] = list_dict(transformations);
  d["instances"] = list_dict(instances);
  d["connectors"] = list_dict(connectors);
  d["mapping_variables"] = list_dict(mapping_variables);
  d["metadata_extensions"] = list_dict(metadata_extensions);
  d["raw_attrs"] = map_dict(raw_attrs);
  add_generic_children(d, generic_children);
  return d;
}

}  // namespace vz::inf::model
