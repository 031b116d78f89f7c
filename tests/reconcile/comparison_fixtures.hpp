// Pieces the reconciliation tests share: comparison queries over both schemas and a result collector.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "reconcile/db_client.hpp"

namespace vz::reconcile::testing {

/// One comparison query: `select_list` over `table` of the old schema as the "informatica" row and of the
/// new schema as the "dbt" row, without a closing semicolon.
inline std::string both(const std::string& select_list, const std::string& table = "orders") {
  return "SELECT 'informatica' AS pipeline, " + select_list + " FROM {{ var('validation_old_schema') }}." +
         table + "\nUNION ALL\nSELECT 'dbt', " + select_list + " FROM {{ var('validation_new_schema') }}." +
         table;
}

/// Keeps a query's whole result.
struct Collected final : ResultSink {
  std::vector<std::string> names;
  std::vector<std::vector<DbValue>> rows;
  void columns(std::vector<std::string> n) override { names = std::move(n); }
  void row(std::vector<DbValue>&& values) override { rows.push_back(std::move(values)); }
};

}  // namespace vz::reconcile::testing
