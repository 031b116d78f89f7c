// The Source Qualifier: the rows it reads from its sources. One source read whole becomes a read of its
// table; an SQL override, a join of several sources, a source filter or distinct rows become the
// qualifier's query (dbt/qualifier_query.hpp) in Spark SQL, run over the source tables with the mapping
// parameters bound.
#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "dbt/model_sql_renderer.hpp"
#include "dbt/qualifier_query.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "sql/api.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

namespace {

// The table of a source as an SQL name: itself when it is a plain name, else in back quotes.
std::string sql_table_name(std::string_view table) {
  const bool plain = !table.empty() && support::py::isidentifier(table);
  if (plain) return std::string(table);
  return "`" + support::py::replace(table, "`", "``") + "`";
}

}  // namespace

void PySparkGenerator::handle_source_qualifier(const GraphNode& node) {
  const std::size_t first = warnings_.size();
  const auto* transformation = inf::reader::transformation_of(node);
  writer_.comment(support::comment_form(node.instance_name) + " (Source Qualifier)");

  std::vector<const GraphNode*> sources;
  for (const auto& upstream : facts_->upstreams(node.instance_name))
    if (const GraphNode* source = graph_->nodes.find(upstream); source && is_source(*source))
      sources.push_back(source);

  // The qualifier's ports with their types.
  std::vector<std::string> ports, types;
  if (transformation)
    for (const auto& field : transformation->fields) {
      if (!is_output_port(field)) continue;
      ports.push_back(field.name);
      types.push_back(support::py::repr(support::py::lower(field.name)) + ": " +
                      support::py::repr(runtime_type(field.datatype, field.precision, field.scale)));
    }
  const std::string typed = "types={" + join(types, ", ") + "}";

  auto read_source = [&](const GraphNode& source, bool with_types) {
    std::string call = "frame.data(input=" + support::py::repr(format_name(definition_name(source)));
    if (with_types) {
      std::vector<std::string> fields;
      if (const auto* const* definition = std::get_if<const inf::model::Source*>(&source.transformation_ref);
          definition && *definition)
        for (const auto& field : (*definition)->fields)
          fields.push_back(support::py::repr(support::py::lower(field.name)) + ": " +
                           support::py::repr(runtime_type(field.datatype, field.precision, field.scale)));
      call += ", types={" + join(fields, ", ") + "}";
    }
    return call + ")";
  };

  const auto* facts = facts_->transformations().qualifier(node.instance_name);
  const bool query = facts && facts->needs_query();

  std::string table;
  if (sources.empty()) {
    warnings_.push_back(fmt::format("SQ {}: no upstream source found — no rows", node.instance_name));
    std::vector<std::string> names;
    for (const auto& port : ports) names.push_back(support::py::repr(support::py::lower(port)));
    table = "frame.empty([" + join(names, ", ") + "])";
  } else if (!query) {
    std::vector<std::string> entries;
    for (const auto& port : ports) {
      const auto* feed = facts_->feed(node.instance_name, port);
      entries.push_back(
          support::py::repr(support::py::lower(port)) + ": " +
          (feed ? support::py::repr(support::py::lower(feed->from_field)) : std::string("None")));
    }
    table = read_source(*sources.front(), false) + ".select({" + join(entries, ", ") + "}, " + typed + ")";
  } else {
    // The qualifier's query, over the same source tables.
    dbt::QualifierQuery output = dbt::build_qualifier_query(node, *facts, *facts_);
    // The notebook binds the parameters itself: the notes on dbt variables do not apply.
    for (auto& warning : output.warnings)
      if (warning.find("dbt_project.yml") == std::string::npos) warnings_.push_back(std::move(warning));
    std::string sql = notebook_sql(output.query);
    std::vector<std::string> tables;
    for (const GraphNode* source : sources) {
      const std::string name = definition_name(*source);
      sql = support::py::replace(sql, dbt::make_source_placeholder(name), sql_table_name(name));
      tables.push_back(support::py::repr(name) + ": " + read_source(*source, true));
    }
    std::vector<std::string> names;
    sql = bind_sql_parameters(sql, names);
    std::vector<std::string> params;
    for (const auto& name : names)
      params.push_back(support::py::repr(name) + ": " + parameter_variable(name));
    std::vector<std::string> entries;
    for (const auto& port : ports) {
      const bool selected =
          std::find(output.columns.begin(), output.columns.end(), port) != output.columns.end();
      entries.push_back(support::py::repr(support::py::lower(port)) + ": " +
                        (selected ? support::py::repr(support::py::lower(port)) : std::string("None")));
    }
    table = "frame.sql(" + support::py::repr(sql) + ", tables={" + join(tables, ", ") + "}";
    if (!params.empty()) table += ", params={" + join(params, ", ") + "}";
    table += ").select({" + join(entries, ", ") + "}, " + typed + ")";
  }
  const std::string line = bind(node, table);
  writer_.blank();
  record_audit(node, line, graded(core::kSemanticEquivalent, first));
}

}  // namespace vz::pyspark
