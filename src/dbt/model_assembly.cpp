// The pieces of a model taken from a translated target: sources, columns, SQL text and metadata.
#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "dbt/expr_funcs.hpp"
#include "dbt/expr_translator.hpp"
#include "dbt/mapping_translator.hpp"
#include "dbt/mapplet_macro.hpp"
#include "dbt/model_sql_renderer.hpp"
#include "dbt/rules/sequence_generator_rule.hpp"
#include "dbt/session_hooks.hpp"
#include "dbt/sql_override_cleanup.hpp"
#include "dbt/target_records.hpp"
#include "dbt/template_text.hpp"
#include "inf/parser/expression_parser.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/table_attributes.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "sql/builders.hpp"
#include "support/ascii.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

// Assembles the parts of a dbt model: the sources it reads, its typed query and SQL text, and its
// metadata. declare_read_tables swaps table names for placeholders and returns the sources that
// the rendering functions later take together with the tree. typed_parameters and typed_port_nulls
// work on the tree before rendering, copying the nodes they change, so their results must be used
// in place of the input. add_trail scans the rendered SQL for variables and so has to come after
// rendering; it merges what the target's context found with the findings of the mapping's context
// beneath it. The remaining functions settle load modes from session facts.
std::vector<DbtSource> collect_sources(const core::MappingContext& context,
                                       const inf::model::Folder& folder) {
  // The outputs are kept by name; the audit trail's order is the dispatch order.
  std::vector<DbtSource> sources;
  std::unordered_set<std::string> taken;
  const std::string source_name = support::py::lower(folder.name);
  for (const auto& name : context.graph.topological_order) {
    const auto output = context.output_of(name);
    if (!output || !output->source_table || output->source_table->empty()) continue;
    if (taken.contains(*output->source_table)) continue;
    const auto* node = context.graph.nodes.find(name);
    if (!node) continue;
    if (!node->is_source()) continue;
    // The table is marked only once the node has proved to be a source; marking it earlier would
    // let another kind of node with the same table hide the real source.
    taken.insert(*output->source_table);
    sources.push_back(DbtSource{source_name, *output->source_table});
  }
  return sources;
}

// Reads the sources listed by the qualifiers instead of the nodes' outputs. The first mention of a
// table decides its place, and names that differ only in case count as different tables.
std::vector<DbtSource> qualified_sources(const core::MappingContext& context,
                                         const inf::model::Folder& folder) {
  std::vector<DbtSource> sources;
  std::unordered_set<std::string> taken;
  const std::string source_name = support::py::lower(folder.name);
  for (const auto& node : context.graph.nodes)
    if (const auto* qualifier = context.facts().transformations().qualifier(node.instance_name))
      for (const auto& source : qualifier->sources)
        if (taken.insert(source.table).second) sources.push_back(DbtSource{source_name, source.table});
  return sources;
}

namespace {

// The names of every CTE anywhere in `node`, lower-cased; and the tables read inside the body of a CTE
// of their own name (a lookup of a file named after the lookup), which read a table, not the CTE. The
// tree is walked with a stack of its own, each node with the number of CTEs around it.
void cte_names(const sql::NodeP& root, std::unordered_set<std::string>& names,
               std::unordered_set<const sql::Node*>& own_name_reads) {
  // The CTEs around the node, innermost last, and how many of them bear each name.
  std::vector<std::string> enclosing;
  // A count is needed because nested CTEs may share a name: leaving the inner one must not close
  // the outer. Names are erased at zero, so contains() alone tells whether one is open.
  std::unordered_map<std::string, std::size_t> open;
  // Taking nodes from the back finishes the subtree of a CTE before its siblings are reached. With
  // another order, enclosing would no longer match the node in hand.
  std::vector<std::pair<const sql::Node*, std::size_t>> pending;
  if (root) pending.emplace_back(root.get(), 0);
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    // Closes the CTEs left behind since the last node. With a and b open and a node of depth 1
    // next, b is closed and a stays. The loop body runs before pop_back, so back() is still the
    // name being closed.
    for (; enclosing.size() > depth; enclosing.pop_back())
      if (const auto name = open.find(enclosing.back()); --name->second == 0) open.erase(name);
    if (const auto* cte = node->try_as<sql::Cte>()) {
      names.insert(support::py::lower(cte->name));
      // Pushed before the children are queued, so that they get a depth that includes this CTE.
      enclosing.push_back(support::py::lower(cte->name));
      ++open[enclosing.back()];
    }
    if (const auto* table = node->try_as<sql::Table>();
        table && table->path.size() == 1 && open.contains(support::py::lower(table->path.front())))
      own_name_reads.insert(node);
    sql::for_each_child(*node, [&](const sql::NodeP& child) {
      if (child) pending.emplace_back(child.get(), enclosing.size());
    });
  }
}

}  // namespace

