// The walk over a mapplet's inside: every instance, in internal order, gets a SELECT over its first
// upstream's rows; the entry instance reads the caller's rows from `_mplt_input` through the macro's
// parameters, and the Output transformation's projection becomes the macro body.
#include <algorithm>
#include <exception>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "dbt/expr_translator.hpp"
#include "dbt/mapplet_walk.hpp"
#include "dbt/rules/sequence_generator_rule.hpp"
#include "inf/parser/expression_parser.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "sql/api.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

namespace py = support::py;

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
// The port type is matched as text, so a type that names both directions, such as INPUT/OUTPUT,
// counts as an output here; is_output_only tells the two apart.
bool is_output(const inf::model::TransformField& f) { return contains(pt_val(f), "OUTPUT"); }
bool is_output_only(const inf::model::TransformField& f) {
  return is_output(f) && !contains(pt_val(f), "INPUT");
}
// Either a parsed tree or non-empty raw text is enough. An empty raw string without a tree counts
// as no expression, and walk_expression then reads the port as a plain column.
bool has_expression(const inf::model::TransformField& f) {
  return f.expression_ast || (f.expression_raw && !f.expression_raw->empty());
}

// One empty map that lives until the program ends, so refs_for can return a reference on both of
// its paths without pointing at a temporary.
const ColumnMap& no_refs() {
  static const ColumnMap empty;
  return empty;
}

// Port references are parameters only where the rows come from `_mplt_input`.
const ColumnMap& refs_for(const WalkState& state, const Step& step) {
  return step.reads_input ? state.port_refs : no_refs();
}

// Both maps are written together because side_frame reads the SQL and the columns of the same
// instance. An empty `sql` is a valid value and means that the instance has no fragment; the
// readers of `instance_sql` test for it.
void set_fragment(WalkState& state, const Step& step, std::string sql, ColumnMap columns) {
  state.instance_sql[step.name] = std::move(sql);
  state.instance_cols[step.name] = std::move(columns);
}

// A column map's keys each read as their own column.
ColumnMap column_refs(const ColumnMap& columns) {
  // The values are dropped because the fragment has already computed them: once `SUM(x) AS total`
  // sits in a subquery, the query around it has to read `total`, not `SUM(x)` again.
  ColumnMap out;
  for (const auto& [name, value] : columns) out.set(name, sql_name(name));
  return out;
}

// The select of `col_map` over the step's rows: its frame, or `_mplt_input` for an entry instance.
std::string select_over(const Step& step, const ColumnMap& col_map) {
  // An entry instance has no upstream and so no frame, which is why its FROM is appended here.
  // With an empty map there is nothing to select and no FROM is added.
  std::string sql = build_select_from_cols(col_map, step.frame);
  if (step.reads_input && !col_map.empty()) sql += fmt::format(" FROM {}", kMappletInput);
  return sql;
}

void walk_input_output(WalkState& state, const Step& step, bool is_input) {
  // With no upstream there is nothing to rename: the ports are selected as the macro parameters of
  // the same names.
  if (is_input && step.ups.empty()) {
    ColumnMap col_map;
    for (const auto& field : step.tx.fields) col_map.set(field.name, jinja_ref(field.name));
    set_fragment(state, step, select_over(step, col_map), col_map);
    return;
  }
  // With several upstreams the projection is skipped and pass_through hands on the frame, which
  // holds the rows of the first upstream.
  if (!is_input && step.frame && step.ups.size() == 1) {
    // The mapplet's result: the Output ports, in port order, under their own names.
    ColumnMap col_map;
    // A port the frame does not hold is left out rather than selected as a missing column. If no
    // port remains, the frame goes on as it is.
    for (const auto& field : step.tx.fields)
      if (step.frame_cols.contains(field.name)) col_map.set(field.name, sql_name(field.name));
    if (!col_map.empty()) {
      set_fragment(state, step, build_select_from_cols(col_map, step.frame), col_map);
      return;
    }
  }
  pass_through(state, step);
}

