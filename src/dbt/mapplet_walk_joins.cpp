// The walk's branches that bring in a second row source or keep top rows: Joiner, Lookup, Rank, and the
// Stored Procedure stub.
#include <fmt/format.h>

#include "dbt/mapplet_walk.hpp"
#include "dbt/rules/joiner_rule.hpp"
#include "dbt/rules/lookup_join.hpp"
#include "dbt/rules/rank_rule.hpp"
#include "inf/reader/port_facts.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "sql/api.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

namespace py = support::py;

namespace {

// Types not listed, the plain inner join among them, fall to the default. The detail side is
// written on the left, so LEFT keeps all detail rows and RIGHT all master rows.
const char* join_keyword(sql::JoinType type) {
  switch (type) {
    case sql::JoinType::Left:
    case sql::JoinType::LeftOuter:
      return "LEFT JOIN";
    case sql::JoinType::Right:
    case sql::JoinType::RightOuter:
      return "RIGHT JOIN";
    case sql::JoinType::Full:
    case sql::JoinType::FullOuter:
      return "FULL OUTER JOIN";
    case sql::JoinType::Cross:
      return "CROSS JOIN";
    default:
      return "INNER JOIN";
  }
}

// True when a connector from `upstream` feeds one of the joiner's master ports.
bool feeds_master(const WalkState& state, const Step& step, const std::string& upstream) {
  // One connected master port is enough to mark the upstream.
  for (const auto* connector : connectors_between(state, upstream, step.name)) {
    for (const auto& field : step.tx.fields)
      if (field.name == connector->to_field && inf::reader::is_master_port(field)) return true;
  }
  return false;
}

// Unlike side_frame this returns the fragment untouched, with the upstream's own column names.
std::optional<std::string> fragment_of(const WalkState& state, const std::string& instance) {
  const auto it = state.instance_sql.find(instance);
  if (it == state.instance_sql.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace

void walk_joiner(WalkState& state, const Step& step) {
  // The master side is the upstream that feeds the ports marked MASTER; the detail side is written first.
  std::optional<std::string> detail_up;
  std::optional<std::string> master_up;
  if (!step.ups.empty()) detail_up = step.ups[0];
  if (step.ups.size() >= 2) {
    master_up = step.ups[1];
    // The sides are swapped only when the ports clearly say so. If both upstreams or neither feed
    // master ports, the first stays detail and the second master; further upstreams are not read.
    if (feeds_master(state, step, step.ups[0]) && !feeds_master(state, step, step.ups[1]))
      std::swap(detail_up, master_up);
  }
  // Projection is asked for even without renames, so both sides carry just the joiner's connected
  // ports under its port names. The condition is written in those names, and unconnected upstream
  // columns cannot clash in the `_det.*, _mst.*` select.
  const auto detail_sql = detail_up ? side_frame(state, step.name, *detail_up, true, nullptr) : std::nullopt;
  const auto master_sql = master_up ? side_frame(state, step.name, *master_up, true, nullptr) : std::nullopt;
  const auto facts = inf::reader::read_joiner_facts(step.scope());
  const std::string join_type = facts.join_type.value_or("Normal");
  const std::optional<std::string> condition =
      facts.condition ? std::optional<std::string>(*facts.condition->value) : std::nullopt;
  state.instance_cols[step.name] = own_output_columns(step.tx);

  if (detail_sql && master_sql) {
    // With ON TRUE all pairs match: 3 detail rows and 4 master rows give 12.
    std::string on = "TRUE";
    if (condition) {
      on = condition_sql(*condition, ColumnMap{});
    } else {
      state.warnings.push_back(fmt::format(
          "Mapplet internal Joiner '{}': no join condition — every detail row paired with every master row",
          step.name));
    }
    state.instance_sql[step.name] =
        fmt::format("SELECT _det.*, _mst.* FROM ({}) AS _det {} ({}) AS _mst ON {}", *detail_sql,
                    join_keyword(rules::map_join_type(join_type)), *master_sql, on);
    return;
  }
  // This is also reached with two upstreams when one of them has no fragment. The detail rows are
  // preferred, then the master rows, else the fragment is empty.
  state.warnings.push_back(
      fmt::format("Mapplet internal Joiner '{}': fewer than 2 upstreams — passthrough", step.name));
  const auto detail_rows = detail_up ? fragment_of(state, *detail_up) : std::nullopt;
  const auto master_rows = master_up ? fragment_of(state, *master_up) : std::nullopt;
  state.instance_sql[step.name] = detail_rows ? *detail_rows : master_rows.value_or("");
}

void walk_lookup(WalkState& state, const Step& step) {
  // The join the Lookup rule makes: the lookup's rows, NULL matching NULL on its keys, one match per
  // input row as its policy keeps.
  const auto facts = inf::reader::read_lookup_facts(step.scope(), nullptr);
  rules::LookupNotes notes;
  const rules::LookupJoin join = rules::build_lookup_join(facts, "Mapplet internal Lookup", step.name, notes);
  // The macro reads the table by its name, which the project does not declare.
  if (facts.table && !facts.sql_override)
    state.warnings.push_back(
        fmt::format("Mapplet internal Lookup '{}': references table '{}'. Configure as dbt source.",
                    step.name, *facts.table));
  // Notes from building the join are passed on before it is known whether the join can be written,
  // so they also accompany a passthrough.
  state.warnings.insert(state.warnings.end(), notes.warnings.begin(), notes.warnings.end());
  state.instance_cols[step.name] = own_output_columns(step.tx);
  if (step.frame && join.source && join.condition) {
    const std::string on = rewrite_column_refs(sql::render(join.condition, "duckdb"),
                                               step.reads_input ? state.port_refs : ColumnMap{});
    const std::string source = sql::render(join.source, "duckdb");
    if (!join.ranks_per_input_row) {
      // The rule asks for no ranking, so the join is written directly. As a LEFT JOIN it keeps
      // input rows without a match, with NULL in the lookup columns.
      state.instance_sql[step.name] = fmt::format(
          "SELECT _src.*, _lkp.* FROM ({}) AS _src LEFT JOIN ({}) AS _lkp ON {}", *step.frame, source, on);
      return;
    }
    // The matches of each input row ranked, the first kept; the row number and rank stay as columns named
    // after the step.
    const std::string suffix = support::identifier_form(py::lower(step.name));
    const std::string row = "_lkp_row_" + suffix;
    const std::string rank = "_lkp_rank_" + suffix;
    // The ranking is partitioned by the row number rather than by the input's values, so two
    // identical input rows keep a match each. The rule returns an aliased expression; its operand
    // alone is taken because the alias is written below.
    const sql::NodeP ranked =
        rules::match_rank({sql::qualified_column("_src", row)}, facts, "_lkp")->as<sql::Alias>().operand;
    // The filter sits one level further out because WHERE cannot contain a window function of its
    // own select.
    state.instance_sql[step.name] = fmt::format(
        "SELECT * FROM (SELECT _src.*, _lkp.*, {} AS {} FROM (SELECT *, ROW_NUMBER() OVER () AS {} FROM ({}) "
        "AS "
        "_lkp_input) AS _src LEFT JOIN ({}) AS _lkp ON {}) AS _lkp_matched WHERE {} = 1",
        sql::render(ranked, "duckdb"), rank, row, *step.frame, source, on, rank);
    return;
  }
  state.warnings.push_back(
      fmt::format("Mapplet internal Lookup '{}': missing condition or table — passthrough", step.name));
  state.instance_sql[step.name] = step.frame.value_or("");
}

void walk_rank(WalkState& state, const Step& step) {
  // The settings and the ports' roles as the facts tell them.
  const auto facts = inf::reader::read_rank_facts(step.scope());
  // Top ranks sort from the highest value down, bottom ranks from the lowest up.
  const sql::SortDir direction = facts.top ? sql::SortDir::Desc : sql::SortDir::Asc;

  const std::optional<std::string> rank_field =
      facts.rank_port.empty() ? std::nullopt : std::optional<std::string>(facts.rank_port);
  const std::optional<std::string> index_port =
      facts.index_port.empty() ? std::nullopt : std::optional<std::string>(facts.index_port);
  std::vector<std::string> group_by;
  for (const auto& port : facts.group_by) group_by.push_back(sql_name(port));
  ColumnMap columns = step.frame_cols;
  // The index port is listed as a column because the outer select adds it from `_rnk`.
  if (index_port) columns.set(*index_port, sql_name(*index_port));
  state.instance_cols[step.name] = columns;

  const auto& ranks = facts.rank_count;
  if (step.frame && rank_field && ranks) {
    // At most the number of ranks per group, ties at the last place cut in the order the rows arrive.
    std::vector<sql::NodeP> partition;
    for (const auto& column : group_by) partition.push_back(sql::raw(column));
    // Two windows are needed: the rank is what the index port shows, while the row window numbers
    // rows without ties and does the cutting. With 2 ranks and values 100, 90, 90, `_rank_row` is
    // 1, 2, 3 and the last 90 is dropped.
    const auto [rank_window, row_window] = rules::rank_windows(partition, sql::raw(sql_name(*rank_field)),
                                                               direction, {sql::raw("_rank_arrival")});
    const std::string index = index_port ? ", _rnk AS " + sql_name(*index_port) : std::string();
    // The levels are nested in order of need: the arrival number has to exist before the windows
    // use it, and the windows before WHERE tests them.
    state.instance_sql[step.name] = fmt::format(
        "SELECT *{} FROM (SELECT *, {} AS _rnk, {} AS _rank_row FROM (SELECT *, ROW_NUMBER() OVER () AS "
        "_rank_arrival FROM ({}) AS _rank_input) AS _rank_src) AS _ranked WHERE _rank_row <= {}",
        index, sql::render(rank_window, "duckdb"), sql::render(row_window, "duckdb"), *step.frame, *ranks);
    return;
  }
  // A missing rank port is reported separately below, so a step gets at most one of the two
  // warnings.
  if (rank_field && !ranks)
    state.warnings.push_back(
        fmt::format("Mapplet internal Rank '{}': number of ranks '{}' is not a whole number — passthrough",
                    step.name, facts.rank_count_text));
  if (!rank_field) {
    state.warnings.push_back(
        fmt::format("Mapplet internal Rank '{}': no Rank Field attribute — passthrough", step.name));
  }
  state.instance_sql[step.name] = step.frame.value_or("");
}

void walk_stored_procedure(WalkState& state, const Step& step) {
  // The procedure's results are NULL columns beside the rows it was given.
  const std::string sp_name =
      inf::reader::read_stored_procedure_facts(step.scope()).procedure_name.value_or(step.name);
  ColumnMap columns = step.frame_cols;
  std::vector<std::string> placeholders;
  for (const auto& [name, value] : own_output_columns(step.tx)) {
    // A port the frame already holds keeps its incoming value. With ID in the frame and outputs ID
    // and STATUS, only STATUS becomes a NULL column.
    if (columns.contains(name)) continue;
    columns.set(name, value);
    placeholders.push_back("NULL AS " + value);
  }
  state.instance_cols[step.name] = std::move(columns);
  // Without a frame the fragment is empty, and without placeholders the frame goes on unwrapped,
  // since `SELECT *, ` with nothing after the comma would leave an incomplete list.
  state.instance_sql[step.name] =
      !step.frame ? std::string()
      : placeholders.empty()
          ? *step.frame
          : fmt::format("SELECT *, {} FROM ({}) AS _sp", fmt::join(placeholders, ", "), *step.frame);
  state.warnings.push_back(fmt::format(
      "Mapplet internal Stored Procedure '{}': cannot automate — NULL placeholders for output columns",
      sp_name));
}

}  // namespace vz::dbt::detail