namespace {

// The parameter a sentinel ("__PCVAR_REPO__") stands for, or none for any other name.
std::optional<std::string> parameter_of_sentinel(std::string_view name) {
  // The length must exceed both marks together, which refuses an empty parameter name and keeps
  // the subtraction below from wrapping around when the marks would overlap.
  if (!name.starts_with(VAR_SENTINEL_PREFIX) || !name.ends_with(VAR_SENTINEL_SUFFIX) ||
      name.size() <= VAR_SENTINEL_PREFIX.size() + VAR_SENTINEL_SUFFIX.size())
    return std::nullopt;
  return std::string(name.substr(VAR_SENTINEL_PREFIX.size(),
                                 name.size() - VAR_SENTINEL_PREFIX.size() - VAR_SENTINEL_SUFFIX.size()));
}

}  // namespace

// Rewrites table reads as placeholders for sources or for the model's own table, and collects the
// sources and the schema variables met on the way. A null query gives an empty result, and without
// own_table no read counts as the model reading itself.
ReadTables declare_read_tables(const sql::NodeP& query, const inf::model::Folder& folder,
                               const std::optional<std::string>& own_table) {
  ReadTables out;
  if (!query) return out;
  std::unordered_set<std::string> ctes;
  std::unordered_set<const sql::Node*> own_name_reads;
  // The whole tree has to be searched for CTE names first, since a reference can only be told from
  // a real table once the names are known.
  cte_names(query, ctes, own_name_reads);
  const std::string folder_source = support::py::lower(folder.name);
  const std::string own = own_table ? support::py::upper(*own_table) : std::string();
  std::unordered_set<std::string> declared;
  out.query = sql::transform(query, [&](const sql::NodeP& node) -> sql::NodeP {
    const auto* table = node->try_as<sql::Table>();
    // A table reached through a database link is left as written and is not declared.
    if (!table || table->path.empty() || !table->dblink.empty()) return node;
    const std::string& name = table->path.back();
    // These exemptions hold for one-part names alone: a name with a schema is a real table even if
    // a CTE is called the same.
    if (table->path.size() == 1) {
      const std::string lower = support::py::lower(name);
      if ((ctes.contains(lower) && !own_name_reads.contains(node.get())) || lower == "dual" ||
          name.starts_with("__SOURCE_") || name == kThisPlaceholder)
        return node;
    }
    // The node is copied because the tree passed in may still be used elsewhere; the changes below
    // touch the copy.
    auto declared_table = std::make_shared<sql::Table>(*table);
    // Columns qualified by the table's name keep reading it under that name.
    if (declared_table->alias.empty()) declared_table->alias = name;
    // Just the last part of the path is compared, so DW.ITEMS counts as the model's own table when
    // own_table is "items", whatever the schema.
    if (!own.empty() && support::py::upper(name) == own) {
      declared_table->path = {std::string(kThisPlaceholder)};
      out.reads_itself = true;
      // Reads under the kStoredKeys alias do not count as reading rows, and once another read has
      // set the flag it stays set. The alias is taken from the original node, since the copy's may
      // just have been filled in.
      out.reads_own_rows = out.reads_own_rows || table->alias != rules::kStoredKeys;
      return declared_table;
    }
    // A table without a schema belongs to the source named after the folder; the schema, when
    // there is one, replaces that name below.
    DbtSource source{folder_source, name, {}};
    if (table->path.size() >= 2) {
      // The schema is the part just before the table: DW for both DW.ITEMS and DB.DW.ITEMS, which
      // gives the source name dw.
      source.schema = table->path[table->path.size() - 2];
      // A schema that a mapping parameter names ("$$REPO.WF_RUNS") is the parameter's value.
      if (auto variable = parameter_of_sentinel(source.schema)) {
        // Cleared so that a source carries either a literal schema or a variable; the choice of
        // name below depends on it.
        source.schema.clear();
        source.schema_variable = *variable;
        out.variables.insert(std::move(*variable));
      }
      source.name =
          support::py::lower(source.schema_variable.empty() ? source.schema : source.schema_variable);
    }
    // The placeholder must be made before the next line, which may move source away.
    declared_table->path = {source_placeholder(source)};
    // The line break keeps the two names apart in the key, so "a" with "bc" and "ab" with "c"
    // remain two sources. Repeated reads are still rewritten but declared once.
    if (declared.insert(source.name + "\n" + source.table).second) out.sources.push_back(std::move(source));
    return declared_table;
  });
  return out;
}

