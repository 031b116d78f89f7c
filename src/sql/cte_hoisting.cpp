#include "sql/cte_hoisting.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/ascii.hpp"
#include "support/text.hpp"

namespace vz::sql {

namespace {

// The depth a rewritten tree reads bindings from when it reads none.
constexpr std::size_t kReadsNothing = SIZE_MAX;

// A rewritten tree and the shallowest WITH depth of a CTE name it reads (kReadsNothing when none): a tree
// rewritten at depth d reads nothing from around it when that depth is above d.
struct Rewritten {
  NodeP node;
  std::size_t reads = kReadsNothing;
};

bool memoized_kind(Kind kind) {
  return kind == Kind::Select || kind == Kind::SetOp || kind == Kind::Subquery || kind == Kind::JoinedTable;
}

// The CTE names visible where the walk stands: each lower-cased name to its bindings, innermost last.
class Bindings {
 public:
  struct Binding {
    std::size_t depth;  // of the WITH that made it
    std::string name;   // the name it is read by
  };

  const Binding* find(std::string_view name) const {
    const auto found = map_.find(support::ascii::lower(name));
    return found == map_.end() || found->second.empty() ? nullptr : &found->second.back();
  }

  // The WITHs entered: `enter` before the first binding of one, `leave` after its body.
  std::size_t depth() const { return opened_.size(); }
  void enter() { opened_.emplace_back(); }
  void leave() {
    for (const auto& key : opened_.back()) map_[key].pop_back();
    opened_.pop_back();
  }
  void bind(std::string_view local, std::string name) {
    std::string key = support::ascii::lower(local);
    map_[key].push_back({depth(), std::move(name)});
    opened_.back().push_back(std::move(key));
  }

 private:
  std::unordered_map<std::string, std::vector<Binding>> map_;
  std::vector<std::vector<std::string>> opened_;
};

class Hoister {
 public:
  explicit Hoister(const std::function<bool(const Node*)>& known) : known_(known) {}

  NodeP run(const NodeP& root) {
    reserve_names(root);
    NodeP body = rewrite(root).node;
    if (lifted_.empty()) return body;
    auto with = std::make_shared<With>();
    with->ctes = std::move(lifted_);
    with->body = std::move(body);
    return with;
  }

 private:
  bool is_known(const NodeP& body) const { return known_ && body && known_(body.get()); }

  static const Cte* cte_of(const NodeP& item) { return item ? item->try_as<Cte>() : nullptr; }

  // The names a lifted CTE may not take: the tables the query reads that name no CTE where they stand,
  // and the names of the known CTEs, which stay as they are.
  void reserve_names(const NodeP& node) {
    if (!node) return;
    if (const auto* table = node->try_as<Table>()) {
      if (table->path.size() == 1 && !bindings_.find(table->path.front()))
        taken_.insert(support::ascii::lower(table->path.front()));
      return;
    }
    const auto* with = node->try_as<With>();
    if ((with || memoized_kind(node->kind())) && !reserved_.insert(node.get()).second) return;
    if (!with) return for_each_child(*node, [&](const NodeP& child) { reserve_names(child); });
    bindings_.enter();
    if (with->recursive)
      for (const auto& item : with->ctes)
        if (const Cte* cte = cte_of(item)) bindings_.bind(cte->name, cte->name);
    for (const auto& item : with->ctes) {
      const Cte* cte = cte_of(item);
      if (!cte) continue;
      if (is_known(cte->body))
        taken_.insert(support::ascii::lower(cte->name));
      else
        reserve_names(cte->body);
      if (!with->recursive) bindings_.bind(cte->name, cte->name);
    }
    reserve_names(with->body);
    bindings_.leave();
  }

  // A name for a lifted CTE from its own name, taken by no other.
  std::string fresh_name(std::string_view name) {
    std::string base = support::ascii::lower(support::identifier_form(name));
    if (base.empty()) base = "cte";
    std::string candidate = base;
    if (taken_.contains(candidate)) {
      std::size_t& next = next_suffix_.try_emplace(base, 2).first->second;
      do candidate = base + "_" + std::to_string(next++);
      while (taken_.contains(candidate));
    }
    taken_.insert(candidate);
    return candidate;
  }

  // Lifts one CTE of the WITH being walked (the CTEs before it are bound); returns the name it is read by
  // and the depth of what its body reads.
  std::pair<std::string, std::size_t> lift(const Cte& cte) {
    if (is_known(cte.body)) return {cte.name, kReadsNothing};
    const bool reusable = cte.columns.empty();
    if (reusable)
      if (const auto found = lifted_bodies_.find(cte.body.get()); found != lifted_bodies_.end())
        return {found->second, kReadsNothing};
    Rewritten body = rewrite(cte.body);
    std::string name = fresh_name(cte.name);
    auto lifted = std::make_shared<Cte>(cte);
    lifted->name = name;
    lifted->body = std::move(body.node);
    lifted_.push_back(std::move(lifted));
    if (reusable && body.reads > bindings_.depth()) lifted_bodies_.emplace(cte.body.get(), name);
    return {std::move(name), body.reads};
  }

