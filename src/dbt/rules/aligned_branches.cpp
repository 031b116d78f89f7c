#include "dbt/rules/aligned_branches.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "dbt/rules/expression_rule.hpp"
#include "dbt/rules/lookup_rule.hpp"
#include "dbt/rules/node_input.hpp"
#include "inf/reader/port_facts.hpp"
#include "sql/ast.hpp"
#include "support/text.hpp"

namespace vz::dbt::rules {

namespace {

using Names = std::vector<std::string>;

// Searched from both ends at once: the columns a step adds come last, and the columns of the rows the
// branches start from first.
template <typename List>
bool contains(const List& list, std::string_view name) {
  for (std::size_t front = 0, back = list.size(); front < back; ++front) {
    if (list[front] == name || list[--back] == name) return true;
  }
  return false;
}

// A step whose output holds one row for each input row, in the same order, with the input's columns.
bool keeps_rows(const inf::reader::GraphNode& node, const core::MappingContext& context) {
  if (node.is(inf::model::TransformationType::EXPRESSION)) return !reads_previous_rows(node);
  return node.is_lookup() && returns_one_row_per_input_row(node, context);
}

// The one upstream with rows of a row-keeping step; null when `instance` is not such a step.
const std::string_view* step_parent(std::string_view instance, const core::MappingContext& context) {
  const inf::reader::GraphNode* node = context.graph.nodes.find(instance);
  if (!node || !keeps_rows(*node, context)) return nullptr;
  const std::string_view* parent = nullptr;
  for (const auto& upstream : context.facts().upstreams(instance)) {
    const auto output = context.output_of(upstream);
    if (!output) return nullptr;
    if (!has_rows(*output)) continue;
    if (parent) return nullptr;
    parent = &upstream;
  }
  return parent;
}

// `instance`, then its upstreams for as long as each one reached is a row-keeping step with one upstream
// of rows; the last one is the first that is not.
Names line_of(const std::string& instance, const core::MappingContext& context) {
  Names line{instance};
  while (const std::string_view* parent = step_parent(line.back(), context)) {
    if (contains(line, *parent)) break;
    line.emplace_back(*parent);
  }
  return line;
}

// The port names of an instance's transformation, lower-cased (SQL names ignore letter case).
std::unordered_set<std::string> port_names(std::string_view instance, const core::MappingContext& context) {
  std::unordered_set<std::string> names;
  if (const auto* node = context.graph.nodes.find(instance))
    if (const auto* transformation = inf::reader::transformation_of(*node))
      for (const auto& field : transformation->fields) names.insert(support::py::lower(field.name));
  return names;
}

// Translates the steps of a branch again over other rows, in a scratch context over the mapping's: the
// outputs, warnings and expression details of the re-translation stay in it; only the parameters the
// steps read reach the mapping's context.
class Retranslation {
 public:
  explicit Retranslation(core::MappingContext& context)
      : context_(context), scratch_(core::MappingContext::scratch(context)) {}
  ~Retranslation() {
    context_.variables_used.insert(scratch_->variables_used.begin(), scratch_->variables_used.end());
  }
  Retranslation(const Retranslation&) = delete;
  Retranslation& operator=(const Retranslation&) = delete;

  void set_output(const std::string& instance, core::NodeOutputP output) {
    scratch_->node_outputs[instance] = std::move(output);
  }

  core::NodeOutputP translate(const inf::reader::GraphNode& node) {
    static const ExpressionRule expression_rule;
    static const LookupRule lookup_rule;
    core::NodeOutputP output = node.is_lookup() ? lookup_rule.translate(node, *scratch_)
                                                : expression_rule.translate(node, *scratch_);
    return output ? output : core::make_output({});
  }

