/*
 * Rewrites the SQL text and source lists of models in place, so that models of one project read
 * each other through ref() and spell a shared table alike. Both functions rebuild the exact text
 * that source_reference gives for a source's name and table and replace it in the SQL, so a source
 * entry must match the reference in the text. Linking first indexes the models by the table they
 * load, then visits them in order and records each link, since later cycle checks depend on the
 * links made so far.
 */
#include "dbt/project_links.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "dbt/model_sql_renderer.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

// "a (mapping m1), b (mapping m2) and c (mapping m3)".
std::string model_list(std::span<DbtModel* const> linked, const std::vector<std::size_t>& models) {
  std::string out;
  for (std::size_t k = 0; k < models.size(); ++k) {
    if (k > 0) out += k + 1 == models.size() ? " and " : ", ";
    const DbtModel& model = *linked[models[k]];
    out += model.name + " (mapping " + model.meta.source_mapping + ")";
  }
  return out;
}

}  // namespace

void link_project_models(std::span<DbtModel* const> linked) {
  // Upper-cased table -> the models loading it, one of each mapping: the first, but a type-2 table's
  // dimension model before the snapshot it reads.
  std::unordered_map<std::string, std::vector<std::size_t>> loaders;
  // Tables are keyed in upper case, so CUST_T and cust_t find the same loaders. A model without a
  // target table loads nothing and gets no entry.
  for (std::size_t i = 0; i < linked.size(); ++i) {
    if (linked[i]->meta.target_table.empty()) continue;
    auto& models = loaders[support::py::upper(linked[i]->meta.target_table)];
    const auto same = std::find_if(models.begin(), models.end(), [&](std::size_t other) {
      return linked[other]->meta.source_mapping == linked[i]->meta.source_mapping;
    });
    if (same == models.end())
      models.push_back(i);
    else if (linked[*same]->meta.is_snapshot() && linked[i]->meta.versions_of == linked[*same]->name)
      *same = i;
  }

  std::vector<std::vector<std::size_t>> reads(linked.size());  // model -> the models it refers to
  // Depth-first search over the links recorded so far. The seen flags visit each model once, and
  // the caller passes a fresh set for each question.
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
      const auto found = loaders.find(support::py::upper(source.table));
      std::string relation;
      // Tested before the other loaders: a model that reads its own target needs its own relation,
      // even when another model is the table's first loader.
      if (found != loaders.end() && support::py::upper(model.meta.target_table) == found->first) {
        std::vector<RelationColumn> columns;
        for (const auto& column : model.columns) columns.push_back({.name = column.name});
        relation = this_relation(columns);
      } else if (found != loaders.end()) {
        const std::size_t loader = found->second.front();
        std::vector<bool> seen(linked.size(), false);
        // If A and B read each other's tables and A comes first, A gets ref(B). For B, the search
        // from A then arrives at B, so B keeps its source.
        if (!reaches(loader, i, seen)) {
          reads[i].push_back(loader);
          relation = "{{ ref(" + support::jinja_string_literal(linked[loader]->name) + ") }}";
          // Each mapping that loads the table keeps its model; the reader reads one of them.
          if (found->second.size() > 1)
            model.meta.warnings.push_back("Source '" + source.table + "': loaded by the models " +
                                          model_list(linked, found->second) + " \u2014 read through " +
                                          linked[loader]->name + " only, without the rows the others load");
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

void unify_source_spellings(std::span<DbtModel* const> models) {
  // (source, upper-cased schema and table) -> the first spelling of the table.
  std::unordered_map<std::string, std::string> spelling;
  const auto key = [](const DbtSource& source) {
    return source.name + "\n" + support::py::upper(source.schema) + "\n" + source.schema_variable + "\n" +
           support::py::upper(source.table);
  };
  for (DbtModel* model : models) {
    std::vector<DbtSource> kept;
    std::unordered_set<std::string> taken;
    for (DbtSource source : model->sources) {
      // The first model to name a table fixes its spelling for all later ones.
      const auto [first, added] = spelling.try_emplace(key(source), source.table);
      if (!added && first->second != source.table) {
        model->sql = support::py::replace(model->sql, source_reference(source.name, source.table),
                                          source_reference(source.name, first->second));
        source.table = first->second;
      }
      // The key ignores the table's letter case, so respelling does not change it. A model listing
      // both CUST_T and cust_t ends with one entry.
      if (taken.insert(key(source)).second) kept.push_back(std::move(source));
    }
    model->sources = std::move(kept);
  }
}

}  // namespace vz::dbt
