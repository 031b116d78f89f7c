/*
 * Exports mappings and mapplets together with the parts they are wired from. Mapping::to_dict and
 * Mapplet::to_dict take in their instances, connectors and variables through list_dict. Relations
 * between parts stay as stored values: a connector gives its two ends, and a load order gives its
 * target instance, so nothing is resolved or checked on the way out. A mapping adds load orders, a
 * data-flow graph and sources to what a mapplet has.
 */
#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::add_generic_children;
using detail::list_dict;
using detail::map_dict;
using detail::put;

// An edge is written as two ends, each given by instance, field and instance type. An edge that
// refers to a missing instance is exported unchanged, so a reader has to match the ends against
// the instances itself.
Dict Connector::to_dict() const {
  Dict d = Dict::object();
  put(d, "from_instance", from_instance);
  put(d, "from_field", from_field);
  put(d, "from_instance_type", from_instance_type);
  put(d, "to_instance", to_instance);
  put(d, "to_field", to_field);
  put(d, "to_instance_type", to_instance_type);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

Dict Instance::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "transformation_name", transformation_name);
  put(d, "transformation_type", transformation_type);
  // The type goes in as the string from text(), not as the member object.
  put(d, "instance_type", instance_type.text());
  put(d, "reusable", reusable);
  put(d, "description", description);
  put(d, "dbdname", dbdname);
  // This list can go to put directly, while table_attributes holds records that list_dict has to
  // convert first.
  put(d, "associated_source_instances", associated_source_instances);
  put(d, "table_attributes", list_dict(table_attributes));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

// The flags is_expression_variable and is_param are written independently; no rule here makes one
// exclude the other.
Dict MappingVariable::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "datatype", datatype);
  put(d, "precision", precision);
  put(d, "scale", scale);
  put(d, "default_value", default_value);
  put(d, "description", description);
  put(d, "is_expression_variable", is_expression_variable);
  put(d, "is_param", is_param);
  put(d, "agg_function", agg_function);
  put(d, "user_defined", user_defined);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

// The load position is stored in the record as order. Mapping does not sort by it before export,
// so readers should use this value and not the position in the list.
Dict TargetLoadOrder::to_dict() const {
  Dict d = Dict::object();
  put(d, "order", order);
  put(d, "target_instance", target_instance);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

Dict Mapping::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "description", description);
  put(d, "is_valid", is_valid);
  put(d, "object_version", object_version);
  put(d, "version_number", version_number);
  put(d, "transformations", list_dict(transformations));
  put(d, "instances", list_dict(instances));
  put(d, "connectors", list_dict(connectors));
  put(d, "target_load_orders", list_dict(target_load_orders));
  put(d, "mapping_variables", list_dict(mapping_variables));
  put(d, "metadata_extensions", list_dict(metadata_extensions));
  put(d, "raw_attrs", map_dict(raw_attrs));
  // The graph is converted by the reader code, not by a to_dict of its own. It may be unset: the
  // test guards the dereference, and the key then gets an empty Dict.
  put(d, "dataflow_graph", dataflow_graph ? reader::graph_to_dict(*dataflow_graph) : Dict());
  // Sources come after raw_attrs and the graph, so raw_attrs is not the last named key here as it
  // is in Mapplet.
  put(d, "sources", list_dict(sources));
  add_generic_children(d, generic_children);
  return d;
}

// The shared keys come in the same order as in Mapping. Code that reads a mapping can read a
// mapplet too, as long as it does not require target_load_orders, dataflow_graph or sources.
Dict Mapplet::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "description", description);
  put(d, "is_valid", is_valid);
  put(d, "object_version", object_version);
  put(d, "version_number", version_number);
  put(d, "transformations", list_dict(transformations));
  put(d, "instances", list_dict(instances));
  put(d, "connectors", list_dict(connectors));
  put(d, "mapping_variables", list_dict(mapping_variables));
  put(d, "metadata_extensions", list_dict(metadata_extensions));
  put(d, "raw_attrs", map_dict(raw_attrs));
  add_generic_children(d, generic_children);
  return d;
}

}  // namespace vz::inf::model