 private:
  core::MappingContext& context_;
  std::unique_ptr<core::MappingContext> scratch_;
};

// The rows of `output` (read under `name`) with each (column, copy) of `copies` added as a column.
core::NodeOutputP with_copies(const core::NodeOutput& output, const std::string& name,
                              const std::vector<std::pair<std::string, std::string>>& copies) {
  const std::string rows = name + "_rows";
  std::vector<sql::NodeP> items{sql::star()};
  core::NodeOutput out{.columns = output.columns, .sort_keys = output.sort_keys};
  for (const auto& [column, copy] : copies) {
    items.push_back(sql::alias(sql::column(column), copy));
    out.columns.push_back(copy);
  }
  out.sql_expr =
      sql::with({sql::cte(rows, output.sql_expr)}, sql::select(std::move(items), sql::table(rows)));
  return core::make_output(std::move(out));
}

// `query` with its CTE `from` named `to`, and the main query reading it under that name, so that the
// rows a branch is applied over are not read under the name of the upstream they replace (which the
// CTEs nested in them already use).
sql::NodeP rename_cte(const sql::NodeP& query, const std::string& from, const std::string& to) {
  const auto* with = query ? query->try_as<sql::With>() : nullptr;
  if (!with) return query;
  auto copy = std::make_shared<sql::With>(*with);
  bool found = false;
  for (auto& item : copy->ctes) {
    const auto* cte = item->try_as<sql::Cte>();
    if (!cte || cte->name != from) continue;
    auto renamed = std::make_shared<sql::Cte>(*cte);
    renamed->name = to;
    item = std::move(renamed);
    found = true;
  }
  if (!found) return query;
  copy->body = sql::transform(copy->body, [&](const sql::NodeP& node) -> sql::NodeP {
    const auto* table = node->try_as<sql::Table>();
    if (!table || table->path.size() != 1 || table->path.front() != from) return node;
    auto renamed = std::make_shared<sql::Table>(*table);
    renamed->path = {to};
    return renamed;
  });
  return copy;
}

// The port names (lower-cased) of the applied steps, each to the steps that bear it.
using Bearers = std::unordered_map<std::string, Names>;

void add_bearer(const std::string& step, Bearers& bearers, const core::MappingContext& context) {
  for (const auto& name : port_names(step, context)) bearers[name].push_back(step);
}

// Whether the columns that `first` (the top step of a branch) reads from `top` reach it unchanged in
// `rows`: present, and borne by no port of an applied step below `top`.
bool reads_unchanged(const std::string& first, const std::string& top, const core::NodeOutput& rows,
                     const Bearers& bearers, const core::MappingContext& context) {
  const auto* node = context.graph.nodes.find(first);
  if (!node) return false;
  for (const auto& port : node->input_ports) {
    const inf::reader::PortFeed* feed = context.facts().feed(first, port.field_name);
    if (!feed || feed->from_instance != top) continue;
    if (!contains(rows.columns, feed->from_field)) return false;
    const auto bearing = bearers.find(support::py::lower(feed->from_field));
    if (bearing == bearers.end()) continue;
    for (const auto& step : bearing->second)
      if (step != top && !context.facts().descends_from(top, step)) return false;
  }
  return true;
}

// A name for a copy of `column` that none of `taken` (lower-cased) bears; added to `taken`.
std::string copy_name(const std::string& column, std::unordered_set<std::string>& taken) {
  std::string copy = column;
  for (int n = 1; taken.contains(support::py::lower(copy)); ++n) copy = fmt::format("{}_{}", column, n);
  taken.insert(support::py::lower(copy));
  return copy;
}

// The wanted columns of instances on the data upstream's own line (`line`, from the data upstream up
// through its row-keeping steps): each such instance's rows get copies of its columns under names no
// step below it bears, and the steps below are translated again over them, so that the copies reach
// the data upstream's rows. Returns those rows, or null when no wanted column is on the line.
core::NodeOutputP carry_line_columns(const Names& line, const std::vector<BranchColumn>& wanted,
                                     std::map<BranchColumn, std::string>& carried,
                                     core::MappingContext& context) {
  std::size_t top = 0;
  for (const auto& [instance, field] : wanted)
    for (std::size_t i = 1; i < line.size(); ++i)
      if (line[i] == instance) top = std::max(top, i);
  if (top == 0) return nullptr;
  core::NodeOutputP rows = context.output_of(line[top]);
  if (!rows || !rows->sql_expr) return nullptr;
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < top; ++i) taken.merge(port_names(line[i], context));
  for (const auto& column : rows->columns) taken.insert(support::py::lower(column));
  Retranslation retranslation(context);
  for (std::size_t i = top; i > 0; --i) {
    const std::string& instance = line[i];
    std::vector<std::pair<std::string, std::string>> copies;
    for (const auto& [from, field] : wanted)
      if (from == instance && contains(rows->columns, field) && !carried.contains({from, field})) {
        copies.emplace_back(field, copy_name(field, taken));
        carried[{from, field}] = copies.back().second;
      }
    const std::string name = cte_name(instance);
    if (!copies.empty()) rows = with_copies(*rows, name, copies);
    retranslation.set_output(instance, rows);
    core::NodeOutputP below = retranslation.translate(*context.graph.nodes.find(line[i - 1]));
    // The copied rows are not read under the name of the instance whose rows they extend.
    core::NodeOutput renamed = *below;
    renamed.sql_expr = rename_cte(below->sql_expr, name, name + "_carried");
    rows = core::make_output(std::move(renamed));
    for (const auto& column : rows->columns) taken.insert(support::py::lower(column));
  }
  return carried.empty() ? nullptr : rows;
}

// The columns read so far under their names in the rows, indexed by name in lower case; kept in the order
// of the data upstream's columns, then of the aligned branches' columns.
class KeptNames {
 public:
  explicit KeptNames(AlignedRows& result) : result_(result) {
    for (auto& [column, name] : result.data_columns) add({&name, &column, nullptr});
    for (auto& [column, name] : result.branch_columns) add({&name, nullptr, &column});
  }

  void add_branch_column(const BranchColumn& column, const std::string& field) {
    auto [entry, added] = result_.branch_columns.try_emplace(column, field);
    if (added) add({&entry->second, nullptr, &entry->first});
  }

