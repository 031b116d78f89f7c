// T-SQL's tables as DuckDB reads them: temporary tables (#name, ##name, [#name]) as DuckDB temporary
// tables, each under its plain name or a distinct one when the script also names a table, CTE or alias
// so; the table an UPDATE or DELETE changes named in its FROM; STRING_SPLIT as a table of values.
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "sql/builders.hpp"
#include "sql/dialects/tsql_forms.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail::tsql {

namespace {

using support::ascii::upper;

bool is_temporary(const std::vector<std::string>& path) {
  return !path.empty() && !path.back().empty() && path.back()[0] == '#';
}

// Calls `f` on every node of the statement (through transform, which walks long chains in a loop).
template <class F>
void each_node(const NodeP& statement, F&& f) {
  transform(statement, [&f](const NodeP& node) {
    f(*node);
    return node;
  });
}

}  // namespace

void name_temporary_tables(std::vector<NodeP>& statements, std::vector<ScriptProblem>& problems) {
  // The temporary tables in order of first use, and every other name a reference could clash with.
  std::vector<std::pair<std::string, std::size_t>> temporary;  // written name, statement
  std::unordered_map<std::string, std::string> names;          // upper-case written name -> DuckDB name
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (!statements[i]) continue;
    each_node(statements[i], [&](const Node& node) {
      if (const auto* t = node.try_as<Table>()) {
        if (is_temporary(t->path)) {
          if (names.emplace(upper(t->path.back()), std::string()).second)
            temporary.emplace_back(t->path.back(), i);
          return;
        }
        taken.insert(upper(t->path.back()));
        if (!t->alias.empty()) taken.insert(upper(t->alias));
      } else if (const auto* c = node.try_as<Cte>()) {
        taken.insert(upper(c->name));
      } else if (const auto* s = node.try_as<Subquery>(); s && !s->alias.empty()) {
        taken.insert(upper(s->alias));
      }
    });
  }
  if (temporary.empty()) return;

  for (const auto& [written, statement] : temporary) {
    std::string base =
        written.substr(written.find_first_not_of('#') == std::string::npos ? written.size()
                                                                           : written.find_first_not_of('#'));
    if (base.empty()) base = "tmp";
    std::string name = base;
    if (taken.count(upper(name))) {
      name = "tmp_" + base;
      for (int k = 2; taken.count(upper(name)); ++k) name = "tmp_" + base + "_" + std::to_string(k);
      problems.push_back({statement, "Temporary table " + written + " is named " + name +
                                         " in DuckDB: " + base + " also names a table of this script"});
    }
    taken.insert(upper(name));
    names[upper(written)] = name;
  }

  auto renamed = [&names](const std::vector<std::string>& path) -> const std::string* {
    if (!is_temporary(path)) return nullptr;
    auto it = names.find(upper(path.back()));
    return it == names.end() ? nullptr : &it->second;
  };
  // A column or star qualified by a temporary table (#t.a), qualified by its new name.
  auto requalified = [&renamed](const auto& n, const NodeP& node) -> NodeP {
    const std::string* name = renamed(n.qualifier);
    if (!name) return node;
    auto copy = std::make_shared<std::decay_t<decltype(n)>>(n);
    copy->qualifier = {*name};
    return copy;
  };
  for (auto& statement : statements) {
    if (!statement) continue;
    statement = transform(statement, [&](const NodeP& node) -> NodeP {
      if (const auto* t = node->try_as<Table>()) {
        const std::string* name = renamed(t->path);
        if (!name) return node;
        auto copy = std::make_shared<Table>(*t);
        copy->path = {*name};
        copy->dblink.clear();
        return copy;
      }
      if (const auto* c = node->try_as<Column>()) return requalified(*c, node);
      if (const auto* s = node->try_as<Star>()) return requalified(*s, node);
      return node;
    });
  }
}