void warn_undeclared_lookup_tables(const inf::reader::GraphNode& target,
                                   const std::vector<DbtSource>& sources, bool reads_itself,
                                   core::MappingContext& context) {
  const auto& facts = context.facts();
  const auto own = core::target_table_name(target);
  // The declared tables in upper case, made once for all the lookups.
  std::unordered_set<std::string> declared;
  for (const auto& source : sources) declared.insert(support::py::upper(source.table));
  for (const std::string_view name : facts.transformations().lookups()) {
    const auto* lookup = facts.transformations().lookup(name);
    // A lookup with an SQL override reads through its own query, so its table name says nothing
    // about what must be declared.
    if (!lookup->table || lookup->sql_override) continue;
    // Lookups that do not feed this target are left to the models that they do feed.
    if (!facts.descends_from(target.instance_name, name)) continue;
    const std::string table =
        support::py::upper(support::py::split(support::py::strip(*lookup->table), ".").back());
    // " dw.items " has become ITEMS by now and is compared without its schema. The model's own
    // table needs no source, provided the query really reads itself.
    if (declared.contains(table) || (reads_itself && own && support::py::upper(*own) == table)) continue;
    context.warnings.push_back(
        fmt::format("Lookup '{}': references table '{}'. Configure as dbt source.", name, *lookup->table));
  }
}

namespace {

// How a parameter reads in an expression, by its declaration.
enum class ParameterKind { Text, Date, Value };

// The order decides: an expression variable counts as Value even when its datatype is text,
// because its content is code and must not be quoted. Date types match by substring, so
// "date/time" and "timestamp" both fit, whereas text types must match in full; the rest, such as
// "decimal", is Value.
ParameterKind parameter_kind(const inf::model::MappingVariable& variable) {
  if (support::py::upper(support::py::strip(variable.is_expression_variable)) == "YES")
    return ParameterKind::Value;
  const std::string type = support::py::lower(variable.datatype);
  if (type.find("date") != std::string::npos || type.find("time") != std::string::npos)
    return ParameterKind::Date;
  static const std::string_view kText[] = {"string", "nstring", "text",     "ntext",    "char",
                                           "nchar",  "varchar", "nvarchar", "varchar2", "nvarchar2"};
  for (const auto text : kText)
    if (type == text) return ParameterKind::Text;
  return ParameterKind::Value;
}

// The declared variables by upper-cased name without "$$".
std::unordered_map<std::string, const inf::model::MappingVariable*> declared_variables(
    const std::vector<inf::model::MappingVariable>& variables) {
  // The map points into the vector it is given, so that vector must outlive it. Of two variables
  // with the same upper-cased name the first is kept.
  std::unordered_map<std::string, const inf::model::MappingVariable*> declared;
  for (const auto& variable : variables) {
    std::string_view name = variable.name;
    if (name.starts_with("$$")) name.remove_prefix(2);
    declared.emplace(support::py::upper(name), &variable);
  }
  return declared;
}

}  // namespace

sql::NodeP typed_parameters(const sql::NodeP& query, const inf::model::Mapping& mapping) {
  return typed_parameters(query, mapping.mapping_variables);
}

