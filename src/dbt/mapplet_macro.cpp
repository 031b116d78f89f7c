// A mapplet's inside pulled out of its export record, the macro made from it, its file text and the
// pairing of an instance's ports with the mapplet's own.
#include "dbt/mapplet_macro.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "dbt/template_text.hpp"
#include "inf/reader/transformation_kind.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace py = support::py;

namespace detail {

// Turns a mapplet's export record into a macro and pairs an instance's ports with the mapplet's
// own. Extraction gathers pointers to the records plus the declared ports; translation picks
// parameter and output names from them, tries the graph walk and falls back to a pass-through
// body. The resulting ports and body are what the file text is made from, with names going through
// the same Jinja naming as the references in the body. Port pairing runs its own extraction and
// prefers declared ports over inferred ones, as translation does for parameters.
std::string tx_type_str(const inf::model::Transformation& tx) { return std::string(tx.type.text()); }

std::string tx_type_str(const inf::model::Instance& instance) { return instance.transformation_type; }

bool is_input_transformation(const inf::model::Transformation& tx) {
  return inf::reader::kind_of(tx) == inf::model::TransformationType::INPUT_TRANSFORMATION;
}

bool is_output_transformation(const inf::model::Transformation& tx) {
  return inf::reader::kind_of(tx) == inf::model::TransformationType::OUTPUT_TRANSFORMATION;
}

// Parameters are matched to columns by position, and the last one is repeated once they run out.
// With parameters a, b and columns x, y, z the list reads a AS x, b AS y, b AS z, each parameter
// written as a marked reference.
std::string build_passthrough_body(const std::vector<std::string>& param_names,
                                   const std::vector<std::string>& output_columns) {
  std::vector<std::string> lines;
  lines.reserve(output_columns.size());
  for (std::size_t i = 0; i < output_columns.size(); ++i) {
    // Without any parameter there is nothing to hand on: the column is NULL.
    const std::string value = param_names.empty()      ? std::string("NULL")
                              : i < param_names.size() ? jinja_ref(param_names[i])
                                                       : jinja_ref(param_names.back());
    lines.push_back("  " + value + " AS " + sql_name(output_columns[i]));
  }
  // No output columns leaves an empty select list, which would not be valid SQL, so all input
  // columns are taken.
  if (lines.empty()) lines.emplace_back("  *");
  return fmt::format("SELECT\n{}\nFROM {}", fmt::join(lines, ",\n"), kMappletInput);
}

}  // namespace detail

namespace {

std::vector<std::string> port_names(const std::vector<PortEntry>& ports) {
  std::vector<std::string> names;
  names.reserve(ports.size());
  for (const auto& port : ports) names.push_back(port.name);
  return names;
}

// A null transformation gives an empty list, the same result as one without fields. Callers read
// an empty list as a sign to fall back to another source of names.
std::vector<PortEntry> port_entries(const inf::model::Transformation* tx) {
  std::vector<PortEntry> ports;
  if (!tx) return ports;
  ports.reserve(tx->fields.size());
  for (const auto& field : tx->fields) ports.push_back({field.name, field.datatype});
  return ports;
}

// The distinct values of one connector end, in order of first appearance.
template <typename End, typename Field>
std::vector<std::string> distinct_ports(const std::vector<inf::model::Connector>& connectors,
                                        const std::string& instance, End end, Field field) {
  // The member pointers let one loop serve both directions: `end` picks which side must be the
  // instance, `field` which port name is collected. A port wired to several targets is listed
  // once, at its first connector, which keeps positions stable for the pairing.
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const auto& connector : connectors)
    if (connector.*end == instance && seen.insert(connector.*field).second) names.push_back(connector.*field);
  return names;
}

}  // namespace

// The pointers lead into the mapplet's own vectors, so the result is valid only while the mapplet
// lives and those vectors are not resized. The port lists are copies and do not depend on it.
MappletInternals extract_mapplet_internals(const inf::model::Mapplet& mapplet) {
  MappletInternals internals{.name = mapplet.name};
  const inf::model::Transformation* input = nullptr;
  const inf::model::Transformation* output = nullptr;
  // The loop runs to the end instead of stopping at a match, so a later Input or Output
  // transformation replaces an earlier one.
  for (const auto& tx : mapplet.transformations) {
    internals.transformations.push_back(&tx);
    if (detail::is_input_transformation(tx)) {
      input = &tx;
    } else if (detail::is_output_transformation(tx)) {
      output = &tx;
    }
  }
  for (const auto& instance : mapplet.instances) internals.instances.push_back(&instance);
  for (const auto& connector : mapplet.connectors) internals.connectors.push_back(&connector);
  internals.input_ports = port_entries(input);
  internals.output_ports = port_entries(output);
  return internals;
}