void walk_expression(WalkState& state, const Step& step) {
  // Starting from the frame's columns keeps those that the loop below does not set; the loop then
  // replaces or adds columns by port name. For an entry instance the map starts empty.
  ColumnMap col_map = step.frame_cols;
  // A variable port stands, in the ports after it, for its own expression.
  ColumnMap refs = refs_for(state, step);
  for (const auto& field : step.tx.fields) {
    const std::string type = pt_val(field);
    if (!contains(type, "INPUT") && !is_output(field) && has_expression(field)) {
      // The parentheses keep precedence: with v = a + b, a later port v * 2 becomes (a + b) * 2.
      // The translation uses the references gathered so far, so a variable built on an earlier one
      // is expanded too, and the ports have to be visited in their declared order. The variable
      // itself gets no column.
      refs.set(field.name, "(" + translate_internal_expression(field, refs, state.warnings) + ")");
      continue;
    }
    // Looked up again for each port, because a pointer into `refs` need not survive a later `set`.
    const std::string* ref = refs.find(field.name);
    // This test comes before the expression tests, so in an entry instance a port listed in
    // `input_port_names` reads its parameter even if it carries an expression.
    if (step.reads_input && state.input_port_names.contains(field.name) && ref) {
      col_map.set(field.name, *ref);
    } else if (is_output(field) && has_expression(field)) {
      col_map.set(field.name, translate_internal_expression(field, refs, state.warnings));
    } else if (contains(type, "INPUT") && !is_output(field) && ref) {
      // An input-only port of an entry instance reads the parameter that prepare chose for it. In
      // other instances `refs` starts empty, and a connected input is already among the frame's
      // columns.
      col_map.set(field.name, *ref);
    } else if (is_output(field)) {
      col_map.set(field.name, sql_name(field.name));
    }
  }
  // The stored map holds expressions as its values. side_frame and walk_union pass it through
  // column_refs before another step reads it, so an expression is not evaluated a second time.
  set_fragment(state, step, select_over(step, col_map), col_map);
}

void walk_filter(WalkState& state, const Step& step) {
  const auto facts = inf::reader::read_filter_facts(step.scope());
  std::optional<std::string> condition;
  if (facts.condition) {
    condition = *facts.condition->value;
  } else {
    // Without a condition among the facts, the first output port with non-empty expression text
    // supplies it; later ports are not looked at.
    for (const auto& field : step.tx.fields) {
      if (is_output(field) && field.expression_raw && !field.expression_raw->empty()) {
        condition = field.expression_raw;
        break;
      }
    }
  }
  // Filtering changes no column, so `frame_cols` is stored as it came. Without a condition or
  // without a frame the step passes on what it has.
  if (condition && step.frame) {
    set_fragment(state, step,
                 fmt::format("SELECT * FROM ({}) AS _flt WHERE {}", *step.frame,
                             condition_sql(*condition, refs_for(state, step))),
                 step.frame_cols);
    return;
  }
  pass_through(state, step);
}