  Rewritten rewrite(const NodeP& node) {
    if (!node) return {};
    if (const auto* with = node->try_as<With>())
      return with->recursive ? recursive_with(node) : lift_with(*with);
    if (const auto* table = node->try_as<Table>()) return table_reference(node, *table);
    const bool memoized = memoized_kind(node->kind());
    if (memoized)
      if (const auto found = rewritten_.find(node.get()); found != rewritten_.end()) return {found->second};
    Rewritten out = rewrite_children(node);
    if (memoized && out.reads > bindings_.depth()) rewritten_.emplace(node.get(), out.node);
    return out;
  }

  Rewritten rewrite_children(const NodeP& node) {
    std::size_t reads = kReadsNothing;
    NodeP out = map_children(node, [&](const NodeP& child) {
      Rewritten r = rewrite(child);
      reads = std::min(reads, r.reads);
      return r.node;
    });
    return {std::move(out), reads};
  }

  // A WITH's CTEs are lifted; its body takes its place.
  Rewritten lift_with(const With& with) {
    bindings_.enter();
    std::size_t reads = kReadsNothing;
    for (const auto& item : with.ctes) {
      const Cte* cte = cte_of(item);
      if (!cte) continue;
      auto [name, body_reads] = lift(*cte);
      reads = std::min(reads, body_reads);
      bindings_.bind(cte->name, std::move(name));
    }
    Rewritten body = rewrite(with.body);
    bindings_.leave();
    body.reads = std::min(reads, body.reads);
    return body;
  }

  // A recursive WITH stays where it is; its own CTE names hide those around it.
  Rewritten recursive_with(const NodeP& node) {
    bindings_.enter();
    for (const auto& item : node->as<With>().ctes)
      if (const Cte* cte = cte_of(item)) bindings_.bind(cte->name, cte->name);
    Rewritten out = rewrite_children(node);
    bindings_.leave();
    return out;
  }

  // A table that names a CTE reads it under its lifted name (keeping the old name as alias).
  Rewritten table_reference(const NodeP& node, const Table& table) const {
    if (table.path.size() != 1) return {node};
    const Bindings::Binding* binding = bindings_.find(table.path.front());
    if (!binding) return {node};
    if (binding->name == table.path.front()) return {node, binding->depth};
    auto renamed = std::make_shared<Table>(table);
    renamed->path = {binding->name};
    if (renamed->alias.empty()) renamed->alias = table.path.front();
    return {std::move(renamed), binding->depth};
  }

  const std::function<bool(const Node*)>& known_;
  Bindings bindings_;
  std::vector<NodeP> lifted_;
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, std::size_t> next_suffix_;
  // CTE bodies lifted once, reading nothing from around them, with the name they were lifted under.
  std::unordered_map<const Node*, std::string> lifted_bodies_;
  // Queries rewritten once, reading no CTE from around them.
  std::unordered_map<const Node*, NodeP> rewritten_;
  // Queries and CTE bodies whose table names were reserved (each once).
  std::unordered_set<const Node*> reserved_;
};

// What hoisting `query` comes to when it lifts and renames nothing, else null: a query without a WITH stays
// as it is, and a WITH at the root whose CTEs are all known gives way to its body, when no WITH stands
// below and no table names one of those CTEs spelt in another case (it would read the CTE under the CTE's
// own spelling). Most steps of a mapping are such a query over the steps before them, spared the walk.
const NodeP* unchanged_by_hoisting(const NodeP& query, const std::function<bool(const Node*)>& known) {
  std::vector<std::string_view> names;
  const NodeP* body = &query;
  if (const auto* with = query->try_as<With>()) {
    if (with->recursive || !known) return nullptr;
    for (const auto& item : with->ctes) {
      const auto* cte = item ? item->try_as<Cte>() : nullptr;
      if (!cte) continue;
      if (!cte->body || !known(cte->body.get())) return nullptr;
      names.push_back(cte->name);
    }
    body = &with->body;
  }
  bool plain = true;
  const std::function<void(const NodeP&)> walk = [&](const NodeP& node) {
    if (!plain || !node) return;
    if (node->kind() == Kind::With) {
      plain = false;
    } else if (const auto* table = node->try_as<Table>()) {
      if (table->path.size() == 1)
        for (const std::string_view name : names)
          if (name != table->path.front() && support::ascii::iequals(name, table->path.front()))
            plain = false;
    } else {
      for_each_child(*node, walk);
    }
  };
  walk(*body);
  return plain ? body : nullptr;
}

}  // namespace

NodeP hoist_ctes(const NodeP& query, const std::function<bool(const Node*)>& known) {
  if (!query) return nullptr;
  if (const NodeP* same = unchanged_by_hoisting(query, known)) return *same;
  return Hoister(known).run(query);
}

}  // namespace vz::sql