  // Renames every kept name that one of `ports` (lower-cased) bears to a copy under a new name, in the
  // order the names are kept; returns each (column, copy), the copy a name taken by none of `ports` nor
  // of `columns` (the rows' columns).
  std::vector<std::pair<std::string, std::string>> copy_shadowed(const std::unordered_set<std::string>& ports,
                                                                 const core::ColumnList& columns) {
    std::vector<Entry> shadowed;
    for (const auto& port : ports)
      if (const auto found = by_lower_.find(port); found != by_lower_.end()) {
        shadowed.insert(shadowed.end(), found->second.begin(), found->second.end());
        by_lower_.erase(found);
      }
    std::vector<std::pair<std::string, std::string>> copies;
    if (shadowed.empty()) return copies;
    std::sort(shadowed.begin(), shadowed.end(), [](const Entry& a, const Entry& b) {
      if (!a.branch_key != !b.branch_key) return !a.branch_key;
      return a.branch_key ? *a.branch_key < *b.branch_key : *a.data_key < *b.data_key;
    });
    std::unordered_set<std::string> taken = ports;
    for (const auto& column : columns) taken.insert(support::py::lower(column));
    for (const auto& entry : shadowed) {
      std::string& name = *entry.name;
      const auto done =
          std::find_if(copies.begin(), copies.end(), [&](const auto& c) { return c.first == name; });
      if (done != copies.end()) {
        name = done->second;
      } else {
        std::string copy = copy_name(name, taken);
        copies.emplace_back(name, copy);
        name = std::move(copy);
      }
      add(entry);
    }
    return copies;
  }

 private:
  // A kept name with the key of its entry in the result (one of the two).
  struct Entry {
    std::string* name;
    const std::string* data_key;
    const BranchColumn* branch_key;
  };
  void add(const Entry& entry) { by_lower_[support::py::lower(*entry.name)].push_back(entry); }

  AlignedRows& result_;
  std::unordered_map<std::string, std::vector<Entry>> by_lower_;
};

}  // namespace

std::optional<AlignedRows> align_branches(const NamedOutput& data,
                                          const std::vector<std::string>& data_columns,
                                          const std::vector<BranchColumn>& wanted,
                                          core::MappingContext& context) {
  if (!data.second->sql_expr) return std::nullopt;
  AlignedRows result;
  for (const auto& column : data_columns) result.data_columns.emplace(column, column);

  const Names data_line = line_of(data.first, context);
  std::unordered_set<std::string> aligned(data_line.begin(), data_line.end());
  Bearers bearers;
  for (auto step = data_line.begin(); step + 1 < data_line.end(); ++step) add_bearer(*step, bearers, context);
  core::NodeOutputP rows = data.second;
  std::string rows_instance = data.first;  // the instance whose rows `rows` are
  if (auto carried = carry_line_columns(data_line, wanted, result.branch_columns, context))
    rows = std::move(carried);
  KeptNames kept(result);  // the names read so far, the carried ones too

  // The branches in the order they are first wanted, each with the fields wanted of it.
  Names branches;
  std::unordered_map<std::string, Names> fields;
  for (const auto& [instance, field] : wanted) {
    auto [entry, first] = fields.try_emplace(instance);
    if (first) branches.push_back(instance);
    entry->second.push_back(field);
  }
  for (const auto& branch : branches) {
    if (aligned.contains(branch)) continue;
    const Names line = line_of(branch, context);
    const auto top =
        std::find_if(line.begin() + 1, line.end(), [&](const auto& i) { return aligned.contains(i); });
    if (top == line.end()) continue;
    const Names chain(std::make_reverse_iterator(top), line.rend());
    if (!reads_unchanged(chain.front(), *top, *rows, bearers, context)) continue;

    // Columns already read that a port of the branch would shadow are copied under new names first.
    std::unordered_set<std::string> shadowing;
    for (const auto& step : chain) shadowing.merge(port_names(step, context));
    const auto copies = kept.copy_shadowed(shadowing, rows->columns);
    const std::string rows_name = cte_name(rows_instance);
    if (!copies.empty()) rows = with_copies(*rows, rows_name, copies);

    {
      Retranslation retranslation(context);
      retranslation.set_output(*top, rows);
      for (const auto& step : chain) {
        rows = retranslation.translate(*context.graph.nodes.find(step));
        if (step == chain.front()) {
          core::NodeOutput renamed = *rows;
          renamed.sql_expr = rename_cte(rows->sql_expr, cte_name(*top), rows_name);
          rows = core::make_output(std::move(renamed));
        }
        retranslation.set_output(step, rows);
      }
    }
    rows_instance = branch;
    for (const auto& field : fields.at(branch))
      if (contains(rows->columns, field)) kept.add_branch_column({branch, field}, field);
    aligned.insert(chain.begin(), chain.end());
    for (const auto& step : chain) add_bearer(step, bearers, context);
  }
  if (result.branch_columns.empty()) return std::nullopt;
  result.instance = rows_instance;
  result.output = core::make_output(
      {.columns = rows->columns, .sql_expr = rows->sql_expr, .sort_keys = data.second->sort_keys});
  return result;
}

}  // namespace vz::dbt::rules
