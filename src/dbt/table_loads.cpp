// How the rows of a target reach its table: the Update Strategy they pass, the columns they carry, and
// the one model of a table that several target instances of a mapping load.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "dbt/mapping_translator.hpp"
#include "sql/builders.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::detail {

namespace {

using inf::reader::DataflowGraph;
using inf::reader::GraphNode;

// The Update Strategies nearest to `target` on its paths upstream, in the order they are met.
std::vector<const GraphNode*> feeding_update_strategies(const GraphNode& target,
                                                        const inf::reader::PortFacts& facts) {
  // Searches breadth first from the target, so strategies come out nearest level first.
  const DataflowGraph& graph = facts.graph();
  std::vector<const GraphNode*> found;
  // The worklist is walked by index because it grows inside the loop. Its entries are views, so
  // the instance names behind them must outlive the walk. Marking the target as seen at the start
  // ends any cycle that leads back to it.
  std::vector<std::string_view> pending{target.instance_name};
  std::unordered_set<std::string_view> seen{target.instance_name};
  for (std::size_t i = 0; i < pending.size(); ++i)
    for (const auto upstream : facts.upstreams(pending[i])) {
      if (!seen.insert(upstream).second) continue;
      const GraphNode* node = graph.nodes.find(upstream);
      // A strategy is recorded but not queued, so the search does not go on above it; one further
      // up is found only over a path that passes no nearer strategy.
      if (node && node->is(inf::model::TransformationType::UPDATE_STRATEGY))
        found.push_back(node);
      else
        pending.push_back(upstream);
    }
  return found;
}

}  // namespace

// Joins the analyses of the strategies that feed the target, or gives nothing when none does. Only
// the actions are joined: {INSERT} and {UPDATE} give {INSERT, UPDATE}.
std::optional<UpdateStrategyAnalysis> target_row_actions(const GraphNode& target,
                                                         const inf::reader::PortFacts& facts) {
  std::optional<UpdateStrategyAnalysis> joined;
  for (const GraphNode* strategy : feeding_update_strategies(target, facts)) {
    const auto* transformation = inf::reader::transformation_of(*strategy);
    // A strategy without a transformation or an expression is analysed as empty text, which yields
    // {INSERT}.
    UpdateStrategyAnalysis analysis = analyze_update_strategy(
        transformation ? transformation->update_strategy_expression().value_or(std::string())
                       : std::string());
    if (!joined) {
      joined = std::move(analysis);
      continue;
    }
    // Rows of several strategies: each row takes one of their actions; the first one's rejects are kept.
    joined->actions.insert(analysis.actions.begin(), analysis.actions.end());
  }
  return joined;
}

// Compares names in upper case but returns them as `columns` spells and orders them; a fed port
// without a column of that name is dropped.
std::vector<std::string> fed_columns(const GraphNode& target, const std::vector<DbtColumn>& columns,
                                     const inf::reader::PortFacts& facts) {
  std::unordered_set<std::string> fed;
  for (const std::string_view port : facts.fed_inputs(target.instance_name))
    fed.insert(support::py::upper(port));
  std::vector<std::string> out;
  for (const auto& column : columns)
    if (fed.contains(support::py::upper(column.name))) out.push_back(column.name);
  return out;
}

// Rewrites the reject conditions from the strategy's port names to the target's columns, following
// the links between the two. With a link from CUST_ID_OUT to CUST_ID, `CUST_ID_OUT IS NULL`
// becomes `CUST_ID IS NULL`. Only the SQL texts change; the Informatica texts keep the port names.
UpdateStrategyAnalysis conditions_in_target_columns(const UpdateStrategyAnalysis& analysis,
                                                    const DataflowGraph& graph, const GraphNode& target) {
  std::unordered_map<std::string, std::string> renames;  // upper-cased port name -> target column
  std::string alternation;
  for (const auto& edge : graph.edges) {
    if (edge.to_instance != target.instance_name || edge.from_field == edge.to_field) continue;
    const auto* from = graph.nodes.find(edge.from_instance);
    if (!from || !from->is(inf::model::TransformationType::UPDATE_STRATEGY)) continue;
    // When a port feeds several columns, its first link decides; skipping the others also keeps
    // the port from entering the pattern twice.
    if (!renames.emplace(support::py::upper(edge.from_field), edge.to_field).second) continue;
    alternation += (alternation.empty() ? "" : "|") + support::Regex::escape(edge.from_field);
  }
  // Without this return the pattern would hold an empty group that matches at bare word
  // boundaries, and the lookup in `renames` would throw.
  if (renames.empty()) return analysis;
  // The word boundaries keep a port ID from matching inside ID_OLD. One pattern for all ports
  // renames in a single pass: with A linked to B and B to A, `A > B` becomes `B > A`, where one
  // replacement after another would rename a name twice.
  const support::Regex port(R"(\b()" + alternation + R"()\b)", support::Regex::kIgnoreCase);
  const auto rename = [&](std::optional<std::string>& text) {
    if (!text) return;
    text = port.sub(*text, [&](const support::Match& m) { return renames.at(support::py::upper(m[1])); });
  };
  UpdateStrategyAnalysis renamed = analysis;
  rename(renamed.reject_condition);
  for (auto& reason : renamed.reject_reasons) rename(reason.sql_condition);
  return renamed;
}

