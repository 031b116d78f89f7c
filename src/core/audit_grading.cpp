/*
 * Grades translated nodes from the text of their warnings and keeps the audit records that carry
 * those grades. Each warning is matched against a phrase table, the worst level found is combined
 * with a floor for the rule class, and that level then picks the reviewer action. Snapshots turn a
 * graph node and its SQL output into the JSON details of a record. A trail collects records and
 * can index them by node name and rank, and a model's view lays its own records over the shared
 * ones without copying them. Both the trail and the view find the worst record by comparing ranks,
 * so the level table underlies the whole file.
 */
#include "core/audit_grading.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "core/mapping_context.hpp"
#include "sql/api.hpp"
#include "sql/cte_hoisting.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace vz::core {

const std::string_view COMPILER_VERSION = VZ_COMPILER_VERSION;

namespace {

struct WarningPattern {
  std::string_view fragment;  // lower case; found anywhere in the lower-cased warning
  std::string_view level;
};

// What each kind of warning says about the translation. A warning takes the worst level of the
// fragments it holds; the rows are grouped by level, worst first.
constexpr WarningPattern kWarningPatterns[] = {
    // Something is missing from the result and has to be written by hand.
    {"not supported", kStub},
    {"unsupported", kStub},
    {"todo", kStub},
    {"stub", kStub},
    {"manual", kStub},
    {"no translation rule", kStub},
    {"requires a udf", kStub},
    {"cannot be represented", kStub},
    {"has no sql equivalent", kStub},
    {"emitting null", kStub},
    {"emitted as null", kStub},
    {"no upstream", kStub},
    {"cannot project", kStub},
    {"deferred to", kStub},
    {"not applied", kStub},
    // The result computes something close to the original; a reviewer has to check the logic.
    {"approximat", kApproximation},
    {"verify", kApproximation},
    {"may differ", kApproximation},
    {"may need", kApproximation},
    {"emitted as-is", kApproximation},
    {"non-deterministic", kApproximation},
    {"dropped", kApproximation},
    {"passthrough", kApproximation},
    {"passing through", kApproximation},
    {"failed to", kApproximation},
    {"could not", kApproximation},
    {"unexpected", kApproximation},
    {"unknown", kApproximation},
    // The result behaves the same under an assumption the reviewer should confirm.
    {"assumed", kBehavioralEquivalent},
    {"default", kBehavioralEquivalent},
    {"ignored", kBehavioralEquivalent},
    {"translated to sql window function", kBehavioralEquivalent},
    {"continues across runs", kBehavioralEquivalent},
    // A rewrite that keeps the meaning.
    {"converted", kSemanticEquivalent},
    {"-> dbt var(", kSemanticEquivalent},
    {"will be transpiled", kSemanticEquivalent},
    {"stripped oracle hints", kSemanticEquivalent},
    {"ensure these are defined", kSemanticEquivalent},
    {"translated to", kSemanticEquivalent},
    {"renamed", kSemanticEquivalent},
};

// Rule classes whose translation is never exact, with the best level they can reach.
struct RuleFloor {
  std::string_view rule_class;
  std::string_view level;
};
// A floor can lower a grade but never raise it. A StoredProcedureRule node without warnings still
// grades as a stub, and a SequenceGeneratorRule node with a stub warning stays a stub.
constexpr RuleFloor kRuleFloors[] = {
    {"SequenceGeneratorRule", kBehavioralEquivalent},
    {"StoredProcedureRule", kStub},
};

struct ReviewerAction {
  std::string_view level;
  std::string_view action;
};
constexpr ReviewerAction kReviewerActions[] = {
    {kExactEquivalent, "none_required"},
    {kSemanticEquivalent, "spot_check"},
    {kBehavioralEquivalent, "verify_behavior"},
    {kApproximation, "review_logic"},
    {kStub, "implement_manually"},
};

// On equal ranks the first argument is kept, so folding over a list holds on to the level found
// first.
std::string_view worse(std::string_view a, std::string_view b) {
  return confidence_rank(b) > confidence_rank(a) ? b : a;
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

int confidence_rank(std::string_view level) {
  // Unknown text falls through to a second call with the approximation level, which yields 3. That
  // call ends because the table holds a row for approximation; without the row the function would
  // recurse forever.
  for (const auto& row : CONFIDENCE_RANK)
    if (row.level == level) return row.rank;
  return confidence_rank(kApproximation);
}

// Every row is tested rather than stopping at the first hit, so the result does not depend on row
// order. "Default value dropped" matches "default" (rank 2) and "dropped" (rank 3) and comes out
// as an approximation. Fragments also match inside longer words, as "manual" does in "manually",
// so a new short fragment can regrade unrelated warnings.
std::string_view classify_warning(std::string_view warning) {
  const std::string lowered = support::py::lower(warning);
  std::optional<std::string_view> level;
  for (const auto& row : kWarningPatterns)
    if (lowered.find(row.fragment) != std::string::npos) level = level ? worse(*level, row.level) : row.level;
  return level.value_or(kApproximation);
}

// Starts from the best level and moves only towards worse ones, so neither the order of the
// warnings nor a repeated warning changes the grade.
std::string assess_confidence(std::string_view rule_class, std::span<const std::string> warnings) {
  std::string_view level = kExactEquivalent;
  for (const auto& warning : warnings) level = worse(level, classify_warning(warning));
  for (const auto& floor : kRuleFloors)
    if (floor.rule_class == rule_class) level = worse(level, floor.level);
  return std::string(level);
}

// The level alone decides the action. A level outside the table gets the same action as an
// approximation, in line with how confidence_rank treats unknown text.
std::string determine_reviewer_action(std::string_view level, std::span<const std::string> /*warnings*/) {
  for (const auto& row : kReviewerActions)
    if (row.level == level) return std::string(row.action);
  return "review_logic";
}

// The node's reference is a variant of pointers, and each branch also tests for null. A null
// pointer or another alternative adds no expressions or attributes, yet the four keys are still
// written.
nlohmann::ordered_json snapshot_node(const inf::reader::GraphNode& node) {
  support::ObjectBuilder expressions;
  support::ObjectBuilder attributes;
  auto add_attributes = [&](const auto& list) {
    // Replaces the empty builder with one sized for the list. At most one branch below runs, so
    // nothing gathered earlier is lost.
    attributes = support::ObjectBuilder(list.size());
    for (const auto& attribute : list) attributes.set(attribute.name, attribute.value);
  };
  const auto& ref = node.transformation_ref;
  if (const auto* t = std::get_if<const inf::model::Transformation*>(&ref); t && *t) {
    // Ports without an expression, or with an empty one, are left out, so a missing key means that
    // the port has no expression text.
    for (const auto& field : (*t)->fields)
      if (field.expression_raw && !field.expression_raw->empty())
        expressions.set(field.name, *field.expression_raw);
    add_attributes((*t)->table_attributes);
  } else if (const auto* s = std::get_if<const inf::model::Source*>(&ref); s && *s) {
    add_attributes((*s)->table_attributes);
  } else if (const auto* g = std::get_if<const inf::model::Target*>(&ref); g && *g) {
    add_attributes((*g)->table_attributes);
  }
  nlohmann::ordered_json out = support::object_with_room(4);
  support::put_member(out, "instance_name", node.instance_name);
  support::put_member(out, "transformation_type", node.transformation_type);
  support::put_member(out, "expressions", expressions.take());
  support::put_member(out, "table_attributes", attributes.take());
  return out;
}

nlohmann::ordered_json snapshot_step(const NodeOutput& output,
                                     const std::function<bool(const sql::Node*)>& earlier,
                                     const StepWriter& write) {
  // Stays JSON null when the output has no SQL, so the "sql_fragment" key is present either way.
  nlohmann::ordered_json fragment;
  if (output.sql_expr) {
    // A dbt step marks its own template code in its SQL with NUL characters (never export text); the
    // record shows the SQL as a reviewer reads it.
    const sql::NodeP step = sql::hoist_ctes(output.sql_expr, earlier);
    std::string text = write ? write(step) : sql::text_form(step);
    std::erase(text, '\0');
    fragment = std::move(text);
  }
  nlohmann::ordered_json out = support::object_with_room(3);
  support::put_member(out, "sql_fragment", std::move(fragment));
  support::put_member(out, "source_table", text_or_null(output.source_table));
  return out;
}

nlohmann::ordered_json snapshot_output(const NodeOutput& output,
                                       const std::function<bool(const sql::Node*)>& earlier,
                                       const StepWriter& write) {
  // The view below holds references, not copies. This local and the temporary step both outlive
  // the to_json call, which returns a value of its own; keeping the view in a variable would leave
  // it pointing at a destroyed step.
  const std::optional<ColumnList> columns = output.columns;
  return DbtDetailView{snapshot_step(output, earlier, write), columns}.to_json();
}

namespace {

// The columns second among the detail's members: after the first (the step's SQL), or alone.
constexpr std::size_t kColumnsPlace = 1;

// Calls `member(key, value)` for each of `members` in order and `columns()` where the columns stand.
template <class Member, class Columns>
void in_detail_order(const nlohmann::ordered_json& members, Member&& member, Columns&& columns) {
  // With the members "sql_fragment" and "source_table", the first is passed at place 0, the
  // columns come at place 1, then the second member follows. With one member or none the loop
  // never reaches place 1, so the check after it emits the columns at the end. Either way they are
  // emitted exactly once.
  std::size_t place = 0;
  for (const auto& [key, value] : members.items()) {
    if (place++ == kColumnsPlace) columns();
    member(key, value);
  }
  if (place <= kColumnsPlace) columns();
}

}  // namespace

nlohmann::ordered_json DbtDetailView::to_json() const {
  // No list means that the members are already whole. An empty list is different: it still gives a
  // "columns" key with an empty array.
  if (!columns) return members;
  nlohmann::ordered_json out = support::object_with_room(members.size() + 1);
  in_detail_order(
      members,
      [&](const std::string& key, const nlohmann::ordered_json& value) {
        support::put_member(out, key, value);
      },
      [&] {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // Fills the JSON array's own vector directly, so that its room can be reserved once for a
        // long list.
        auto& names = list.get_ref<nlohmann::ordered_json::array_t&>();
        names.reserve(columns->size());
        for (const auto& column : *columns) names.emplace_back(column);
        support::put_member(out, "columns", std::move(list));
      });
  return out;
}

// Takes its order from the same helper as to_json, which keeps the streamed and the built forms
// alike. A change to the members or the columns key has to be made in both.
void DbtDetailView::write(support::JsonStreamWriter& out) const {
  if (!columns) return out.value(members);
  out.begin_object();
  in_detail_order(
      members,
      [&](const std::string& key, const nlohmann::ordered_json& value) {
        out.key(key);
        out.value(value);
      },
      [&] {
        out.key("columns");
        out.begin_array();
        for (const auto& column : *columns) out.string(column);
        out.end_array();
      });
  out.end_object();
}

// Growing the vector can move the records, so a reference or pointer to one must not be kept
// across this call.
void AuditTrail::record(AuditRecord record) { records_->push_back(std::move(record)); }

std::shared_ptr<const TrailIndex> AuditTrail::index() const {
  // Records can be appended but not edited through the trail, so comparing counts is enough to
  // spot a stale index. A rebuild makes a new object, and holders of the old index keep it
  // unchanged. This const method writes a member, so calls from several threads need a lock around
  // them.
  if (!index_ || index_->size() != records_->size()) index_ = std::make_shared<const TrailIndex>(*records_);
  return index_;
}

// Ranks serve directly as positions in by_rank_, so the rank table must number its rows from 0
// without gaps. Walking the records in order leaves the places within each rank ascending, which
// the search for the worst record relies on.
TrailIndex::TrailIndex(const std::vector<AuditRecord>& records)
    : size_(records.size()), by_rank_(std::size(CONFIDENCE_RANK)) {
  positions_.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // try_emplace leaves an existing entry alone, so a node recorded twice keeps the place of its
    // first record.
    positions_.try_emplace(records[i].node_name, i);
    by_rank_[static_cast<std::size_t>(confidence_rank(records[i].confidence))].push_back(i);
  }
}

std::optional<std::size_t> TrailIndex::position(const std::string& node_name) const {
  const auto found = positions_.find(node_name);
  return found == positions_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

const std::vector<std::size_t>& TrailIndex::of_rank(int rank) const {
  // There is no bounds check: `rank` must lie between 0 and the highest rank in the table.
  return by_rank_[static_cast<std::size_t>(rank)];
}

AuditRecord whole_record(std::string_view kind, std::string name, std::string mapping_name,
                         std::string rule_name, std::vector<std::string> warnings) {
  AuditRecord record{.node_name = std::move(name),
                     .node_type = std::string(kind),
                     .mapping_name = std::move(mapping_name),
                     .rule_name = std::move(rule_name),
                     .confidence = {},
                     .informatica_detail = nlohmann::ordered_json::object(),
                     .dbt_detail = nlohmann::ordered_json::object(),
                     .warnings = {},
                     .reviewer_action = {},
                     .rule_source = "builtin"};
  // Fills the confidence and reviewer action left empty above. With no warnings the record grades
  // as exact, unless its rule name has a floor.
  add_warnings(record, warnings);
  return record;
}

// The grade is worked out from the full list, old warnings included, and overwrites whatever level
// the record had. `warnings` must not view the record's own list, since a vector cannot insert a
// range of itself.
void add_warnings(AuditRecord& record, std::span<const std::string> warnings) {
  record.warnings.insert(record.warnings.end(), warnings.begin(), warnings.end());
  record.confidence = assess_confidence(record.rule_name, record.warnings);
  record.reviewer_action = determine_reviewer_action(record.confidence, record.warnings);
}

nlohmann::ordered_json AuditRecord::to_dict() const {
  nlohmann::ordered_json out = support::object_with_room(10);
  visit_fields([&out](const char* key, const auto& field) {
    // The detail field arrives as a view of references and has to be built into a value first; the
    // other fields convert to JSON as they are.
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, DbtDetailView>)
      support::put_member(out, key, field.to_json());
    else
      support::put_member(out, key, field);
  });
  return out;
}

std::vector<nlohmann::ordered_json> AuditTrail::to_list() const {
  std::vector<nlohmann::ordered_json> out;
  out.reserve(records_->size());
  for (const auto& record : *records_) out.push_back(record.to_dict());
  return out;
}

ModelAuditRecords::ModelAuditRecords(std::shared_ptr<const std::vector<AuditRecord>> shared,
                                     std::vector<AuditRecord> own,
                                     std::vector<std::optional<std::size_t>> replaced,
                                     std::shared_ptr<const TrailIndex> index)
    : shared_(std::move(shared)),
      own_(std::move(own)),
      replaced_(std::move(replaced)),
      index_(std::move(index)) {
  // Pads a short list with empty entries, or cuts a long one, so that both vectors share one
  // index. With three shared records, two own ones and `replaced` {1}, own record 0 takes place 1
  // and own record 1 is added at place 3, making four in all.
  replaced_.resize(own_.size());
  for (std::size_t j = 0; j < own_.size(); ++j) {
    // An index past the shared records, or one given without shared records, is cleared, and its
    // record counts as an added one instead of being lost.
    if (replaced_[j] && !(shared_ && *replaced_[j] < shared_->size())) replaced_[j].reset();
    if (replaced_[j])
      by_shared_.emplace_back(*replaced_[j], j);
    else
      added_.push_back(j);
  }
  // Sorted so that lookups by shared index can use a binary search.
  std::sort(by_shared_.begin(), by_shared_.end());
}

void ModelAuditRecords::add(AuditRecord record) {
  // Notes the index before the push, while the size still equals the new record's position. The
  // empty entry in replaced_ keeps it in step with own_.
  added_.push_back(own_.size());
  own_.push_back(std::move(record));
  replaced_.emplace_back();
}

// Replacements fill places that the shared records already count, so only added records increase
// the size.
std::size_t ModelAuditRecords::size() const { return (shared_ ? shared_->size() : 0) + added_.size(); }

const AuditRecord& ModelAuditRecords::operator[](std::size_t i) const {
  const std::size_t shared_size = shared_ ? shared_->size() : 0;
  // Places past the shared records map to the added ones in order; at() throws std::out_of_range
  // for an index beyond the last.
  if (i >= shared_size) return own_[added_.at(i - shared_size)];
  // Zero is the smallest second value, so the search lands on the first pair for shared index `i`
  // if there is one.
  const auto it =
      std::lower_bound(by_shared_.begin(), by_shared_.end(), std::pair<std::size_t, std::size_t>{i, 0});
  if (it != by_shared_.end() && it->first == i) return own_[it->second];
  return (*shared_)[i];
}

const AuditRecord* ModelAuditRecords::worst() const {
  const std::size_t shared_size = shared_ ? shared_->size() : 0;
  // An index of another size does not describe these shared records, so every record is walked
  // instead. The strict comparison there keeps the earliest record among equals, the same rule as
  // the indexed path below.
  if (!index_ || index_->size() != shared_size) {
    const AuditRecord* worst = nullptr;
    for (const auto& record : *this)
      if (!worst || confidence_rank(record.confidence) > confidence_rank(worst->confidence)) worst = &record;
    return worst;
  }
  // The worst of the own records, by rank and then by place (an added record stands after the shared ones).
  const AuditRecord* worst = nullptr;
  // Below every real rank, so the first record considered is taken.
  int worst_rank = -1;
  std::size_t worst_place = 0;
  const auto consider = [&](const AuditRecord& record, int rank, std::size_t place) {
    if (rank > worst_rank || (rank == worst_rank && place < worst_place))
      worst = &record, worst_rank = rank, worst_place = place;
  };
  for (const auto& [place, j] : by_shared_) consider(own_[j], confidence_rank(own_[j].confidence), place);
  for (std::size_t k = 0; k < added_.size(); ++k)
    consider(own_[added_[k]], confidence_rank(own_[added_[k]].confidence), shared_size + k);
  // The shared records of each rank, worst first, the replaced ones passed over: the first one left of
  // the worst rank there is stands against the own records.
  for (int rank = static_cast<int>(std::size(CONFIDENCE_RANK)) - 1; rank >= 0 && rank >= worst_rank; --rank)
    for (const std::size_t i : index_->of_rank(rank)) {
      const auto it =
          std::lower_bound(by_shared_.begin(), by_shared_.end(), std::pair<std::size_t, std::size_t>{i, 0});
      if (it != by_shared_.end() && it->first == i) continue;
      consider((*shared_)[i], rank, i);
      // Places within a rank ascend and later ranks are better, so no remaining shared record
      // could beat this one.
      return worst;
    }
  return worst;
}

}  // namespace vz::core
