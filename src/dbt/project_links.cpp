#include "dbt/project_links.hpp"

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "dbt/model_sql_renderer.hpp"
#include "support/text.hpp"

namespace vz::dbt {

void link_project_models(std::span<DbtModel* const> linked) {
  std::unordered_map<std::string, std::size_t> loader;  // upper-cased table -> the first model loading it
  for (std::size_t i = 0; i < linked.size(); ++i)
    if (!linked[i]->meta.target_table.empty())
      loader.try_emplace(support::py::upper(linked[i]->meta.target_table), i);

  std::vector<std::vector<std::size_t>> reads(linked.size());  // model -> the models it refers to
  const std::function<bool(std::size_t, std::size_t, std::vector<bool>&)> reaches =
      [&](std::size_t from, std::size_t to, std::vector<bool>& seen) {
        if (from == to) return true;
        if (seen[from]) return false;
        seen[from] = true;
        for (const std::size_t next : reads[from])
          if (reaches(next, to, seen)) return true;
        return false;
      };

  for (std::size_t i = 0; i < linked.size(); ++i) {
    DbtModel& model = *linked[i];
    std::vector<DbtSource> kept;
    for (const auto& source : model.sources) {
      const auto found = loader.find(support::py::upper(source.table));
      std::string relation;
      if (found != loader.end() && found->second == i) {
        std::vector<RelationColumn> columns;
        for (const auto& column : model.columns) columns.push_back({.name = column.name});
        relation = this_relation(columns);
      } else if (found != loader.end()) {
        std::vector<bool> seen(linked.size(), false);
        if (!reaches(found->second, i, seen)) {
          reads[i].push_back(found->second);
          relation = "{{ ref(" + support::jinja_string_literal(linked[found->second]->name) + ") }}";
        }
      }
      if (relation.empty()) {
        kept.push_back(source);
        continue;
      }
      model.sql = support::py::replace(model.sql, source_reference(source.name, source.table), relation);
    }
    model.sources = std::move(kept);
  }
}

}  // namespace vz::dbt
