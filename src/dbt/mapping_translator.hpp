// The dbt translation of one mapping: every target into its models, with warnings, variables and the
// audit trail in their metadata, and the helpers that assemble a model from a translated target.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/mapping_context.hpp"
#include "core/rules/translation_rule.hpp"
#include "core/scd_detector.hpp"
#include "dbt/dbt_model.hpp"
#include "dbt/model_sql_renderer.hpp"
#include "inf/model/export_records.hpp"
#include "inf/reader/port_facts.hpp"

namespace vz::dbt {

/// A mapping that cannot be translated (no graph, no target, nothing produced).
class MappingTranslationError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// A mapping whose graph has no target: it loads nothing.
class MappingWithoutTargets : public MappingTranslationError {
 public:
  using MappingTranslationError::MappingTranslationError;
};

/// Translates `mapping` (whose dataflow graph must be built) into its models: per target table, where
/// its first instance stands in graph order, one main model of the rows of every instance that loads it
/// (each with the row actions of the Update Strategy it passes) and, when those reject rows, its reject
/// model ("<name>__rejects"); a type-2 dimension found with high or medium confidence becomes one dbt
/// snapshot per target table ("snap_<table>") in place of the models of the instances that load it. `rules`
/// defaults to the built-in rule list. When `session` (the session that runs the mapping) is given, the rules
/// read its per-instance settings, and a target without an Update Strategy takes its load mode from it. Reads
/// the export tree and the graph and changes neither; throws MappingTranslationError when the mapping yields
/// no model.
std::vector<DbtModel> translate_mapping(const inf::model::Mapping& mapping, const inf::model::Folder& folder,
                                        const std::optional<core::RuleList>& rules = std::nullopt,
                                        const inf::model::Session* session = nullptr);

namespace detail {

/// The distinct source tables (case-sensitive) read by the source instances the dispatch translated, in
/// dispatch order, each under the lower-cased folder name.
std::vector<DbtSource> collect_sources(const core::MappingContext& context, const inf::model::Folder& folder);

/// A model's query with every table it names (an override's FROM, a lookup's table) that is no CTE of
/// the query read as a declared source: the table's schema (its qualifier) names the source, else the
/// folder; a schema a mapping parameter names is that parameter's value. A table named like `own_table`
/// (letter case aside) is the model's own table, read through its placeholder.
struct ReadTables {
  sql::NodeP query;
  std::vector<DbtSource> sources;
  bool reads_itself = false;
  /// True when it reads rows of its own table, not only the highest key a sequence goes on from.
  bool reads_own_rows = false;
  /// The mapping parameters that name the schema of a table it reads ("$$REPO.WF_RUNS").
  std::set<std::string> variables;
};
ReadTables declare_read_tables(const sql::NodeP& query, const inf::model::Folder& folder,
                               const std::optional<std::string>& own_table);

/// Warns, for each lookup of a table that `target` descends from, when the table is neither among
/// `sources` (the model's declared sources) nor the model's own table (`reads_itself`): the model then
/// reads it by its name, which the project does not declare.
void warn_undeclared_lookup_tables(const inf::reader::GraphNode& target,
                                   const std::vector<DbtSource>& sources, bool reads_itself,
                                   core::MappingContext& context);

/// `query` with each mapping parameter that an expression reads (a parameter sentinel column) as a literal
/// of the parameter's declared datatype: text quoted, a date read in the tool's default format, a number
/// or an expression parameter as its value stands; an undeclared parameter stands as it is. A text
/// literal that holds a date parameter alone (an override's '$$LAST_RUN') is that date too.
sql::NodeP typed_parameters(const sql::NodeP& query, const inf::model::Mapping& mapping);
/// The same with the parameters `variables` declares (a mapplet's own declarations).
sql::NodeP typed_parameters(const sql::NodeP& query,
                            const std::vector<inf::model::MappingVariable>& variables);

/// The text the review material shows for `query`, SQL of `mapping`'s model rendered by `render`: each
/// parameter read as the model reads it (typed_parameters), each of `sources` and each parameter written
/// as the model refers to it (review_form).
std::string reviewed_sql(const sql::NodeP& query, const inf::model::Mapping& mapping,
                         const std::vector<DbtSource>& sources, std::string_view folder_name,
                         const std::function<std::string(const sql::NodeP&)>& render);

/// The tables that the steps of `context`'s mapping read through source placeholders (those its source
/// qualifiers read), each once under the lower-cased folder name.
std::vector<DbtSource> qualified_sources(const core::MappingContext& context,
                                         const inf::model::Folder& folder);

/// The type that the mapping's ports of each name (upper-cased) agree on; empty where they differ. Read
/// once per mapping: every model of it asks.
using PortTypes = std::unordered_map<std::string, std::string>;
PortTypes agreed_port_types(const inf::reader::DataflowGraph& graph);

/// `query` with every NULL that a select writes under a port's name (a value left to be written by
/// hand, a column nothing feeds) cast to the port's type: in the query's own select to the type of the
/// column of that name in `own_columns` (the table it loads), elsewhere to the type the mapping's ports
/// of that name agree on (none when they differ), so that functions and the table read it as that type.
sql::NodeP typed_port_nulls(const sql::NodeP& query, const PortTypes& port_types,
                            const std::vector<RelationColumn>& own_columns);

/// One column per output column of `target_name`, in order, duplicates kept; empty without an output.
std::vector<DbtColumn> collect_columns_for_target(const core::MappingContext& context,
                                                  const std::string& target_name);

/// The model text of a translated query, marked (see template_text.hpp): source placeholders become
/// source() references, the model's own table (with `own_columns`) its relation (or `this_code`, marked
/// template code, when given), and parameter sentinels var() references.
std::string render_model_sql(const sql::NodeP& sql_ast, const std::vector<DbtSource>& sources,
                             const inf::model::Folder& folder,
                             const std::vector<RelationColumn>& own_columns = {},
                             std::string_view this_code = {});

/// The names of the parameters that a model text refers to through var().
std::vector<std::string> variables_in_sql(const std::string& model_sql);

/// Adds the context's mapplet macros (instance, macro name and macro file text) and stored-procedure stubs
/// to `meta`.
void add_macro_and_stub_meta(const core::MappingContext& context, ModelMeta& meta);

/// Marked `sql` behind a Jinja comment that tells how to fill the previous-value columns of a type-3
/// dimension; `sql` unchanged when the verdict names no such column.
std::string add_type3_comments(const std::string& sql, const core::SCDAnalysis& scd);

/// The defaults the mapping declares for `variables` (names without "$$", matched regardless of case):
/// variable name and its DEFAULTVALUE, in `variables` order. A declared parameter without one that is
/// no text gets the value the tool starts it with (0 for a number, 01/01/1753 00:00:00 for a date), an
/// expression parameter NULL; a text parameter without one has none (the project writes a placeholder).
/// A parameter the mapping does not declare takes the declaration of a mapplet of `folder` that the
/// mapping has an instance of.
std::vector<std::pair<std::string, std::string>> variable_defaults(
    const inf::model::Mapping& mapping, const std::set<std::string>& variables,
    const inf::model::Folder* folder = nullptr);

/// Sets the warnings, variables (with their declared defaults) and audit records of `model`'s metadata
/// from its context and, for a target's context over the mapping's, the mapping's context before them;
/// the target's own warnings (those about the model as a whole) get a record of their own after the
/// others. `model_sql` adds the parameters its text refers to.
void add_trail(DbtModel& model, core::MappingContext& context, const std::string& model_sql);

/// One target after its dispatch: the context it was translated in and what its models are made of.
struct TranslatedTarget {
  const inf::reader::GraphNode* node = nullptr;  // none for the whole-mapping model
  std::unique_ptr<core::MappingContext> context;
  sql::NodeP sql_expr;
  std::string name;
  /// The model's query as text; empty for a snapshot candidate (its snapshot renders what it selects).
  std::string rendered_sql;
  std::vector<DbtColumn> columns;
  std::vector<DbtSource> sources;
  /// The columns of the table the target loads, when the query reads that table itself.
  std::vector<RelationColumn> own_columns;
  /// True when the query reads rows of that table (see ReadTables::reads_own_rows).
  bool reads_own_rows = false;
  core::SCDAnalysis scd{};
  /// The row actions of the Update Strategy the target's rows pass, none when none feeds it.
  std::optional<UpdateStrategyAnalysis> row_actions{};
  /// The columns an update of a stored row writes (those the updating instances are fed); empty: all.
  std::vector<std::string> updated_columns{};
  /// The target instances whose rows it holds: the node's, or those of every member of a merged table.
  std::vector<std::string> instances{};
  /// The reject conditions in the model's column names, when the query has filtered out its rejected
  /// rows itself (the rows of several instances), with the query of each instance's rows.
  std::vector<std::pair<std::string, UpdateStrategyAnalysis>> rejected_rows{};
  /// For each Report Error lookup the rows pass, the rows it rejects (those with several matches) as the
  /// target would hold them, with the lookup's name.
  std::vector<std::pair<sql::NodeP, std::string>> lookup_rejects{};
};

/// The row actions of the rows that reach `target`: the analysis of the Update Strategy it is fed
/// through (the nearest one on every path; the actions of several joined); none when no Update Strategy
/// feeds it.
std::optional<UpdateStrategyAnalysis> target_row_actions(const inf::reader::GraphNode& target,
                                                         const inf::reader::PortFacts& facts);

/// The columns of `columns` that a connector into `target` feeds, in `columns` order (letter case
/// aside); the rest the model selects as NULL.
std::vector<std::string> fed_columns(const inf::reader::GraphNode& target,
                                     const std::vector<DbtColumn>& columns,
                                     const inf::reader::PortFacts& facts);

/// `analysis` with every port an Update Strategy wires straight into `target` renamed to the target
/// column it feeds, so that the reject conditions read the model's own columns.
UpdateStrategyAnalysis conditions_in_target_columns(const UpdateStrategyAnalysis& analysis,
                                                    const inf::reader::DataflowGraph& graph,
                                                    const inf::reader::GraphNode& target);

/// The rows of every branch one after the other under the columns of the first branch (a column
/// another branch does not load is NULL there), each branch read as "versions_<n>".
sql::NodeP union_of_branches(const std::vector<const TranslatedTarget*>& branches);

/// The distinct sources of `branches`, in their order.
std::vector<DbtSource> merged_sources(const std::vector<const TranslatedTarget*>& branches);

/// The one model of a table that several target instances of a mapping load (`members`, in graph order,
/// at least two, none a snapshot candidate): named as the first one's model, its rows the union of the
/// members' rows (each without the rows its Update Strategy rejects), its row actions theirs joined, an
/// update writing the columns the updating members are fed. Built in the first member, which is returned.
TranslatedTarget& merge_table_loads(const std::vector<TranslatedTarget*>& members,
                                    const inf::model::Folder& folder);

/// The columns of the table `target` loads (its input ports), each with the type its definition gives it.
std::vector<RelationColumn> definition_columns(const inf::reader::GraphNode& target);

/// The columns of a type-2 table that tell its versions apart, none of them the business key: a key per
/// version (the one numeric primary-key column), the start and end dates and the current flag, with the
/// flag a closed version carries (null when the mapping does not tell it).
struct VersionColumns {
  std::vector<RelationColumn> columns{};  ///< every column of the table, in order
  std::vector<std::string> business_key{};
  std::optional<std::string> key{}, start{}, end{}, flag{};
  sql::NodeP closed_flag{};
  /// Whether any of them is derived from the versions' validity.
  bool derived() const { return key || end || flag; }
  /// Whether `column` is one of them, the start date included.
  bool is_version_column(std::string_view column) const;
};

/// The version columns of the table that `members` load (as for snapshot_model), `inserts` telling
/// which members insert versions.
VersionColumns version_columns(const std::vector<TranslatedTarget*>& members,
                               const std::vector<bool>& inserts,
                               const std::vector<std::string>& business_key);

/// The rows of the dimension over `from` (a snapshot's rows, with dbt's validity columns): every column
/// of the table as the snapshot keeps it, but the key numbered version after version from the first key
/// stored, the end date of a closed version the start of the next one (else its dbt_valid_to), and a
/// closed version's flag the closed flag.
sql::NodeP versions_select(const VersionColumns& versions, sql::NodeP from);

/// The dimension model of a type-2 table (`table`, as the export names it) over the versions `snapshot`
/// keeps: a view named after the table, its rows versions_select over the snapshot.
DbtModel dimension_model(const VersionColumns& versions, const DbtModel& snapshot, const std::string& table,
                         const inf::model::Folder& folder);

/// Which of `members` (the snapshot-candidate instances of one target table, in graph order) insert
/// versions of its rows; the others only close versions (an update branch that writes neither the
/// start date nor anything else an insert needs), which the snapshot does itself.
std::vector<bool> inserts_versions(const std::vector<TranslatedTarget*>& members,
                                   const inf::reader::DataflowGraph& graph);

/// The models of a type-2 table loaded by `members` (as above; at least one): one dbt snapshot that
/// selects the rows of every member that inserts versions (the metadata names each member's part), and,
/// when the table has version columns, the dimension model named after the table that derives them over
/// the snapshot's versions (which the snapshot's own reads of the table read too).
std::vector<DbtModel> snapshot_models(const std::vector<TranslatedTarget*>& members,
                                      const inf::model::Mapping& mapping, const inf::model::Folder& folder);

/// How a session loads a target when no Update Strategy decides it.
enum class SessionLoadMode { kMerge, kAppend, kFullRebuild };

/// The load mode that a target's load settings give it: "Treat source rows as" Update (as update or else
/// insert) merges, Insert without "Truncate target table option" appends, Insert with it rebuilds; none
/// when the session leaves it to the data (or sets Delete), or sets nothing.
std::optional<SessionLoadMode> session_load_mode(const inf::reader::LoadFacts& load);

/// True when `session` empties the table of `target` (with the load settings `load`) before every load:
/// the target's "Truncate target table option", or pre SQL that truncates it or deletes all its rows.
bool emptied_before_load(const inf::model::Session& session, const inf::model::Mapping& mapping,
                         const inf::reader::GraphNode& target, const inf::reader::LoadFacts& load);

/// The metadata text of a load mode: "merge", "append" or "full_rebuild".
const char* load_mode_name(SessionLoadMode mode);

}  // namespace detail

}  // namespace vz::dbt
