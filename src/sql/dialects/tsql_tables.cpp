// T-SQL's temporary tables (#name, ##name, [#name]) as DuckDB temporary tables: each takes its plain
// name, or a distinct one when the script also names a table, CTE or alias so.
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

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

}  // namespace vz::sql::detail::tsql
