#include "sql/ast.hpp"

#include <array>
#include <tuple>

namespace vz::sql {

namespace {

constexpr std::array<std::string_view, kKindCount> kKindNames = {
#define VZ_SQL_KIND_NAME(kind, type) #kind,
    VZ_SQL_NODE_KINDS(VZ_SQL_KIND_NAME)
#undef VZ_SQL_KIND_NAME
};

void copy_field(NodeP& p) { p = deep_copy(p); }
void copy_field(std::vector<NodeP>& v) {
  for (auto& p : v) p = deep_copy(p);
}
template <class T>
void copy_field(T&) {}

bool equal_field(const NodeP& a, const NodeP& b) { return equal(a, b); }
bool equal_field(const std::vector<NodeP>& a, const std::vector<NodeP>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!equal(a[i], b[i])) return false;
  }
  return true;
}
template <class T>
bool equal_field(const T& a, const T& b) {
  return a == b;
}

void child_field(const NodeP& p, const std::function<void(const NodeP&)>& f) {
  if (p) f(p);
}
void child_field(const std::vector<NodeP>& v, const std::function<void(const NodeP&)>& f) {
  for (const auto& p : v) {
    if (p) f(p);
  }
}
template <class T>
void child_field(const T&, const std::function<void(const NodeP&)>&) {}

}  // namespace

std::string_view kind_name(Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

Family family_of(Kind kind) {
  if (kind <= Kind::TypedLiteral) return Family::Literal;
  if (kind <= Kind::Lambda) return Family::Expression;
  if (kind <= Kind::Keep) return Family::Function;
  if (kind <= Kind::Values) return Family::Query;
  return Family::Statement;
}

NodeP deep_copy(const NodeP& node) {
  if (!node) return nullptr;
  return visit(*node, [](const auto& n) -> NodeP {
    using T = std::decay_t<decltype(n)>;
    auto copy = std::make_shared<T>(n);
    std::apply([](auto&... field) { (copy_field(field), ...); }, copy->fields());
    return copy;
  });
}

bool equal(const NodeP& a, const NodeP& b) {
  if (a == b) return true;
  if (!a || !b || a->kind() != b->kind()) return false;
  return visit(*a, [&b](const auto& left) {
    using T = std::decay_t<decltype(left)>;
    const auto& right = static_cast<const T&>(*b);
    auto lf = left.fields();
    auto rf = right.fields();
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (equal_field(std::get<I>(lf), std::get<I>(rf)) && ...);
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(lf)>>{});
  });
}

namespace {

// Rebuilds one field of `n` into `copy` (made on the first change) with each child replaced by `map` of it;
// other fields are left alone.
template <class T, std::size_t I>
void map_field(const T& n, std::shared_ptr<T>& copy, const std::function<NodeP(const NodeP&)>& map,
               const NodeP* skip) {
  using Field = std::decay_t<std::tuple_element_t<I, decltype(n.fields())>>;
  const auto& value = std::get<I>(n.fields());
  if constexpr (std::is_same_v<Field, NodeP>) {
    if (&value == skip || !value) return;
    NodeP out = map(value);
    if (out == value) return;
    if (!copy) copy = std::make_shared<T>(n);
    std::get<I>(copy->fields()) = std::move(out);
  } else if constexpr (std::is_same_v<Field, std::vector<NodeP>>) {
    for (std::size_t k = 0; k < value.size(); ++k) {
      if (!value[k]) continue;
      NodeP out = map(value[k]);
      if (out == value[k]) continue;
      if (!copy) copy = std::make_shared<T>(n);
      std::get<I>(copy->fields())[k] = std::move(out);
    }
  }
}

// Rebuilds the fields of `n` but `skip`, each child replaced by `map` of it; nullptr when none changed.
template <class T>
std::shared_ptr<T> map_fields(const T& n, const std::function<NodeP(const NodeP&)>& map,
                              const NodeP* skip = nullptr) {
  std::shared_ptr<T> copy;
  [&]<std::size_t... I>(std::index_sequence<I...>) { (map_field<T, I>(n, copy, map, skip), ...); }
  (std::make_index_sequence<std::tuple_size_v<decltype(n.fields())>>{});
  return copy;
}

// A left-deep chain (a OR b OR c, a UNION ALL b UNION ALL c) is rebuilt in a loop up its left
// spine, so that a chain of thousands of terms does not recurse once per term.
template <class T>
NodeP transform_chain(const NodeP& top, const std::function<NodeP(const NodeP&)>& f) {
  std::vector<const NodeP*> spine;
  for (const NodeP* at = &top; *at && (*at)->kind() == T::kKind; at = &(*at)->template as<T>().left) {
    spine.push_back(at);
  }
  const std::function<NodeP(const NodeP&)> recurse = [&f](const NodeP& child) { return transform(child, f); };
  NodeP result = transform(spine.back()->get()->template as<T>().left, f);
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const NodeP& original = **it;
    const T& n = original->template as<T>();
    std::shared_ptr<T> copy = map_fields(n, recurse, &n.left);
    if (result != n.left) {
      if (!copy) copy = std::make_shared<T>(n);
      copy->left = std::move(result);
    }
    result = f(copy ? NodeP(std::move(copy)) : original);
  }
  return result;
}

}  // namespace

NodeP transform(const NodeP& node, const std::function<NodeP(const NodeP&)>& f) {
  if (!node) return nullptr;
  if (node->kind() == Kind::Binary) return transform_chain<Binary>(node, f);
  if (node->kind() == Kind::SetOp) return transform_chain<SetOp>(node, f);
  const std::function<NodeP(const NodeP&)> recurse = [&f](const NodeP& child) { return transform(child, f); };
  return f(map_children(node, recurse));
}

NodeP map_children(const NodeP& node, const std::function<NodeP(const NodeP&)>& f) {
  if (!node) return nullptr;
  return visit(*node, [&](const auto& n) -> NodeP {
    std::shared_ptr<std::decay_t<decltype(n)>> copy = map_fields(n, f);
    return copy ? NodeP(std::move(copy)) : node;
  });
}

void for_each_child(const Node& node, const std::function<void(const NodeP&)>& f) {
  visit(node, [&f](const auto& n) {
    std::apply([&f](const auto&... field) { (child_field(field, f), ...); }, n.fields());
  });
}

}  // namespace vz::sql