// Gives parameter sentinels the form that their declared type calls for. Undeclared ones and plain
// values stay as they are, and the query comes back untouched when there are no variables.
sql::NodeP typed_parameters(const sql::NodeP& query,
                            const std::vector<inf::model::MappingVariable>& variables) {
  if (!query || variables.empty()) return query;
  const auto declared = declared_variables(variables);
  return sql::transform(query, [&](const sql::NodeP& node) -> sql::NodeP {
    // A parameter an expression reads, or a text literal of an SQL override that is the parameter alone
    // ('$$LAST_RUN'), which the tool pastes in where the database reads it in its own way.
    const auto* column = node->try_as<sql::Column>();
    const auto* literal = node->try_as<sql::String>();
    // A column with a qualifier belongs to a relation and cannot be a parameter, even if its name
    // looks like a sentinel.
    if ((!column || !column->qualifier.empty()) && !literal) return node;
    const std::string& sentinel = column ? column->name : literal->value;
    const auto name = parameter_of_sentinel(sentinel);
    if (!name) return node;
    const auto found = declared.find(support::py::upper(*name));
    if (found == declared.end()) return node;
    switch (parameter_kind(*found->second)) {
      case ParameterKind::Text:
        // Without quotes the pasted text would be read as a name; a literal already has them.
        return column ? sql::string(sentinel) : node;
      case ParameterKind::Date: {
        // The value is written as the tool writes dates by default; compared as a date, not as text.
        ExprTranslator translator;
        // Building the call as source text sends it through the same parser and translator as
        // other expressions. If it does not parse, the node is kept.
        const auto tree = inf::parser::parse_expression("TO_DATE('" + sentinel + "', '" +
                                                        std::string(detail::kDefaultDateFormat) + "')");
        return tree ? translator.translate(tree) : node;
      }
      case ParameterKind::Value:
        return node;
    }
    return node;
  });
}

std::string reviewed_sql(const sql::NodeP& query, const inf::model::Mapping& mapping,
                         const std::vector<DbtSource>& sources, std::string_view folder_name,
                         const std::function<std::string(const sql::NodeP&)>& render) {
  // Typing has to come first, because render turns the tree into text and review_form works on
  // that text.
  return review_form(render(typed_parameters(query, mapping)), sources, folder_name);
}

namespace {

// `select` with each item that writes an untyped NULL under a name `type_of` knows cast to that type;
// null when none is.
std::shared_ptr<sql::Select> typed_items(const sql::Select& select,
                                         const std::function<std::string(std::string_view)>& type_of) {
  // Stays null until an item needs a cast, so an unaffected select is not copied and the caller
  // can keep its own node.
  std::shared_ptr<sql::Select> typed;
  for (std::size_t i = 0; i < select.items.size(); ++i) {
    const auto* item = select.items[i]->try_as<sql::Alias>();
    // Without an alias there is no name by which to find a type, so such an item is passed over.
    if (!item || !is_untyped_null(item->operand)) continue;
    const std::string type = type_of(item->name);
    if (type.empty()) continue;
    if (!typed) typed = std::make_shared<sql::Select>(select);
    // The position and the name are kept, so the shape of the select's result does not change.
    typed->items[i] = sql::alias(cast_to_column_type(item->operand, type), item->name);
  }
  return typed;
}

}  // namespace

PortTypes agreed_port_types(const inf::reader::DataflowGraph& graph) {
  PortTypes agreed;
  const auto agree = [&](std::string_view name, std::string_view datatype, const std::string& precision,
                         const std::string& scale) {
    // A port without a datatype has no say and must not spoil the agreement of the others.
    if (support::py::is_blank(datatype)) return;
    const std::string type = duckdb_column_type(datatype, precision, scale);
    const auto [entry, added] = agreed.try_emplace(support::py::upper(name), type);
    // An empty type marks a disagreement. If ID is a number in one place and text in another, its
    // entry is cleared, and it stays empty because later types differ from "" and clear it again.
    if (!added && entry->second != type) entry->second.clear();
  };
  for (const auto& node : graph.nodes) {
    // A transformation's variable ports are no ports of the graph: its fields are read.
    if (const auto* transformation = inf::reader::transformation_of(node)) {
      for (const auto& field : transformation->fields)
        agree(field.name, field.datatype, field.precision, field.scale);
      continue;
    }
    // A missing precision or scale is passed on as 0.
    for (const auto* ports : {&node.input_ports, &node.output_ports})
      for (const auto& port : *ports)
        agree(port.field_name, port.datatype, std::to_string(port.precision.value_or(0)),
              std::to_string(port.scale.value_or(0)));
  }
  return agreed;
}

