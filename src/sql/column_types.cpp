#include "sql/column_types.hpp"

#include <optional>
#include <string>
#include <vector>

#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

using support::ascii::upper;

// A FROM item as its query sees it: the name it is referred to by and its columns in order, when they
// are all known.
struct Relation {
  std::string name;  // upper case; empty when the item has none
  bool known = false;
  std::vector<std::pair<std::string, std::optional<DataType>>> columns;  // upper-case name, type

  const std::optional<DataType>* column(std::string_view name_upper) const {
    for (const auto& [column_name, type] : columns)
      if (column_name == name_upper) return &type;
    return nullptr;
  }
};

// The FROM items of one query, inside those of the queries that enclose it.
struct Scope {
  const Scope* outer = nullptr;
  std::vector<Relation> relations;
};

bool is_query(const Node& node) {
  const Kind k = node.kind();
  return k == Kind::Select || k == Kind::SetOp || k == Kind::With || k == Kind::Values;
}

class Resolver {
 public:
  Resolver(const Schema& schema, std::unordered_map<const Node*, DataType>& out)
      : schema_(schema), out_(out) {}

  // A statement: its queries, and the expressions of the statements that change a table.
  void statement(const NodeP& node) {
    if (!node) return;
    if (is_query(*node)) {
      query(*node, nullptr);
    } else if (const auto* i = node->try_as<Insert>()) {
      if (i->source && is_query(*i->source)) query(*i->source, nullptr);
    } else if (const auto* c = node->try_as<CreateTable>()) {
      if (c->query) query(*c->query, nullptr);
    } else if (const auto* u = node->try_as<Update>()) {
      Scope scope;
      from_item(u->table, scope, nullptr);
      for (const auto& item : u->from) from_item(item, scope, nullptr);
      for (const auto& assignment : u->assignments) expressions(assignment, scope);
      expressions(u->where, scope);
    } else if (const auto* d = node->try_as<Delete>()) {
      Scope scope;
      from_item(d->table, scope, nullptr);
      expressions(d->where, scope);
    } else {
      // A bare expression or condition, such as a source filter: it applies to a query of the tables.
      Scope scope;
      for (const auto& [name, columns] : schema_.tables()) scope.relations.push_back(relation(name, columns));
      expressions(node, scope);
    }
  }

 private:
  // A query and the columns it gives.
  Relation query(const Node& node, const Scope* outer) {
    if (const auto* s = node.try_as<Select>()) return select(*s, outer);
    if (const auto* o = node.try_as<SetOp>()) {
      Relation left = o->left ? query_or_subquery(*o->left, outer) : Relation{};
      Relation right = o->right ? query_or_subquery(*o->right, outer) : Relation{};
      if (!left.known || !right.known || left.columns.size() != right.columns.size()) return {};
      // A column's type is known when both branches give it the same one.
      for (std::size_t k = 0; k < left.columns.size(); ++k)
        if (left.columns[k].second != right.columns[k].second) left.columns[k].second.reset();
      return left;
    }
    if (const auto* w = node.try_as<With>()) {
      ctes_.emplace_back();
      for (const auto& item : w->ctes) {
        const auto* c = item ? item->try_as<Cte>() : nullptr;
        if (!c || !c->body) continue;
        Relation r = is_query(*c->body) ? query(*c->body, outer) : Relation{};
        rename(r, c->columns);
        ctes_.back()[upper(c->name)] = std::move(r);
      }
      Relation out;
      if (w->body && is_query(*w->body)) {
        out = query(*w->body, outer);
      } else {
        statement(w->body);
      }
      ctes_.pop_back();
      return out;
    }
    return {};
  }

  // A set operation's branch, which may be a parenthesised query.
  Relation query_or_subquery(const Node& node, const Scope* outer) {
    if (const auto* sq = node.try_as<Subquery>()) return sq->query ? query(*sq->query, outer) : Relation{};
    return query(node, outer);
  }

  Relation select(const Select& s, const Scope* outer) {
    Scope scope{outer, {}};
    for (const auto& item : s.from) from_item(item, scope, outer);
    for (const auto& join : s.joins) from_item(join, scope, outer);
    for (const auto& join : s.joins)
      if (const auto* j = join->try_as<Join>()) expressions(j->on, scope);
    for (const auto& item : s.items) expressions(item, scope);
    for (const NodeP* e :
         {&s.where, &s.start_with, &s.connect_by, &s.having, &s.qualify, &s.limit, &s.offset})
      expressions(*e, scope);
    for (const auto& e : s.group_by) expressions(e, scope);
    for (const auto& e : s.order_by) expressions(e, scope);

    // The columns the query gives: each item's name and type, a star's columns.
    Relation out;
    out.known = true;
    for (const auto& item : s.items) {
      if (const auto* star = item->try_as<Star>()) {
        const std::string qualifier = star->qualifier.empty() ? std::string() : upper(star->qualifier.back());
        for (const auto& r : scope.relations) {
          if (!qualifier.empty() && r.name != qualifier) continue;
          if (!r.known) return {};
          out.columns.insert(out.columns.end(), r.columns.begin(), r.columns.end());
        }
        continue;
      }
      const auto* a = item->try_as<Alias>();
      const NodeP& value = a ? a->operand : item;
      const auto* c = value->try_as<Column>();
      // An expression without a name is named by a column list of its CTE or derived table, if any.
      out.columns.emplace_back(a ? upper(a->name) : c ? upper(c->name) : std::string(), type_of(value));
    }
    return out;
  }