// Folds the members into the first one and returns it as the table's one model. `members` must not
// be empty. The lead is itself a member the loop reads, so its actions, sources and query take
// their merged values only after the loop.
TranslatedTarget& merge_table_loads(const std::vector<TranslatedTarget*>& members,
                                    const inf::model::Folder& folder) {
  TranslatedTarget& lead = *members.front();
  const DataflowGraph& graph = lead.context->graph;
  const std::string table = core::target_table_name(*lead.node).value_or(lead.node->instance_name);

  // Each member's rows without those its Update Strategy rejects; the rejects keep the member's query.
  std::optional<UpdateStrategyAnalysis> actions;
  bool plain_inserts = false;  // a member that no Update Strategy feeds inserts its rows
  std::vector<std::string> updated;
  std::vector<std::pair<std::string, UpdateStrategyAnalysis>> rejected;
  std::vector<const TranslatedTarget*> branches;
  for (TranslatedTarget* member : members) {
    const auto& analysis = member->row_actions;
    plain_inserts = plain_inserts || !analysis;
    if (analysis) {
      // Only the actions are merged; each reject condition stays paired with its own member's
      // query in `rejected`.
      if (!actions) actions.emplace();
      actions->actions.insert(analysis->actions.begin(), analysis->actions.end());
    }
    if (analysis && (analysis->has_update() || analysis->has_delete()))
      for (const auto& column : fed_columns(*member->node, lead.columns, lead.context->facts()))
        if (std::find(updated.begin(), updated.end(), column) == updated.end()) updated.push_back(column);
    if (analysis && analysis->has_reject() && analysis->reject_condition) {
      // Every instance of one table selects the table's columns in its order.
      UpdateStrategyAnalysis in_columns = conditions_in_target_columns(*analysis, graph, *member->node);
      // This must come before the filter below replaces the member's query, or the rejects would
      // be selected from a query that has already dropped them.
      rejected.emplace_back(render_model_sql(member->sql_expr, member->sources, folder, member->own_columns),
                            in_columns);
      // IS NOT TRUE keeps the rows whose condition is NULL; a plain NOT would drop them although
      // the condition does not select them as rejects.
      member->sql_expr = sql::select({sql::star()}, sql::derived(member->sql_expr, "base"), {},
                                     sql::raw("(" + *in_columns.reject_condition + ") IS NOT TRUE"));
    }
    branches.push_back(member);
    if (member == &lead) continue;
    lead.instances.push_back(member->node->instance_name);
    // What the other members found and read belongs to the one model.
    for (const auto& warning : member->context->warnings)
      if (std::find(lead.context->warnings.begin(), lead.context->warnings.end(), warning) ==
          lead.context->warnings.end())
        lead.context->warnings.push_back(warning);
    lead.context->variables_used.insert(member->context->variables_used.begin(),
                                        member->context->variables_used.end());
    if (lead.own_columns.empty()) lead.own_columns = member->own_columns;
    lead.reads_own_rows = lead.reads_own_rows || member->reads_own_rows;
    lead.context->warnings.push_back("Target '" + member->node->instance_name + "': also loads " + table +
                                     " \u2014 its rows are part of model " + lead.name);
  }
  // An updating member beside one without a strategy gives {UPDATE, INSERT}. When no member has a
  // strategy, `actions` stays empty, and so do the lead's row actions.
  if (actions && plain_inserts) actions->actions.insert(DmlAction::INSERT);
  lead.sources = merged_sources(branches);
  // `branches` includes the lead, so the union reads the lead's own filtered query before this
  // assignment overwrites it.
  lead.sql_expr = union_of_branches(branches);
  lead.row_actions = std::move(actions);
  lead.updated_columns = std::move(updated);
  lead.rejected_rows = std::move(rejected);
  // The rows a lookup rejects are those of one instance, in its columns.
  for (TranslatedTarget* member : members)
    if (!member->lookup_rejects.empty()) {
      lead.context->model_warnings.push_back("Target '" + member->node->instance_name +
                                             "': the rows a Report Error lookup rejects for it are not " +
                                             "kept in a reject model — they are left out of " + lead.name);
      member->lookup_rejects.clear();
    }
  return lead;
}

}  // namespace vz::dbt::detail
