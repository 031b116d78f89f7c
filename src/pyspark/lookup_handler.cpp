// The Lookup: a lookup object over its table (or its SQL override, or its table under its source
// filter, read in its database's dialect and written as Spark SQL), probed by its condition for each input
// row; its return columns go out under its ports' names. An unconnected lookup is only called from
// expressions (":LKP.name(...)").
#include <fmt/format.h>

#include <algorithm>

#include "core/audit_grading.hpp"
#include "dbt/source_sql.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "sql/api.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::parser::Node;
using inf::parser::NodeKind;
using inf::reader::GraphNode;

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The facts of a lookup node; none read for a lookup without a definition.
const inf::reader::LookupFacts& lookup_facts(const inf::reader::PortFacts& facts, const GraphNode& node) {
  static const inf::reader::LookupFacts kNone;
  const auto* found = facts.transformations().lookup(node.instance_name);
  return found ? *found : kNone;
}

// The multiple-match policy word of the runtime.
std::string policy_word(std::string_view policy) {
  const std::string text = support::py::lower(support::py::strip(policy));
  if (text.find("last") != std::string::npos) return "last";
  if (text.find("first") != std::string::npos) return "first";
  if (text.find("error") != std::string::npos) return "error";
  return "any";
}

}  // namespace

const std::string& PySparkGenerator::emit_lookup_setup(const GraphNode& node) {
  const std::string key = support::py::lower(node.instance_name);
  if (const auto it = lookup_vars_.find(key); it != lookup_vars_.end()) return it->second;
  const std::string var = frame_var("lkp\x1f" + node.instance_name).substr(3);  // "lkp_<name>"
  const auto* transformation = inf::reader::transformation_of(node);
  const inf::reader::LookupFacts& facts = lookup_facts(*facts_, node);
  node_comment(node, "lookup table");

  // The lookup columns with their types, the input ports, the return port.
  std::vector<std::string> selected, types, inputs;
  const std::string returned = facts.ports.return_port.empty()
                                   ? "None"
                                   : support::py::repr(support::py::lower(facts.ports.return_port));
  const std::vector<std::string>& columns = facts.ports.lookup_columns;
  if (transformation)
    for (const auto& field : transformation->fields) {
      const std::string column = support::py::lower(field.name);
      if (listed(columns, field.name)) {
        selected.push_back(support::py::repr(column) + ": " + support::py::repr(column));
        types.push_back(support::py::repr(column) + ": " +
                        support::py::repr(runtime_type(field.datatype, field.precision, field.scale)));
      } else if (listed(facts.ports.pipeline_inputs, field.name)) {
        inputs.push_back(support::py::repr(column));
      }
    }

  // The rows of the lookup: its SQL override, else its table (under its source filter).
  const auto& table = facts.table;
  const auto& override_sql = facts.sql_override;
  const auto& filter = facts.source_filter;
  std::string source;
  if (override_sql || filter) {
    std::string query;
    if (override_sql) {
      query = dbt::process_sql_override_for_ast(*override_sql).sql;
    } else {
      std::vector<std::string> names;
      for (const auto& column : columns) names.push_back(column);
      query = "SELECT " + (names.empty() ? std::string("*") : join(names, ", ")) + " FROM " +
              support::py::strip(table.value_or("")) + " WHERE " +
              dbt::process_sql_override_for_ast(*filter).sql;
    }
    // Read in the dialect of the lookup's database and written as Spark SQL; a text the SQL layer cannot
    // read stays as written.
    const dbt::SourceSqlReading read = dbt::read_source_sql(query, facts.dialect);
    if (read.tree) {
      for (const auto& problem : read.problems)
        warnings_.push_back(fmt::format("Lookup '{}': {}", node.instance_name, problem));
      query = notebook_sql(read.tree);
    } else {
      warnings_.push_back(fmt::format(
          "Lookup '{}': its SQL could not be read as {} SQL — kept as written, which runs only where it is "
          "Spark SQL, verify",
          node.instance_name, dbt::dialect_label(facts.dialect)));
    }
    std::vector<std::string> names;
    query = bind_sql_parameters(query, names);
    std::vector<std::string> params;
    for (const auto& name : names)
      params.push_back(support::py::repr(name) + ": " + parameter_variable(name));
    source = "frame.sql(" + support::py::repr(query) +
             (params.empty() ? "" : ", params={" + join(params, ", ") + "}") + ").select({" +
             join(selected, ", ") + "}, types={" + join(types, ", ") + "})";
  } else if (table) {
    source = "frame.data(input=" + support::py::repr(support::py::lower(support::py::strip(*table))) +
             ").select({" + join(selected, ", ") + "}, types={" + join(types, ", ") + "})";
  } else {
    warnings_.push_back(
        fmt::format("Lookup '{}': no table name or SQL override — no row matches", node.instance_name));
    std::vector<std::string> names;
    for (const auto& column : columns) names.push_back(support::py::repr(support::py::lower(column)));
    source = "frame.empty([" + join(names, ", ") + "])";
  }

  // The condition over the lookup columns and the input ports: an equality matches NULL with NULL.
  std::string condition;
  if (const auto& attribute = facts.condition) {
    if (const auto tree = inf::reader::attribute_expression(*attribute)) {
      std::vector<const Node*> parts{tree->children.empty() || !tree->is_node(0) ? tree.get()
                                                                                 : &tree->node(0)};
      std::vector<std::string> texts;
      while (!parts.empty()) {
        const Node* part = parts.back();
        parts.pop_back();
        if (part->kind == NodeKind::and_op) {
          parts.push_back(&part->node(1));
          parts.push_back(&part->node(0));
        } else if (part->kind == NodeKind::comparison && part->token(1).text == "=") {
          uses_functions();
          texts.push_back("zt.same(" + translate_expr(part->children[0]) + ", " +
                          translate_expr(part->children[2]) + ")");
        } else {
          std::string text = translate_expr(*part);
          texts.push_back(plain_value(*part) ? literal_column(text) : std::move(text));
        }
      }
      condition = texts.size() == 1 ? texts.front() : "(" + join(texts, ") & (") + ")";
    } else {
      uses_functions();
      condition = "zt.untranslated(" + support::py::repr(*attribute->value) + ")";
      warnings_.push_back(
          fmt::format("Lookup '{}': condition could not be parsed — fails when it runs, implement "
                      "manually",
                      node.instance_name));
    }
  }
  if (condition.empty()) condition = literal_column("True");
  const auto& policy = facts.policy_setting;
  if (policy && support::py::lower(*policy).find("all") != std::string::npos)
    warnings_.push_back(fmt::format("Lookup '{}': policy '{}' — the first match is used, verify",
                                    node.instance_name, *policy));
  used_imports_.insert("ZtHash");
  writer_.line(var + " = ZtHash(" + source + ", lambda fc: " + condition +
               ", policy=" + support::py::repr(policy_word(policy.value_or("Use Any Value"))) + ", inputs=[" +
               join(inputs, ", ") + "], ret=" + returned + ")");
  return lookup_vars_.emplace(key, var).first->second;
}

void PySparkGenerator::handle_lookup(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  const std::string& var = emit_lookup_setup(node);
  if (facts_->upstreams(node.instance_name).empty()) {
    record_audit(node, var + " (called from expressions)", graded(core::kSemanticEquivalent, first));
    return;
  }
  node_comment(node, node_type(node));
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& port : lookup_facts(*facts_, node).ports.pipeline_inputs)
    inputs.emplace_back(support::py::lower(port), port);
  const std::string line = bind(node, var + ".find(" + input_table(node, inputs) + ")");
  writer_.blank();
  record_audit(node, line, graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