MacroOutput translate_mapplet_to_sql(const inf::model::Mapplet& mapplet, const inf::model::Folder* /*folder*/,
                                     const std::optional<std::vector<std::string>>& external_input_columns,
                                     const std::optional<std::vector<std::string>>& external_output_columns) {
  const MappletInternals internals = extract_mapplet_internals(mapplet);
  MacroOutput out{.macro_name = jinja_name(mapplet.name)};

  std::vector<std::string> params;
  // A list that is given but empty is treated like one that is absent.
  if (external_input_columns && !external_input_columns->empty()) {
    params = *external_input_columns;
  } else if (!internals.input_ports.empty()) {
    params = port_names(internals.input_ports);
  } else {
    params = detail::infer_input_port_names(internals);
  }
  if (external_output_columns && !external_output_columns->empty()) {
    out.output_columns = *external_output_columns;
  } else if (!internals.output_ports.empty()) {
    out.output_columns = port_names(internals.output_ports);
  } else {
    // The last resort copies the parameters chosen above. The copy is made before the walk, so a
    // later change of the parameters does not reach the output columns.
    out.output_columns = params;
  }

  // The walk writes into the same warning list as the fallback, so whatever it reported stays
  // ahead of the pass-through warning.
  if (auto body = detail::attempt_internal_walk(internals, out.warnings)) {
    out.sql_body = detail::parameter_references(*body, mapplet.mapping_variables);
    // After a successful walk the inferred source ports, if there are any, replace even columns
    // supplied by the caller. An empty inference keeps the earlier choice, so the macro does not
    // lose its parameters.
    if (auto internal_params = detail::infer_input_port_names(internals); !internal_params.empty())
      params = std::move(internal_params);
  } else {
    out.is_passthrough = true;
    out.sql_body = detail::build_passthrough_body(params, out.output_columns);
    // A mapplet without transformations gets the pass-through body without this warning, since
    // there was nothing to translate.
    if (!internals.transformations.empty()) {
      out.warnings.push_back(fmt::format(
          "Mapplet '{}': internal graph walk could not produce translated SQL, generated passthrough macro",
          mapplet.name));
    }
  }
  out.input_ports.reserve(params.size());
  // Datatypes are not carried over: each parameter is declared as string, whatever its port said.
  // The names are moved out, so `params` must not be read after this loop.
  for (auto& name : params) out.input_ports.push_back({std::move(name), "string"});
  return out;
}

std::string generate_macro_file(std::string_view mapplet_name, const std::vector<PortEntry>& input_ports,
                                std::string_view sql_body) {
  std::vector<std::string> params;
  params.reserve(input_ports.size());
  // jinja_ref spells its references through the same jinja_name, which is what makes the signature
  // agree with the body. Changing one side alone would leave references to undefined names. In the
  // format text below, doubled braces print as single ones.
  for (const auto& port : input_ports) params.push_back(jinja_name(port.name));
  // The body is marked text: its parameter references are code, everything else prints as written.
  return fmt::format("{{% macro {}({}) %}}\n{}\n{{% endmacro %}}\n", jinja_name(mapplet_name),
                     fmt::join(params, ", "), template_text(sql_body));
}

std::vector<PortMapping> build_port_mapping(const inf::model::Instance& mplt_instance,
                                            const inf::model::Mapplet& mapplet_definition,
                                            const std::vector<inf::model::Connector>& connectors) {
  using inf::model::Connector;
  const MappletInternals internals = extract_mapplet_internals(mapplet_definition);
  // External names come from the connectors around the instance: ports it receives are inputs,
  // ports it sends from are outputs. Their order is that of first appearance among the connectors,
  // and the pairing below depends on it.
  const auto external_inputs =
      distinct_ports(connectors, mplt_instance.name, &Connector::to_instance, &Connector::to_field);
  const auto external_outputs =
      distinct_ports(connectors, mplt_instance.name, &Connector::from_instance, &Connector::from_field);
  // Declared ports take precedence; the graph is consulted only when the mapplet has no Input
  // ports, and likewise for outputs below.
  const auto internal_inputs = internals.input_ports.empty() ? detail::infer_input_port_names(internals)
                                                             : port_names(internals.input_ports);
  const auto internal_outputs = internals.output_ports.empty() ? detail::infer_output_port_names(internals)
                                                               : port_names(internals.output_ports);
  std::vector<PortMapping> pairs;
  pairs.reserve(external_inputs.size() + external_outputs.size());
  // Pairs strictly by index, without comparing names. External X, Y, Z against internal A, B gives
  // X with A, Y with B and Z with itself; surplus internal names stay unpaired.
  const auto pair_up = [&](const std::vector<std::string>& external, const std::vector<std::string>& internal,
                           const char* direction) {
    for (std::size_t i = 0; i < external.size(); ++i)
      pairs.push_back({external[i], i < internal.size() ? internal[i] : external[i], direction});
  };
  pair_up(external_inputs, internal_inputs, "input");
  pair_up(external_outputs, internal_outputs, "output");
  return pairs;
}

}  // namespace vz::dbt
