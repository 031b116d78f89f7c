// libFuzzer harness for the SQL layer: reads the input in the dialect its first byte picks, renders
// every statement in each writer, flat and pretty, and checks that generic and DuckDB text reads back
// to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sql/api.hpp"

namespace {

constexpr std::string_view kDialects[] = {"", "duckdb", "oracle", "tsql", "teradata", "db2"};

void check_round_trip(const vz::sql::NodeP& statement, std::string_view dialect) {
  for (bool pretty : {false, true}) {
    std::string text = vz::sql::render(statement, dialect, pretty);
    vz::sql::NodeP again = vz::sql::parse_one(text, dialect, vz::sql::ErrorLevel::Ignore);
    if (vz::sql::render(again, dialect, pretty) != text) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view dialect = kDialects[data[0] % std::size(kDialects)];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<vz::sql::NodeP> statements;
  try {
    statements = vz::sql::parse(text, dialect, vz::sql::ErrorLevel::Raise);
  } catch (const vz::sql::ParseError&) {
    return 0;
  }
  for (const auto& statement : statements) {
    if (!statement) continue;
    for (std::string_view writer : {"", "duckdb"}) {
      for (bool pretty : {false, true}) (void)vz::sql::render(statement, writer, pretty);
    }
    if (!vz::sql::equal(vz::sql::deep_copy(statement), statement)) __builtin_trap();
    // Text the generic and DuckDB readers produce must read back in them unchanged. Verbatim commands
    // are exempt: they are kept as written, whatever they hold.
    if ((dialect.empty() || dialect == "duckdb") && statement->kind() != vz::sql::Kind::Command) {
      try {
        check_round_trip(statement, dialect);
      } catch (const vz::sql::ParseError&) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