void walk_aggregator(WalkState& state, const Step& step) {
  // The group-by ports as the facts tell them; a port neither grouped nor aggregated takes one value of
  // its group.
  ColumnMap col_map;
  std::vector<std::string> group_by;
  std::vector<std::string> select;
  for (const auto& [port, role] : inf::reader::read_aggregator_facts(&step.tx).outputs) {
    const auto& field = *port;
    const bool aggregate = role == inf::reader::AggregatePortRole::Aggregate;
    const bool grouped = role == inf::reader::AggregatePortRole::Group;
    // The parsed tree alone decides here: a port without one is read as the column of its own
    // name, even if it has raw text.
    std::string value = field.expression_ast
                            ? translate_internal_expression(field, refs_for(state, step), state.warnings)
                            : sql_name(field.name);
    if (grouped) {
      // The expression itself is grouped, not its alias: a group port over UPPER(city) gives
      // `GROUP BY UPPER(city)` and is selected under the port's name.
      group_by.push_back(value);
    } else if (!aggregate) {
      // SQL rejects a selected column that is neither grouped nor aggregated, so such a port has
      // to be wrapped.
      value = "ANY_VALUE(" + value + ")";
    }
    select.push_back(value + " AS " + sql_name(field.name));
    col_map.set(field.name, std::move(value));
  }
  if (!step.frame || select.empty()) {
    pass_through(state, step);
    return;
  }
  std::string sql = fmt::format("SELECT {} FROM ({}) AS _agg", fmt::join(select, ", "), *step.frame);
  // Without group ports the clause is left out and the whole frame is one group, which gives a
  // single row.
  if (!group_by.empty()) sql += fmt::format(" GROUP BY {}", fmt::join(group_by, ", "));
  set_fragment(state, step, std::move(sql), column_refs(col_map));
}

void walk_normalizer(WalkState& state, const Step& step) {
  ColumnMap col_map;
  for (const auto& field : step.tx.fields) {
    if (!is_output_only(field)) continue;
    // An input column named after the output port plus `_in` is preferred, then one of the same
    // name. For the port SALES that is `SALES_in`, then `SALES`; a port with neither is dropped.
    const std::string in_name = field.name + "_in";
    if (step.frame_cols.contains(in_name)) {
      col_map.set(field.name, in_name);
    } else if (step.frame_cols.contains(field.name)) {
      col_map.set(field.name, field.name);
    }
  }
  // Added before the passthrough test, so the warning appears whichever way the step ends. The
  // select below gives one row for each row of the frame.
  state.warnings.push_back(fmt::format(
      "Mapplet internal Normalizer '{}': verify row-multiplication semantics if OCCURS > 1", step.name));
  if (col_map.empty() || !step.frame) {
    pass_through(state, step);
    return;
  }
  std::vector<std::string> projections;
  ColumnMap columns;
  for (const auto& [out_name, in_name] : col_map) {
    // The alias is written only where the names differ; either way the result column carries the
    // output port's name, which is what `columns` records.
    projections.push_back(in_name == out_name ? sql_name(in_name)
                                              : sql_name(in_name) + " AS " + sql_name(out_name));
    columns.set(out_name, sql_name(out_name));
  }
  set_fragment(state, step,
               fmt::format("SELECT {} FROM ({}) AS _nrm", fmt::join(projections, ", "), *step.frame),
               std::move(columns));
}

// One branch per input group the definition declares: the k-th port of a group feeds the k-th output
// port, from the column its connector names in the group's upstream. Empty when no group is declared.
std::vector<std::string> grouped_union_branches(const WalkState& state, const Step& step) {
  // The position in this list pairs the ports: for outputs ID, NAME and a group with ports ID1,
  // NAME1, index 0 ties ID1 to ID and index 1 ties NAME1 to NAME.
  std::vector<std::string> outputs;
  for (const auto& field : step.tx.fields)
    if (is_output(field)) outputs.push_back(field.name);
  std::vector<std::string> branches;
  for (const auto& group : step.tx.groups) {
    if (group.type != "INPUT") continue;
    std::vector<const inf::model::TransformField*> ports;
    for (const auto& field : step.tx.fields)
      if (!is_output(field) && field.group_name == group.name) ports.push_back(&field);
    // The group's upstream and the column feeding each of its ports.
    std::optional<std::string> upstream;
    ColumnMap projection;
    const auto into = state.connectors_into.find(step.name);
    // The shorter list ends the pairing, so surplus ports of a group are ignored.
    for (std::size_t k = 0; k < ports.size() && k < outputs.size(); ++k) {
      const inf::model::Connector* feed = nullptr;
      if (into != state.connectors_into.end())
        for (const auto* connector : into->second)
          if (connector->to_field == ports[k]->name && (!upstream || connector->from_instance == *upstream)) {
            feed = connector;
            break;
          }
      // An unconnected port is skipped here and its output is filled with NULL below.
      if (!feed) continue;
      // The first connected port fixes the group's upstream. For the ports after it, the search
      // above accepts only connectors from that same instance, since a branch selects from one
      // fragment.
      upstream = feed->from_instance;
      projection.set(outputs[k], sql_name(feed->from_field));
    }
    const auto rows = upstream ? state.instance_sql.find(*upstream) : state.instance_sql.end();
    // A group that nothing feeds, or whose upstream has no fragment, gives no branch.
    if (rows == state.instance_sql.end() || rows->second.empty()) continue;
    // UNION ALL needs the same number of columns in its branches, so outputs that this group does
    // not feed are still selected.
    for (const auto& output : outputs)
      if (!projection.contains(output)) projection.set(output, "NULL");
    // The parentheses are part of the branch format: walk_union joins the branches as they are and
    // cuts one character off both ends when there is a single branch.
    branches.push_back("(" + build_select_from_cols(projection, rows->second) + ")");
  }
  return branches;
}