namespace {

bool is_inner(const Join& j) {
  return j.side == JoinSide::None && !j.natural && j.using_columns.empty() &&
         (j.kind == JoinKind::None || j.kind == JoinKind::Inner || (j.kind == JoinKind::Cross && !j.on));
}

std::string name_of(const Table& t) { return upper(t.alias.empty() ? t.path.back() : t.alias); }

// The changed table found among the FROM items: it leaves them, its inner joins' tables stay and their
// conditions join in WHERE. False when it is not there; a problem when it is joined otherwise.
struct Found {
  NodeP table;
  std::vector<NodeP> items;
  std::vector<NodeP> conditions;
};

std::optional<Found> take_changed_table(const std::string& name, const std::vector<NodeP>& items,
                                        std::vector<std::string>& problems) {
  Found out;
  bool found = false;
  for (const auto& item : items) {
    const auto* t = item->try_as<Table>();
    if (!found && t && name_of(*t) == name) {
      out.table = item;
      found = true;
      continue;
    }
    const auto* jt = item->try_as<JoinedTable>();
    const auto* base = jt ? jt->table->try_as<Table>() : nullptr;
    std::vector<NodeP> joins = jt ? jt->joins : std::vector<NodeP>{};
    std::size_t hit = joins.size();
    for (std::size_t k = 0; k < joins.size() && !found; ++k) {
      const auto* jtable = joins[k]->as<Join>().table->try_as<Table>();
      if (jtable && name_of(*jtable) == name) hit = k;
    }
    if (!found && base && name_of(*base) == name) {
      // The changed table joins the others: each of them a FROM item, each condition in WHERE.
      for (const auto& join : joins) {
        const auto& j = join->as<Join>();
        if (!is_inner(j)) {
          problems.push_back(
              "The table an UPDATE or DELETE changes is outer-joined in its FROM; kept as written");
          return std::nullopt;
        }
        out.items.push_back(j.table);
        if (j.on) out.conditions.push_back(j.on);
      }
      out.table = jt->table;
      found = true;
      continue;
    }
    if (!found && hit < joins.size()) {
      const auto& j = joins[hit]->as<Join>();
      if (!is_inner(j)) {
        problems.push_back(
            "The table an UPDATE or DELETE changes is outer-joined in its FROM; kept as written");
        return std::nullopt;
      }
      out.table = j.table;
      if (j.on) out.conditions.push_back(j.on);
      joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(hit));
      if (joins.empty()) {
        out.items.push_back(jt->table);
      } else {
        auto copy = std::make_shared<JoinedTable>(*jt);
        copy->joins = std::move(joins);
        out.items.push_back(std::move(copy));
      }
      found = true;
      continue;
    }
    out.items.push_back(item);
  }
  if (!found) return std::nullopt;
  return out;
}

NodeP all_of(std::vector<NodeP> conditions, const NodeP& where) {
  if (where) conditions.push_back(where);
  NodeP out;
  for (auto& c : conditions) out = out ? and_(std::move(out), std::move(c)) : std::move(c);
  return out;
}

}  // namespace

namespace {

// The statement with the changed table found among its FROM items (`items`: UPDATE's FROM, DELETE's USING)
// as its target.
template <class T>
NodeP with_target_from_items(const T& statement, std::vector<NodeP> T::*items, const NodeP& node,
                             std::vector<std::string>& problems) {
  const auto* target = statement.table->template try_as<Table>();
  if (!target || (statement.*items).empty()) return node;
  auto found = take_changed_table(name_of(*target), statement.*items, problems);
  if (!found) return node;
  auto copy = std::make_shared<T>(statement);
  copy->table = found->table;
  (*copy).*items = std::move(found->items);
  copy->where = all_of(std::move(found->conditions), statement.where);
  return copy;
}

}  // namespace

NodeP changed_table_in_from(const NodeP& node, std::vector<std::string>& problems) {
  if (const auto* u = node->try_as<Update>())
    return with_target_from_items(*u, &Update::from, node, problems);
  if (const auto* d = node->try_as<Delete>())
    return with_target_from_items(*d, &Delete::using_tables, node, problems);
  return node;
}

NodeP table_function(const NodeP& item) {
  const auto* a = item->try_as<Alias>();
  const auto* f = (a ? a->operand : item)->try_as<Func>();
  if (!f || !support::ascii::iequals(f->name, "STRING_SPLIT") || f->args.size() != 2) return item;
  // STRING_SPLIT(text, separator): a row for each piece, in a column named value.
  auto s = std::make_shared<Subquery>();
  s->query = select({alias(func("UNNEST", {func("STRING_SPLIT", f->args)}), "value")});
  s->alias = a ? a->name : "string_split";
  if (a) s->columns = a->columns;
  return s;
}

}  // namespace vz::sql::detail::tsql
