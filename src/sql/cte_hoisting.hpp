// Lifting the WITH clauses nested inside a query into one flat list of CTEs at its top.
#pragma once

#include <functional>

#include "sql/ast.hpp"

namespace vz::sql {

/// `query` with every non-recursive WITH nested inside it (in CTE bodies, derived tables, subqueries)
/// lifted into one WITH at its top, each CTE after the ones it reads. A CTE body met more than once (the
/// same tree, reading nothing from around it) is lifted once. Lifted names are the CTE names in lower
/// case with every character other than a letter, digit or "_" made "_", kept apart from each other and
/// from the names of the tables the query reads (case ignored) by a suffix "_2", "_3", ...; a table
/// reference to a renamed CTE keeps its old name as alias. Null stays null.
///
/// A CTE whose body `known` holds for (rows another query already names) is neither lifted nor written:
/// references keep reading it under its own name. The root itself is never taken as known.
NodeP hoist_ctes(const NodeP& query, const std::function<bool(const Node*)>& known = {});

}  // namespace vz::sql