void walk_union(WalkState& state, const Step& step) {
  std::vector<std::string> branches = grouped_union_branches(state, step);
  ColumnMap columns = own_output_columns(step.tx);
  if (branches.empty()) {
    // Without declared groups each upstream's rows are taken as they are.
    for (const auto& upstream : step.ups) {
      const auto it = state.instance_sql.find(upstream);
      if (it != state.instance_sql.end() && !it->second.empty()) branches.push_back("(" + it->second + ")");
    }
    // The columns are taken from the first upstream, as a SQL union takes its column names from
    // its first branch. The lookup with `[]` adds an empty entry if that upstream has none.
    const auto cols = step.ups.empty() ? nullptr : &state.instance_cols[step.ups.front()];
    columns = cols ? column_refs(*cols) : ColumnMap{};
  }
  std::string sql;
  if (branches.size() == 1) {
    // A lone branch needs no union, so its outer parentheses are removed: `(SELECT 1)` becomes
    // `SELECT 1`.
    sql = branches.front().substr(1, branches.front().size() - 2);
  } else if (!branches.empty()) {
    sql = fmt::format("{}", fmt::join(branches, " UNION ALL "));
  }
  set_fragment(state, step, std::move(sql), std::move(columns));
}

void walk_sequence(WalkState& state, const Step& step) {
  std::optional<std::string> nextval;
  // The port is found by name, in either case, and the first match wins. Without one no number
  // column is added.
  for (const auto& field : step.tx.fields) {
    if (contains(py::upper(field.name), "NEXTVAL")) {
      nextval = field.name;
      break;
    }
  }
  // The numbers start at the generator's first value and go up by its increment.
  const auto facts = inf::reader::read_sequence_facts(step.scope());
  // The incoming columns stay beside the number, which replaces a frame column of the same name.
  // The order key below is the constant 1, so no column decides which row gets which number.
  ColumnMap col_map = step.frame_cols;
  if (nextval)
    col_map.set(*nextval,
                sql::render(rules::sequence_value(facts.first(), facts.step(),
                                                  {sql::ordered(sql::integer(1), sql::SortDir::None)}),
                            "duckdb"));
  // Without a frame the select stands alone; unlike in select_over, no `_mplt_input` is appended.
  if (!step.frame) {
    set_fragment(state, step, build_select_from_cols(col_map), column_refs(col_map));
    return;
  }
  std::vector<std::string> parts;
  for (const auto& [name, value] : col_map) parts.push_back(value + " AS " + sql_name(name));
  set_fragment(state, step, fmt::format("SELECT {} FROM ({}) AS _seq", fmt::join(parts, ", "), *step.frame),
               column_refs(col_map));
}