// Runs two passes, the table's own column types first, so that they win over port types: a NULL
// cast in the first pass is no longer bare when the second one looks.
sql::NodeP typed_port_nulls(const sql::NodeP& query, const PortTypes& port_types,
                            const std::vector<RelationColumn>& own_columns) {
  if (!query) return query;
  // The query's own select writes the table's columns.
  sql::NodeP out = query;
  if (const sql::Select* own = sql::main_select(query); own && !own_columns.empty()) {
    std::unordered_map<std::string, std::string> types;
    for (const auto& column : own_columns) types.emplace(support::py::upper(column.name), column.type);
    out = sql::transform(query, [&](const sql::NodeP& node) -> sql::NodeP {
      // The main select is recognised by its address, so this pass must work on the same tree that
      // own was taken from.
      if (node.get() != own) return node;
      const auto typed = typed_items(*own, [&](std::string_view name) {
        const auto found = types.find(support::py::upper(name));
        return found == types.end() ? std::string() : found->second;
      });
      return typed ? sql::NodeP(typed) : node;
    });
  }
  // Everywhere else: the type of the mapping's ports of that name, when they agree on one.
  return sql::transform(out, [&](const sql::NodeP& node) -> sql::NodeP {
    const auto* select = node->try_as<sql::Select>();
    if (!select) return node;
    const auto typed = typed_items(*select, [&](std::string_view name) {
      const auto found = port_types.find(support::py::upper(name));
      // A name that is unknown and one whose ports disagree both give an empty type, which leaves
      // the NULL as it is.
      return found == port_types.end() ? std::string() : found->second;
    });
    return typed ? sql::NodeP(typed) : node;
  });
}

// The columns keep the order of the target's output; a target without an output gives an empty
// list.
std::vector<DbtColumn> collect_columns_for_target(const core::MappingContext& context,
                                                  const std::string& target_name) {
  std::vector<DbtColumn> columns;
  if (const auto output = context.output_of(target_name)) {
    columns.reserve(output->columns.size());
    for (const auto& column : output->columns) columns.push_back(DbtColumn{column});
  }
  return columns;
}

std::string render_model_sql(const sql::NodeP& sql_ast, const std::vector<DbtSource>& sources,
                             const inf::model::Folder& folder, const std::vector<RelationColumn>& own_columns,
                             std::string_view this_code) {
  return render_marked_sql(sql_ast, sources, folder.name, "duckdb", own_columns, this_code);
}

std::vector<std::string> variables_in_sql(const std::string& model_sql) {
  // The pattern is strict about single quotes and spacing: {{ var('RUN_DATE') }} gives RUN_DATE,
  // while a call written in another style is not found. The set makes the result sorted and free
  // of repeats.
  static const support::Regex kVar(R"(\{\{ var\('(\w+)'\) \}\})");
  std::set<std::string> names;
  for (auto& name : kVar.findall(model_sql)) names.insert(std::move(name));
  return {names.begin(), names.end()};
}

// Macro files are added to those already in meta, but the stubs are replaced as a whole, so a
// second call on the same meta would repeat the macros.
void add_macro_and_stub_meta(const core::MappingContext& context, ModelMeta& meta) {
  const auto& records = dbt_records(context);
  for (const auto& [instance, macro] : records.macro_outputs)
    meta.macro_outputs.push_back({instance, macro.macro_name,
                                  generate_macro_file(macro.macro_name, macro.input_ports, macro.sql_body)});
  meta.sp_stubs = records.sp_stubs;
}