  // The type of a select item, where it is a column or a cast.
  std::optional<DataType> type_of(const NodeP& node) const {
    if (const auto* p = node->try_as<Paren>()) return p->inner ? type_of(p->inner) : std::nullopt;
    if (const auto* c = node->try_as<Cast>()) return c->type;
    if (node->is<Column>()) {
      auto it = out_.find(node.get());
      if (it != out_.end()) return it->second;
    }
    return std::nullopt;
  }

  static Relation relation(const std::string& name,
                           const std::vector<std::pair<std::string, DataType>>& columns) {
    Relation r{name, true, {}};
    for (const auto& [column, type] : columns)
      r.columns.emplace_back(column, type.name.empty() ? std::nullopt : std::optional<DataType>(type));
    return r;
  }

  static void rename(Relation& r, const std::vector<std::string>& names) {
    if (names.empty()) return;
    if (!r.known || r.columns.size() != names.size()) {
      r = Relation{};
      return;
    }
    for (std::size_t k = 0; k < names.size(); ++k) r.columns[k].first = upper(names[k]);
  }

  const Relation* cte(const std::string& name_upper) const {
    for (auto it = ctes_.rbegin(); it != ctes_.rend(); ++it) {
      auto found = it->find(name_upper);
      if (found != it->end()) return &found->second;
    }
    return nullptr;
  }

  // Adds the relations a FROM item names to the scope; derived tables are read in the enclosing scope.
  void from_item(const NodeP& item, Scope& scope, const Scope* outer) {
    if (!item) return;
    if (const auto* t = item->try_as<Table>()) {
      Relation r;
      const std::string table = upper(t->path.back());
      const Relation* named = t->path.size() == 1 && t->dblink.empty() ? cte(table) : nullptr;
      if (named) {
        r = *named;
      } else if (const auto* columns = t->dblink.empty() ? schema_.columns(table) : nullptr) {
        r = relation(table, *columns);
      }
      r.name = t->alias.empty() ? table : upper(t->alias);
      scope.relations.push_back(std::move(r));
    } else if (const auto* sq = item->try_as<Subquery>()) {
      Relation r = sq->query && is_query(*sq->query) ? query(*sq->query, outer) : Relation{};
      rename(r, sq->columns);
      r.name = upper(sq->alias);
      scope.relations.push_back(std::move(r));
    } else if (const auto* j = item->try_as<Join>()) {
      from_item(j->table, scope, outer);
    } else if (const auto* jt = item->try_as<JoinedTable>()) {
      from_item(jt->table, scope, outer);
      for (const auto& join : jt->joins) from_item(join, scope, outer);
      for (const auto& join : jt->joins)
        if (const auto* jj = join->try_as<Join>()) expressions(jj->on, scope);
    } else {
      // A table function or a template block: its columns are not known.
      const auto* a = item->try_as<Alias>();
      scope.relations.push_back(Relation{a ? upper(a->name) : std::string(), false, {}});
    }
  }

  // The type of a column reference: in the nearest query whose FROM items name it.
  std::optional<DataType> column(const Column& c, const Scope& scope) const {
    const std::string name = upper(c.name);
    if (!c.qualifier.empty()) {
      const std::string qualifier = upper(c.qualifier.back());
      for (const Scope* s = &scope; s; s = s->outer) {
        for (const auto& r : s->relations) {
          if (r.name != qualifier) continue;
          const auto* type = r.known ? r.column(name) : nullptr;
          return type ? *type : std::nullopt;
        }
      }
      return std::nullopt;
    }
    for (const Scope* s = &scope; s; s = s->outer) {
      const Relation* found = nullptr;
      bool unknown = false;
      for (const auto& r : s->relations) {
        if (!r.known) {
          unknown = true;
        } else if (r.column(name)) {
          if (found) return std::nullopt;  // two tables have it: the database would not read it
          found = &r;
        }
      }
      if (found) return *found->column(name);
      if (unknown) return std::nullopt;  // it may be a column of the table whose columns are not known
    }
    return std::nullopt;
  }

  // Records the types of the column references of an expression; its subqueries are read as queries
  // inside the scope. A work list, not recursion, so that long chains of operators stay off the stack.
  void expressions(const NodeP& root, const Scope& scope) {
    if (!root) return;
    std::vector<const Node*> work{root.get()};
    while (!work.empty()) {
      const Node* n = work.back();
      work.pop_back();
      if (is_query(*n)) {
        query(*n, &scope);
      } else if (const auto* c = n->try_as<Column>()) {
        if (auto type = column(*c, scope)) out_[n] = std::move(*type);
      } else {
        for_each_child(*n, [&work](const NodeP& child) { work.push_back(child.get()); });
      }
    }
  }

  const Schema& schema_;
  std::unordered_map<const Node*, DataType>& out_;
  std::vector<std::unordered_map<std::string, Relation>> ctes_;
};

}  // namespace

ColumnTypes::ColumnTypes(const NodeP& statement, const Schema& schema) {
  if (schema.empty()) return;
  Resolver(schema, types_).statement(statement);
}

const DataType* ColumnTypes::of(const Node& column) const {
  auto it = types_.find(&column);
  return it == types_.end() ? nullptr : &it->second;
}

}  // namespace vz::sql::detail