void pass_with_warning(WalkState& state, const Step& step, std::string warning) {
  pass_through(state, step);
  state.warnings.push_back(std::move(warning));
}

// Preparation: the walk's maps, the entry ports and their parameter references.
void prepare(WalkState& state) {
  // The order of the passes matters: entry instances are known only after all connectors are read,
  // and the parameter references need the complete set of input port names. The maps hold pointers
  // into `internals`, which has to outlive the walk.
  const auto& internals = state.internals;
  for (const auto* tx : internals.transformations) state.tx_by_name[tx->name] = tx;
  std::set<std::pair<std::string, std::string>> seen;
  std::unordered_set<std::string> entered;
  for (const auto* connector : internals.connectors) {
    entered.insert(connector->to_instance);
    state.connectors_into[connector->to_instance].push_back(connector);
    // Connectors run port to port, so two instances are often linked by several. Three connectors
    // from A to B leave three entries in `connectors_into` but one upstream A.
    if (seen.emplace(connector->from_instance, connector->to_instance).second)
      state.upstream_map[connector->to_instance].push_back(connector->from_instance);
  }
  std::vector<const inf::model::Transformation*> sources;
  for (const auto* instance : internals.instances) {
    if (entered.contains(instance->name)) continue;
    const auto it = state.tx_by_name.find(instance->name);
    if (it == state.tx_by_name.end()) continue;
    sources.push_back(it->second);
    // An Input transformation offers all its ports as parameters, another entry instance only its
    // output-only ports.
    const bool input = is_input_transformation(*it->second);
    for (const auto& field : it->second->fields)
      if (input || is_output_only(field)) state.input_port_names.insert(field.name);
  }
  // The other ports of an entry instance stand for the input port first by character code.
  std::optional<std::string> first_param;
  // The set has no fixed order, so the smallest name is searched for to keep the generated SQL the
  // same from run to run. With AMT and CUST_ID it is AMT.
  for (const auto& name : state.input_port_names)
    if (!first_param || name < *first_param) first_param = name;
  for (const auto* tx : sources) {
    for (const auto& field : tx->fields) {
      // The name is checked against the ports of all entry instances together, so a port gets its
      // own parameter even if another entry instance declared that name.
      if (state.input_port_names.contains(field.name)) {
        state.port_refs.set(field.name, jinja_ref(field.name));
      } else if (first_param && !state.port_refs.contains(field.name)) {
        state.port_refs.set(field.name, jinja_ref(*first_param));
      }
    }
  }
}

}  // namespace

std::vector<const inf::model::Connector*> connectors_between(const WalkState& state,
                                                             const std::string& upstream,
                                                             const std::string& instance) {
  std::vector<const inf::model::Connector*> out;
  if (const auto it = state.connectors_into.find(instance); it != state.connectors_into.end())
    for (const auto* connector : it->second)
      if (connector->from_instance == upstream) out.push_back(connector);
  return out;
}

