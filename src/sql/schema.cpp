/*
 * Records column types by table and finds them again: add() and columns() both go through
 * table_key(), so db.dbo.Orders and orders meet in one entry, ORDERS.
 */
#include "sql/schema.hpp"

#include "sql/parser.hpp"
#include "support/ascii.hpp"

namespace vz::sql {

namespace {

// A table's key: the last part of its path, in capitals.
std::string table_key(std::string_view table) {
  const std::size_t dot = table.rfind('.');
  return support::ascii::upper(dot == std::string_view::npos ? table : table.substr(dot + 1));
}

}  // namespace

void Schema::add(std::string_view table, std::string_view column, std::string_view type,
                 std::string_view dialect) {
  DataType read;
  try {
    read =
        detail::Parser(type, detail::get_dialect(dialect), ErrorLevel::Ignore).leading_type().value_or(read);
  } catch (const ParseError&) {
    read = DataType{};
  }
  // The entry is created here if new, even when the type could not be read.
  auto& columns = tables_[table_key(table)];
  std::string name = support::ascii::upper(column);
  // Recording a known column again replaces its type and keeps its place in the order.
  for (auto& [known, known_type] : columns) {
    if (known != name) continue;
    known_type = std::move(read);
    return;
  }
  columns.emplace_back(std::move(name), std::move(read));
}

const std::vector<std::pair<std::string, DataType>>* Schema::columns(std::string_view table) const {
  auto it = tables_.find(table_key(table));
  return it == tables_.end() ? nullptr : &it->second;
}

}  // namespace vz::sql