// Puts a Jinja comment before the SQL and leaves the statement itself alone. With no
// previous-value columns the text is returned unchanged.
std::string add_type3_comments(const std::string& sql, const core::SCDAnalysis& scd) {
  if (!scd.previous_value_columns || scd.previous_value_columns->empty()) return sql;
  std::string key = "primary_key";
  if (scd.unique_key) {
    if (const auto* one = std::get_if<std::string>(&*scd.unique_key)) {
      if (!one->empty()) key = *one;
    } else if (const auto& many = std::get<std::vector<std::string>>(*scd.unique_key); !many.empty()) {
      // Only the first column of a composite key appears in the hint, and "primary_key" stands in
      // when there is no key at all.
      key = many.front();
    }
  }
  // A Jinja comment: our marks open and close it, the names inside are data.
  std::string text = template_code("{#") +
                     "\n"
                     "  SCD Type 3 detected \u2014 previous value columns.\n"
                     "  The PREV_* columns should be populated from the existing row\n"
                     "  before overwriting. This requires a pre-hook or custom merge:\n"
                     "\n";
  // For PREV_CITY over CITY with key ID the line reads: PREV_CITY = (SELECT city FROM target_table
  // WHERE ID = src.ID).
  for (const auto& pair : *scd.previous_value_columns)
    text += "  " + pair.previous + " = (SELECT " + support::py::lower(pair.current) +
            " FROM target_table WHERE " + key + " = src." + key + ")\n";
  text += "\n  TODO: Implement pre-update capture of previous values.\n" + template_code("#}") + "\n";
  return text + sql;
}

std::vector<std::pair<std::string, std::string>> variable_defaults(const inf::model::Mapping& mapping,
                                                                   const std::set<std::string>& variables,
                                                                   const inf::model::Folder* folder) {
  if (variables.empty()) return {};
  auto declared = declared_variables(mapping.mapping_variables);
  // Mapplets used by the mapping may declare variables too. merge() takes over just the names not
  // yet present, so the mapping's own declaration wins over a mapplet's.
  if (folder) {
    for (const auto& instance : mapping.instances) {
      if (!support::ascii::iequals(instance.transformation_type, "mapplet")) continue;
      for (const auto& mapplet : folder->mapplets)
        if (mapplet.name == instance.transformation_name)
          declared.merge(declared_variables(mapplet.mapping_variables));
    }
  }
  std::vector<std::pair<std::string, std::string>> defaults;
  // Names without a declaration get no entry, and neither does a text parameter that has no
  // declared default.
  for (const auto& name : variables) {
    const auto found = declared.find(support::py::upper(name));
    if (found == declared.end()) continue;
    const inf::model::MappingVariable& variable = *found->second;
    if (!variable.default_value.empty()) {
      defaults.emplace_back(name, variable.default_value);
      continue;
    }
    // Without a declared value the tool starts a parameter with its datatype's initial value; a
    // placeholder would be read as a column name where the value is pasted.
    if (support::py::upper(support::py::strip(variable.is_expression_variable)) == "YES")
      defaults.emplace_back(name, "NULL");
    else if (parameter_kind(variable) == ParameterKind::Date)
      defaults.emplace_back(name, "01/01/1753 00:00:00");
    else if (parameter_kind(variable) == ParameterKind::Value)
      defaults.emplace_back(name, "0");
  }
  return defaults;
}

namespace {

// What the graph builder found (connectors to nothing, cycles, ports declared twice) concerns every model.
void add_graph_warnings(ModelMeta& meta, const core::MappingContext& context) {
  meta.warnings.insert(meta.warnings.end(), context.graph.warnings.begin(), context.graph.warnings.end());
}

void add_all(std::vector<std::string>& to, const std::vector<std::string>& warnings) {
  to.insert(to.end(), warnings.begin(), warnings.end());
}

}  // namespace

