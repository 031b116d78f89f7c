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

// Hoisting walks trees as deep as the chains of steps that built them (each step a WITH over the one
// before it), so both of its walks keep their own stacks instead of recursing.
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
  // and the names of the known CTEs, which stay as they are. Each query and WITH is walked once.
  void reserve_names(const NodeP& root) {
    // What is left to do, last first: walk a tree, bind a WITH's CTE after its body, leave a WITH.
    struct Todo {
      enum class Step : std::uint8_t { Walk, WalkCteBody, Bind, Leave } step;
      const NodeP* node;
    };
    std::vector<Todo> todo{{Todo::Step::Walk, &root}};
    while (!todo.empty()) {
      const Todo next = todo.back();
      todo.pop_back();
      const NodeP& node = *next.node;
      switch (next.step) {
        case Todo::Step::Bind:
          bindings_.bind(node->as<Cte>().name, node->as<Cte>().name);
          continue;
        case Todo::Step::Leave:
          bindings_.leave();
          continue;
        case Todo::Step::WalkCteBody: {
          const Cte& cte = node->as<Cte>();
          if (is_known(cte.body))
            taken_.insert(support::ascii::lower(cte.name));
          else if (cte.body)
            todo.push_back({Todo::Step::Walk, &cte.body});
          continue;
        }
        case Todo::Step::Walk:
          break;
      }
      if (!node) continue;
      if (const auto* table = node->try_as<Table>()) {
        if (table->path.size() == 1 && !bindings_.find(table->path.front()))
          taken_.insert(support::ascii::lower(table->path.front()));
        continue;
      }
      const auto* with = node->try_as<With>();
      if ((with || memoized_kind(node->kind())) && !reserved_.insert(node.get()).second) continue;
      const std::size_t first = todo.size();
      if (!with) {
        for_each_child(*node, [&](const NodeP& child) { todo.push_back({Todo::Step::Walk, &child}); });
        std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(first), todo.end());
        continue;
      }
      bindings_.enter();
      if (with->recursive)
        for (const auto& item : with->ctes)
          if (const Cte* cte = cte_of(item)) bindings_.bind(cte->name, cte->name);
      // In order: each CTE's body, then its binding; the body; leaving the WITH.
      for (const auto& item : with->ctes) {
        if (!cte_of(item)) continue;
        todo.push_back({Todo::Step::WalkCteBody, &item});
        if (!with->recursive) todo.push_back({Todo::Step::Bind, &item});
      }
      todo.push_back({Todo::Step::Walk, &with->body});
      todo.push_back({Todo::Step::Leave, &node});
      std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(first), todo.end());
    }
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

  // One piece of the rewrite in progress. The rewrite of a tree puts its result on `results_`.
  struct Task {
    enum class Step : std::uint8_t {
      Rewrite,   // rewrite `node`
      Children,  // rewrite `node`'s children one by one (`next`), then rebuild it from theirs
      Ctes,      // lift the CTEs of the WITH `node` from the `next`th on, then rewrite its body
      Lifted,    // the body of the CTE `node` of the WITH below is rewritten: lift it under a fresh name
      Body,      // the body of the WITH `node` is rewritten: its result is the WITH's
    } step;
    const NodeP* node;
    std::size_t next = 0;          // Children: the next of its children; Ctes: the next CTE
    std::size_t first_slot = 0;    // Children: where its children are listed in `slots_`
    std::size_t first_result = 0;  // Children: where its children's results begin
    std::size_t reads = kReadsNothing;
    bool memoized = false;  // Children: remember the rebuilt node for the next time it is met
    bool leave = false;     // Children: a recursive WITH, whose bindings end with it
  };

  Rewritten rewrite(const NodeP& root) {
    tasks_.push_back({Task::Step::Rewrite, &root});
    while (!tasks_.empty()) {
      // Steps may push further tasks: `task` is re-read from the stack before each use.
      const std::size_t at = tasks_.size() - 1;
      switch (tasks_[at].step) {
        case Task::Step::Rewrite:
          start(at);
          break;
        case Task::Step::Children:
          children(at);
          break;
        case Task::Step::Ctes:
          ctes(at);
          break;
        case Task::Step::Lifted:
          lifted(at);
          break;
        case Task::Step::Body: {
          Rewritten body = take_result();
          bindings_.leave();
          body.reads = std::min(tasks_[at].reads, body.reads);
          tasks_.pop_back();
          results_.push_back(std::move(body));
          break;
        }
      }
    }
    return take_result();
  }

  Rewritten take_result() {
    Rewritten out = std::move(results_.back());
    results_.pop_back();
    return out;
  }

  // Finishes the task at the top with `out`.
  void done(Rewritten out) {
    tasks_.pop_back();
    results_.push_back(std::move(out));
  }

  void start(std::size_t at) {
    const NodeP& node = *tasks_[at].node;
    if (!node) return done({});
    if (const auto* with = node->try_as<With>()) {
      bindings_.enter();
      if (!with->recursive) {
        tasks_[at].step = Task::Step::Ctes;
        return;
      }
      // A recursive WITH stays where it is; its own CTE names hide those around it.
      for (const auto& item : with->ctes)
        if (const Cte* cte = cte_of(item)) bindings_.bind(cte->name, cte->name);
      return visit_children(at, false, true);
    }
    if (const auto* table = node->try_as<Table>()) return done(table_reference(node, *table));
    const bool memoized = memoized_kind(node->kind());
    if (memoized)
      if (const auto found = rewritten_.find(node.get()); found != rewritten_.end())
        return done({found->second});
    visit_children(at, memoized, false);
  }

  // Turns the task at `at` into the rewrite of its node's children.
  void visit_children(std::size_t at, bool memoized, bool leave) {
    const NodeP& node = *tasks_[at].node;
    const std::size_t first_slot = slots_.size();
    for_each_child(*node, [&](const NodeP& child) { slots_.push_back(&child); });
    tasks_[at] = {Task::Step::Children, &node,         0,        first_slot,
                  results_.size(),      kReadsNothing, memoized, leave};
  }

  // The node's children are rewritten one after another; then the node is rebuilt over them.
  void children(std::size_t at) {
    Task& task = tasks_[at];
    const NodeP& node = *task.node;
    if (task.first_slot + task.next < slots_.size()) {
      const NodeP* child = slots_[task.first_slot + task.next++];
      tasks_.push_back({Task::Step::Rewrite, child});
      return;
    }
    slots_.resize(task.first_slot);
    std::size_t reads = kReadsNothing;
    std::size_t i = task.first_result;
    NodeP out = map_children(node, [&](const NodeP&) {
      Rewritten& r = results_[i++];
      reads = std::min(reads, r.reads);
      return std::move(r.node);
    });
    results_.resize(task.first_result);
    if (task.leave) bindings_.leave();
    if (task.memoized && reads > bindings_.depth()) rewritten_.emplace(node.get(), out);
    done({std::move(out), reads});
  }

  // A WITH's CTEs are lifted one by one (each bound as soon as it is); its body then takes its place.
  void ctes(std::size_t at) {
    const With& with = (*tasks_[at].node)->as<With>();
    while (tasks_[at].next < with.ctes.size()) {
      const NodeP& item = with.ctes[tasks_[at].next++];
      const Cte* cte = cte_of(item);
      if (!cte) continue;
      if (is_known(cte->body)) {
        bindings_.bind(cte->name, cte->name);
        continue;
      }
      if (cte->columns.empty())
        if (const auto found = lifted_bodies_.find(cte->body.get()); found != lifted_bodies_.end()) {
          bindings_.bind(cte->name, found->second);
          continue;
        }
      tasks_.push_back({Task::Step::Lifted, &item});
      tasks_.push_back({Task::Step::Rewrite, &cte->body});
      return;
    }
    tasks_[at].step = Task::Step::Body;
    tasks_.push_back({Task::Step::Rewrite, &with.body});
  }

  // Lifts one CTE of the WITH being walked (the CTEs before it are bound) under a fresh name, and binds it.
  void lifted(std::size_t at) {
    const Cte& cte = (*tasks_[at].node)->as<Cte>();
    Rewritten body = take_result();
    tasks_.pop_back();
    std::string name = fresh_name(cte.name);
    auto lifted = std::make_shared<Cte>(cte);
    lifted->name = name;
    lifted->body = std::move(body.node);
    lifted_.push_back(std::move(lifted));
    if (cte.columns.empty() && body.reads > bindings_.depth()) lifted_bodies_.emplace(cte.body.get(), name);
    Task& with = tasks_.back();
    with.reads = std::min(with.reads, body.reads);
    bindings_.bind(cte.name, std::move(name));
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
  std::vector<Task> tasks_;
  std::vector<const NodeP*> slots_;  // the children of the nodes being rebuilt
  std::vector<Rewritten> results_;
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
  for_each_node(*body, [&](const NodeP& node) {
    if (!plain) return false;
    if (node->kind() == Kind::With) {
      plain = false;
    } else if (const auto* table = node->try_as<Table>()) {
      if (table->path.size() == 1)
        for (const std::string_view name : names)
          if (name != table->path.front() && support::ascii::iequals(name, table->path.front()))
            plain = false;
    } else {
      return true;
    }
    return false;
  });
  return plain ? body : nullptr;
}

}  // namespace

NodeP hoist_ctes(const NodeP& query, const std::function<bool(const Node*)>& known) {
  if (!query) return nullptr;
  if (const NodeP* same = unchanged_by_hoisting(query, known)) return *same;
  return Hoister(known).run(query);
}

}  // namespace vz::sql
