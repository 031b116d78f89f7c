#include "sql/ast.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>
#include <utility>

namespace vz::sql {

namespace {

constexpr std::array<std::string_view, kKindCount> kKindNames = {
#define VZ_SQL_KIND_NAME(kind, type) #kind,
    VZ_SQL_NODE_KINDS(VZ_SQL_KIND_NAME)
#undef VZ_SQL_KIND_NAME
};

// Calls `f` with each child slot of a node that holds a child, in field order.
template <class F>
void each_slot(NodeP& p, F& f) {
  if (p) f(p);
}
template <class F>
void each_slot(std::vector<NodeP>& v, F& f) {
  for (auto& p : v)
    if (p) f(p);
}
template <class F>
void each_slot(const NodeP& p, F& f) {
  if (p) f(p);
}
template <class F>
void each_slot(const std::vector<NodeP>& v, F& f) {
  for (const auto& p : v)
    if (p) f(p);
}
template <class T, class F>
void each_slot(const T&, F&) {}

template <class T, class F>
void each_slot_of(T& n, F&& f) {
  std::apply([&f](auto&... field) { (each_slot(field, f), ...); }, n.fields());
}

// Calls `f` with each child of `node` that is present, in field order.
template <class F>
void each_child(const Node& node, F&& f) {
  visit(node, [&f](const auto& n) { each_slot_of(n, f); });
}

// The fields that are not children, and the shape of those that are (which slots hold a child), compared.
bool same_but_children(const Node& a, const Node& b) {
  return visit(a, [&b](const auto& left) {
    using T = std::decay_t<decltype(left)>;
    const auto& right = static_cast<const T&>(b);
    auto lf = left.fields();
    auto rf = right.fields();
    const auto same = []<class Field>(const Field& x, const Field& y) {
      if constexpr (std::is_same_v<Field, NodeP>) {
        return !x == !y;
      } else if constexpr (std::is_same_v<Field, std::vector<NodeP>>) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
          if (!x[i] != !y[i]) return false;
        return true;
      } else {
        return x == y;
      }
    };
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (same(std::get<I>(lf), std::get<I>(rf)) && ...);
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(lf)>>{});
  });
}

// `node` with its children, in slot order, replaced by `children`: a copy when `always_copy` or when any
// differs, else the node itself.
NodeP with_children(const NodeP& node, std::span<NodeP> children, bool always_copy) {
  if (!always_copy) {
    std::size_t i = 0;
    bool same = true;
    each_child(*node, [&](const NodeP& child) { same = same && child == children[i++]; });
    if (same) return node;
  }
  return visit(*node, [&](const auto& n) -> NodeP {
    auto copy = std::make_shared<std::decay_t<decltype(n)>>(n);
    std::size_t i = 0;
    each_slot_of(*copy, [&](NodeP& child) { child = std::move(children[i++]); });
    return copy;
  });
}

// Rebuilds the tree bottom-up without recursion: each node, once its children are rebuilt, is replaced by
// `finish(node, rebuilt children)`. Children are walked in slot order, each subtree before the next one.
template <class Finish>
NodeP rebuild_bottom_up(const NodeP& root, Finish&& finish) {
  if (!root) return nullptr;
  struct Frame {
    const NodeP* node;
    std::size_t first_slot;    // its child slots in `slots`
    std::size_t next_slot;     // the next child to walk
    std::size_t first_result;  // its rebuilt children in `results`
  };
  std::vector<Frame> frames;
  std::vector<const NodeP*> slots;
  std::vector<NodeP> results;
  const auto enter = [&](const NodeP& node) {
    const std::size_t first = slots.size();
    each_child(*node, [&](const NodeP& child) { slots.push_back(&child); });
    frames.push_back({&node, first, first, results.size()});
  };
  enter(root);
  for (;;) {
    Frame& top = frames.back();
    if (top.next_slot < slots.size()) {
      enter(*slots[top.next_slot++]);
      continue;
    }
    const Frame done = top;
    frames.pop_back();
    NodeP rebuilt = finish(*done.node, std::span<NodeP>(results).subspan(done.first_result));
    slots.resize(done.first_slot);
    results.resize(done.first_result);
    if (frames.empty()) return rebuilt;
    results.push_back(std::move(rebuilt));
  }
}