void add_trail(DbtModel& model, core::MappingContext& context, const std::string& model_sql) {
  ModelMeta& meta = model.meta;
  // Done before the branch below so that variables seen only in the finished SQL reach the
  // metadata in both cases.
  for (auto& name : variables_in_sql(model_sql)) context.variables_used.insert(std::move(name));
  const core::MappingContext* mapping_context = context.base();
  // Without a base the context is the mapping's own, so its audit trail is passed on with no
  // records of a target to lay over it.
  if (!mapping_context) {
    meta.warnings = context.warnings;
    add_all(meta.warnings, context.model_warnings);
    add_graph_warnings(meta, context);
    meta.variables.assign(context.variables_used.begin(), context.variables_used.end());
    meta.variable_defaults = variable_defaults(context.mapping, context.variables_used, context.folder);
    meta.audit_records = core::ModelAuditRecords(context.audit.shared(), {}, {}, context.audit.index());
    // Its nodes' records carry the nodes' warnings; the model's own record the rest.
    std::vector<std::string> own = context.model_warnings;
    add_all(own, context.graph.warnings);
    add_model_record_warnings(model, own);
    return;
  }
  // A target's context over the mapping's: the mapping's findings, then the target's own.
  meta.warnings = mapping_context->warnings;
  add_all(meta.warnings, mapping_context->model_warnings);
  add_all(meta.warnings, context.warnings);
  add_all(meta.warnings, context.model_warnings);
  add_graph_warnings(meta, context);
  // The union is built in a copy, which keeps one target's variables out of the mapping's set that
  // other models share.
  std::set<std::string> variables = mapping_context->variables_used;
  variables.insert(context.variables_used.begin(), context.variables_used.end());
  meta.variables.assign(variables.begin(), variables.end());
  meta.variable_defaults = variable_defaults(context.mapping, variables, context.folder);
  // The mapping's audit trail is shared; the nodes translated again for the target bring their own records.
  // The trail's index is made once for all the models of the mapping.
  const auto shared = mapping_context->audit.shared();
  const auto index = mapping_context->audit.index();
  const auto& own = context.audit.records();
  // Has one slot per own record, in the same order, telling which shared record it replaces. The
  // slot is empty for a node that the shared trail does not hold.
  std::vector<std::optional<std::size_t>> replaced(own.size());
  for (std::size_t j = 0; j < own.size(); ++j) replaced[j] = index->position(own[j].node_name);
  meta.audit_records = core::ModelAuditRecords(shared, own, std::move(replaced), index);
  // The mapping's record carries the mapping's findings; the target's own warnings are about its model.
  std::vector<std::string> model_level = context.warnings;
  add_all(model_level, context.model_warnings);
  add_model_record_warnings(model, model_level);
}

// Update gives a merge whether or not the session truncates; truncation matters for insert alone,
// where it turns an append into a full rebuild. An absent or different setting, such as "data
// driven", gives no mode and leaves the decision to the caller.
std::optional<SessionLoadMode> session_load_mode(const inf::reader::LoadFacts& load) {
  if (!load.treat_source_rows_as) return std::nullopt;
  const std::string mode = support::py::lower(*load.treat_source_rows_as);
  if (mode == "update") return SessionLoadMode::kMerge;
  if (mode != "insert") return std::nullopt;
  return load.truncate ? SessionLoadMode::kFullRebuild : SessionLoadMode::kAppend;
}

// Tells whether the target starts empty, either through the truncate option or through a pre-hook
// that clears the whole table. Without a table name the hooks cannot be tied to the target, so the
// answer is no.
bool emptied_before_load(const inf::model::Session& session, const inf::model::Mapping& mapping,
                         const inf::reader::GraphNode& target, const inf::reader::LoadFacts& load) {
  if (load.truncate) return true;
  const auto table = core::target_table_name(target);
  if (!table) return false;
  static const support::Regex kEmptying(R"((?:TRUNCATE(?:\s+TABLE)?|DELETE(?:\s+FROM)?)\s+\{\{ this \}\})",
                                        support::Regex::kIgnoreCase);
  for (const auto& statement : extract_hooks(session, &mapping, *table).pre_hooks) {
    const std::string trimmed = support::py::strip(statement);
    // The whole statement must match, so DELETE FROM {{ this }} counts but the same with a WHERE
    // clause does not, since rows would remain.
    if (kEmptying.fullmatch(trimmed)) return true;
  }
  return false;
}

const char* load_mode_name(SessionLoadMode mode) {
  switch (mode) {
    case SessionLoadMode::kMerge:
      return "merge";
    case SessionLoadMode::kAppend:
      return "append";
    case SessionLoadMode::kFullRebuild:
      return "full_rebuild";
  }
  // Reached just for a value outside the enumerators; the switch has no default, which lets a
  // compiler warn when a new mode is not handled.
  return "full_rebuild";
}

}  // namespace vz::dbt::detail