std::optional<std::string> side_frame(const WalkState& state, const std::string& instance,
                                      const std::string& upstream, bool project, ColumnMap* columns) {
  const auto sql = state.instance_sql.find(upstream);
  // An empty fragment is treated like a missing one, so callers have a single case to test.
  if (sql == state.instance_sql.end() || sql->second.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> pairs;  // (upstream column, port)
  std::unordered_set<std::string> fed;
  bool renames = false;
  for (const auto* connector : connectors_between(state, upstream, instance)) {
    // If several connectors from this upstream end on one port, the first one feeds it.
    if (!fed.insert(connector->to_field).second) continue;
    // Names that differ only in case are no rename: CUST_ID into cust_id leaves the fragment as it
    // is, while ID into CUST_ID forces the projection.
    renames = renames || py::lower(connector->from_field) != py::lower(connector->to_field);
    pairs.emplace_back(connector->from_field, connector->to_field);
  }
  // Unprojected rows keep all the upstream's columns, connected or not, and `columns` then lists
  // the upstream's names. The projection below holds just the connected ports.
  if (!renames && !project) {
    const auto cols = state.instance_cols.find(upstream);
    if (columns && cols != state.instance_cols.end()) *columns = column_refs(cols->second);
    return sql->second;
  }
  ColumnMap projection;
  for (const auto& [from, to] : pairs) projection.set(to, sql_name(from));
  if (columns) *columns = column_refs(projection);
  return build_select_from_cols(projection, sql->second);
}

std::string condition_sql(std::string_view text, const ColumnMap& refs) {
  std::string sql(text);
  // Parsed without logging: a condition that does not parse stays as written.
  const auto parsed = inf::parser::detail::parse_cleaned(py::strip(inf::parser::strip_comments(text)));
  // Translation may still throw on a text that parsed; the condition then falls back to its
  // written form. The references are rewritten in either case.
  if (parsed.tree) {
    try {
      ExprTranslator translator;
      sql = sql::render(translator.translate(parsed.tree), "duckdb");
    } catch (const std::exception&) {
      sql = std::string(text);
    }
  }
  return rewrite_column_refs(sql, refs);
}

void pass_through(WalkState& state, const Step& step) {
  // Without a frame this stores an empty fragment, which later steps read as no rows source at
  // all.
  set_fragment(state, step, step.frame.value_or(""), step.frame_cols);
}

ColumnMap own_output_columns(const inf::model::Transformation& tx) {
  ColumnMap columns;
  for (const auto& field : tx.fields)
    if (is_output(field)) columns.set(field.name, sql_name(field.name));
  return columns;
}

namespace {

using inf::model::TransformationType;

// How the walk takes each kind of inner transformation: a walker, or a passthrough with its warning.
struct WalkRow {
  // A row with a null `walk` has to carry a passthrough text. That text is formatted at run time
  // with one argument, so its placeholder is not checked during compilation.
  TransformationType kind;
  void (*walk)(WalkState&, const Step&) = nullptr;
  std::string_view passthrough{};  // the warning, "{}" standing for the instance name
};

// Input and Output transformations are handled before this table is consulted. A kind without a
// row here is passed through with the general unsupported warning.
constexpr WalkRow kWalkers[] = {
    {TransformationType::EXPRESSION, walk_expression},
    {TransformationType::FILTER, walk_filter},
    {TransformationType::AGGREGATOR, walk_aggregator},
    {TransformationType::LOOKUP, walk_lookup},
    {TransformationType::JOINER, walk_joiner},
    {TransformationType::NORMALIZER, walk_normalizer},
    {TransformationType::SORTER, nullptr,
     "Mapplet internal Sorter '{}': ORDER BY not guaranteed in CTE — passthrough"},
    {TransformationType::UNION, walk_union},
    {TransformationType::SEQUENCE_GENERATOR, walk_sequence},
    {TransformationType::SEQUENCE, walk_sequence},
    {TransformationType::UPDATE_STRATEGY, nullptr,
     "Mapplet internal Update Strategy '{}': materialization strategy not translated — passthrough"},
    {TransformationType::ROUTER, nullptr,
     "Mapplet internal Router '{}': fan-out semantics cannot be represented as a single SQL output — "
     "passthrough approximation"},
    {TransformationType::RANK, walk_rank},
    {TransformationType::STORED_PROCEDURE, walk_stored_procedure},
};

}  // namespace

std::optional<std::string> attempt_internal_walk(const MappletInternals& internals,
                                                 std::vector<std::string>& warnings) {
  // No result is given for a mapplet without instances or connectors, or when the sort yields no
  // order.
  if (internals.instances.empty() || internals.connectors.empty()) return std::nullopt;
  const std::vector<std::string> topo_order = internal_topo_sort(internals);
  if (topo_order.empty()) return std::nullopt;
  // The state refers to the caller's warnings directly, so those collected remain there even if
  // the walk ends without a result.
  WalkState state{.internals = internals, .warnings = warnings};
  prepare(state);

  // Each fragment holds the fragments before it, so a long chain would hold the square of its length if
  // every fragment were kept: one is let go once every step that reads it is walked and one of them has a
  // fragment (which, or one after it, is then the last fragment), unless it feeds an Output transformation
  // (the result may be taken from those).
  std::unordered_map<std::string_view, std::size_t> readers;  // the steps left that read an instance
  // Counted under the same conditions as the walk below, which skips names without a
  // transformation; otherwise a count would not reach zero. The keys are views into the strings of
  // `upstream_map`, which must not change from here on.
  for (const auto& name : topo_order)
    if (state.tx_by_name.contains(name))
      if (const auto ups = state.upstream_map.find(name); ups != state.upstream_map.end())
        for (const auto& upstream : ups->second) ++readers[upstream];
  std::unordered_set<std::string_view> kept;  // the instances that feed an Output transformation
  for (const auto* connector : internals.connectors)
    if (const auto to = state.tx_by_name.find(connector->to_instance);
        to != state.tx_by_name.end() && is_output_transformation(*to->second))
      kept.insert(connector->from_instance);
  std::unordered_set<std::string_view> read_on;  // read by a step with a fragment
  const auto let_go = [&](const std::string& name) {
    const auto ups = state.upstream_map.find(name);
    if (ups == state.upstream_map.end()) return;
    const auto own = state.instance_sql.find(name);
    const bool has_fragment = own != state.instance_sql.end() && !own->second.empty();
    for (const std::string& upstream : ups->second) {
      if (has_fragment) read_on.insert(upstream);
      // The decrement stands first so that it runs whatever the other tests say. If A feeds B and
      // C, its count goes 2, 1, 0 and its SQL can be dropped after C; its columns stay.
      if (--readers[upstream] == 0 && read_on.contains(upstream) && !kept.contains(upstream))
        state.instance_sql.erase(upstream);
    }
  };

  for (const auto& name : topo_order) {
    const auto tx = state.tx_by_name.find(name);
    if (tx == state.tx_by_name.end()) continue;
    Step step{.name = name, .tx = *tx->second};
    if (const auto ups = state.upstream_map.find(name); ups != state.upstream_map.end())
      step.ups = ups->second;
    step.reads_input = step.ups.empty();
    // The topological order means that upstream fragments are already stored. The frame covers the
    // first upstream; walk_union and walk_joiner fetch the others themselves.
    if (!step.ups.empty()) step.frame = side_frame(state, name, step.ups.front(), false, &step.frame_cols);
    const auto kind = inf::reader::kind_of(step.tx);
    const auto row = std::find_if(std::begin(kWalkers), std::end(kWalkers),
                                  [&](const WalkRow& candidate) { return candidate.kind == kind; });
    if (kind == TransformationType::INPUT_TRANSFORMATION ||
        kind == TransformationType::OUTPUT_TRANSFORMATION) {
      walk_input_output(state, step, kind == TransformationType::INPUT_TRANSFORMATION);
    } else if (row == std::end(kWalkers)) {
      pass_with_warning(
          state, step,
          fmt::format(
              "Mapplet internal transformation '{}' (type '{}'): unsupported — passthrough approximation",
              name, tx_type_str(step.tx)));
    } else if (row->walk) {
      row->walk(state, step);
    } else {
      pass_with_warning(state, step, fmt::format(fmt::runtime(row->passthrough), name));
    }
    // The frame is a copy of the upstream's SQL, so it is released along with the stored one
    // instead of living on to the end of the iteration.
    step.frame.reset();
    let_go(name);
  }
  auto sink = find_sink_sql(internals, state.instance_sql, topo_order);
  // An empty result is turned into none, so the caller does not receive a macro body without text.
  if (sink && sink->empty()) sink.reset();
  return sink;
}

}  // namespace vz::dbt::detail
