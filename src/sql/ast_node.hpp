// The base of every SQL tree node: node kinds, families and the checked downcast.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vz::sql {

/// Every node kind with the struct that holds it. Typed functions share the struct `Call`.
// clang-format off
#define VZ_SQL_NODE_KINDS(X)                                                                          \
  /* literals and leaves */                                                                          \
  X(Null, NullLit) X(Number, Number) X(String, String) X(Boolean, Boolean) X(Current, Current)      \
  X(Star, Star) X(Keyword, Keyword) X(Raw, Raw) X(Jinja, Jinja) X(Parameter, Parameter)              \
  X(Interval, Interval) X(TypedLiteral, TypedLiteral)                                                \
  /* expressions */                                                                                  \
  X(Column, Column) X(Binary, Binary) X(Unary, Unary) X(Paren, Paren) X(IsNull, IsNull) X(In, In)   \
  X(Between, Between) X(Like, Like) X(Exists, Exists) X(Case, Case) X(Cast, Cast)                    \
  X(Extract, Extract) X(Alias, Alias) X(Ordered, Ordered) X(MethodCall, MethodCall) X(Tuple, Tuple)   \
  X(Lambda, Lambda)                                                                                  \
  /* functions: anonymous, typed, windows */                                                         \
  X(Func, Func) X(Count, Call) X(Sum, Call) X(Avg, Call) X(Min, Call) X(Max, Call) X(Stddev, Call)  \
  X(Variance, Call) X(Greatest, Call) X(Least, Call) X(Coalesce, Call) X(Length, Call)               \
  X(Lower, Call) X(Upper, Call) X(Abs, Call) X(Ceil, Call) X(Floor, Call) X(Exp, Call) X(Ln, Call)  \
  X(Log, Call) X(Sqrt, Call) X(Round, Call) X(Power, Call) X(RegexpLike, Call)                       \
  X(RegexpFullMatch, Call) X(RegexpReplace, Call) X(DateAdd, Call) X(DateDiff, Call) X(ToDate, Call)                          \
  X(Window, Window) X(WithinGroup, WithinGroup) X(Keep, Keep)                                        \
  /* queries */                                                                                      \
  X(Select, Select) X(SetOp, SetOp) X(With, With) X(Cte, Cte) X(Table, Table) X(Subquery, Subquery) \
  X(Join, Join) X(JoinedTable, JoinedTable) X(Values, Values)                                        \
  /* statements that change data or definitions, and everything else */                             \
  X(Insert, Insert) X(Update, Update) X(Delete, Delete) X(Truncate, Truncate) X(Merge, Merge)        \
  X(MergeWhen, MergeWhen) X(InsertAll, InsertAll)                                                   \
  X(CreateTable, CreateTable) X(ColumnDef, ColumnDef) X(TableConstraint, TableConstraint)            \
  X(Drop, Drop) X(Command, Command)
// clang-format on

/// The kind of a node; the generator dispatches on it.
enum class Kind : std::uint8_t {
#define VZ_SQL_KIND_ENUM(kind, type) kind,
  VZ_SQL_NODE_KINDS(VZ_SQL_KIND_ENUM)
#undef VZ_SQL_KIND_ENUM
};

/// Number of node kinds (size of per-kind tables).
inline constexpr std::size_t kKindCount = 0
#define VZ_SQL_KIND_COUNT(kind, type) +1
    VZ_SQL_NODE_KINDS(VZ_SQL_KIND_COUNT)
#undef VZ_SQL_KIND_COUNT
    ;

/// Families of node kinds, as the headers group them.
enum class Family : std::uint8_t { Literal, Expression, Function, Query, Statement };

/// The kind's name as written in the list above ("Select", "DateAdd", ...).
std::string_view kind_name(Kind kind);
/// The family a kind belongs to.
Family family_of(Kind kind);

class Node;
/// An immutable, shareable SQL tree. Trees are never changed once built: operations return new trees.
using NodeP = std::shared_ptr<const Node>;

/// The common base of all nodes: only the kind. Nodes live in shared pointers made by `std::make_shared`.
class Node {
 public:
  Kind kind() const { return kind_; }
  Family family() const { return family_of(kind_); }

  /// The node as its concrete struct; throws std::logic_error when the kind does not match.
  template <class T>
  const T& as() const {
    if (!T::accepts(kind_)) {
      throw std::logic_error("SQL node of kind " + std::string(kind_name(kind_)) +
                             " read as a node of another kind");
    }
    return static_cast<const T&>(*this);
  }
  /// The node as its concrete struct, or nullptr when the kind does not match.
  template <class T>
  const T* try_as() const {
    return T::accepts(kind_) ? static_cast<const T*>(this) : nullptr;
  }
  /// True when the node is of the struct `T`.
  template <class T>
  bool is() const {
    return T::accepts(kind_);
  }

 protected:
  explicit Node(Kind kind) : kind_(kind) {}
  Node(const Node&) = default;
  Node& operator=(const Node&) = default;
  ~Node() = default;

 private:
  Kind kind_;
};

/// Base of the structs that hold exactly one kind; gives them `kKind` and a default constructor.
template <Kind K>
struct NodeOf : Node {
  static constexpr Kind kKind = K;
  static constexpr bool accepts(Kind k) { return k == K; }
  NodeOf() : Node(K) {}
};

namespace detail {
/// Hands each child of `node`, a node being destroyed, to the thread's release loop when `node` holds its
/// last reference: the loop frees the children of dying nodes one after another, so that freeing a tree of
/// any depth never nests one destructor call per level.
void release_children(Node& node) noexcept;
}  // namespace detail

/// Declares a node struct's fields once; equality, deep copy, traversal and release walk them. `Type` is the
/// struct itself, whose destructor hands its children to the release loop.
#define VZ_SQL_FIELDS(Type, ...)                        \
  auto fields() const { return std::tie(__VA_ARGS__); } \
  auto fields() { return std::tie(__VA_ARGS__); }       \
  ~Type() { ::vz::sql::detail::release_children(*this); }

}  // namespace vz::sql