// The thread's release loop: children of dying nodes wait here to be freed one by one.
thread_local bool t_releaser_gone = false;
struct Releaser {
  std::vector<NodeP> pending;
  bool draining = false;
  ~Releaser() { t_releaser_gone = true; }
};
thread_local Releaser t_releaser;

}  // namespace

namespace detail {

namespace {

void release(NodeP& child) noexcept {
  if (!child || child.use_count() != 1) return;
  Releaser& releaser = t_releaser;
  try {
    releaser.pending.push_back(std::move(child));
  } catch (...) {
    return;  // no room to wait: it is freed where it stands
  }
  if (releaser.draining) return;
  releaser.draining = true;
  while (!releaser.pending.empty()) {
    NodeP next = std::move(releaser.pending.back());
    releaser.pending.pop_back();
    next.reset();  // its own children join the queue
  }
  releaser.draining = false;
}

}  // namespace

void release_children(Node& node) noexcept {
  if (t_releaser_gone) return;
  visit(node, [](const auto& n) {
    // The node is being destroyed: its fields are its own to give away.
    auto& dying = const_cast<std::decay_t<decltype(n)>&>(n);
    each_slot_of(dying, [](NodeP& child) { release(child); });
  });
}

}  // namespace detail

std::string_view kind_name(Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

Family family_of(Kind kind) {
  if (kind <= Kind::TypedLiteral) return Family::Literal;
  if (kind <= Kind::Lambda) return Family::Expression;
  if (kind <= Kind::Keep) return Family::Function;
  if (kind <= Kind::Values) return Family::Query;
  return Family::Statement;
}

NodeP deep_copy(const NodeP& node) {
  return rebuild_bottom_up(
      node, [](const NodeP& n, std::span<NodeP> children) { return with_children(n, children, true); });
}

bool equal(const NodeP& a, const NodeP& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Pairs of nodes still to compare; children are compared after their parents' other fields.
  std::vector<std::pair<const Node*, const Node*>> pending{{a.get(), b.get()}};
  std::vector<const Node*> right;
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x == y) continue;
    if (x->kind() != y->kind() || !same_but_children(*x, *y)) return false;
    right.clear();
    each_child(*y, [&](const NodeP& child) { right.push_back(child.get()); });
    std::size_t i = 0;
    each_child(*x, [&](const NodeP& child) { pending.emplace_back(child.get(), right[i++]); });
  }
  return true;
}

NodeP transform(const NodeP& node, const std::function<NodeP(const NodeP&)>& f) {
  return rebuild_bottom_up(
      node, [&f](const NodeP& n, std::span<NodeP> children) { return f(with_children(n, children, false)); });
}

NodeP map_children(const NodeP& node, const std::function<NodeP(const NodeP&)>& f) {
  if (!node) return nullptr;
  std::vector<NodeP> children;
  each_child(*node, [&](const NodeP& child) { children.push_back(f(child)); });
  return with_children(node, children, false);
}

void for_each_child(const Node& node, const std::function<void(const NodeP&)>& f) { each_child(node, f); }

void for_each_node(const NodeP& root, const std::function<bool(const NodeP&)>& f) {
  if (!root) return;
  std::vector<const NodeP*> pending{&root};
  while (!pending.empty()) {
    const NodeP& node = *pending.back();
    pending.pop_back();
    if (!f(node)) continue;
    const std::size_t first = pending.size();
    each_child(*node, [&](const NodeP& child) { pending.push_back(&child); });
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

}  // namespace vz::sql
