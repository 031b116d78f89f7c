// The models of one project that read tables other models of it load: ref() in place of source().
#pragma once

#include <span>

#include "dbt/dbt_model.hpp"

namespace vz::dbt {

/// Links `models` (one project, in project order) in place: each source table that a model of the
/// project loads is read through ref() to that model (the first that loads it), and a model's own
/// table through its relation; a reference that would close a cycle of models stays a source. Tables
/// read so leave the models' sources. A table that models of several mappings load keeps them all; a
/// model that reads it is warned that it reads the first one's rows only, naming them all.
void link_project_models(std::span<DbtModel* const> models);

/// Gives every source table of `models` (one project, in project order) one spelling: a table that
/// models name in several letter cases (CUST_T, cust_t) is declared and read as the first model names
/// it, since dbt finds a source's table by its exact name.
void unify_source_spellings(std::span<DbtModel* const> models);

}  // namespace vz::dbt
