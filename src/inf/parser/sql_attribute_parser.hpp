// Parsing of the SQL-valued table attributes of transformations, in the dialect of the source database.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inf/model/export_records.hpp"
#include "sql/api.hpp"

namespace vz::inf::parser {

/// Database types as exports write them, with the SQL dialect each is read in; an empty dialect (and
/// any type not listed) reads in the SQL layer's default dialect.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> DIALECT_MAP = {{
    {"Oracle", "oracle"},
    {"Microsoft SQL Server", "tsql"},
    {"Teradata", "teradata"},
    {"DB2", "db2"},
    {"Sybase", "tsql"},
    {"Informix", ""},
    {"ODBC", ""},
    {"Flat File", ""},
    {"Netezza", ""},
    {"", ""},
}};

/// The table attributes whose value is SQL text.
inline constexpr std::array<std::string_view, 5> SQL_ATTRIBUTES = {
    "Sql Query", "Lookup Sql Override", "Pre SQL", "Post SQL", "User Defined Join"};

/// The SQL attributes whose value may hold several statements.
inline constexpr std::array<std::string_view, 2> MULTI_STATEMENT_ATTRIBUTES = {"Pre SQL", "Post SQL"};

/// The dialect of a database type: exact, case-sensitive lookup in DIALECT_MAP; "" when not listed.
std::string_view dialect_for(std::string_view database_type);

/// The dialect of SQL that runs on a database of `database_type`, as the export writes it: the dialect
/// map's entry, Oracle's when the export names no type.
std::string_view source_sql_dialect(std::string_view database_type);

/// The dialect of SQL that runs on the databases of several sources, given their database types in
/// order: that of the first whose database has one; the generic one when they name only databases
/// without one (flat files, ODBC); Oracle's when they name none.
std::string_view sources_dialect(const std::vector<std::string_view>& database_types);

/// The database type whose dialect SQL running on the databases of several sources is read in, given
/// their types in order: the first whose type has a dialect; else the first named (read in the generic
/// dialect); "Oracle" when they name none.
std::string_view sources_database_type(const std::vector<std::string_view>& database_types);

/// True when a lookup's table `table` names the definition `name`: an owner before a dot aside, in any
/// case.
bool names_table(std::string_view table, std::string_view name);

/// The database type of a lookup's SQL by what its definition names, where no session connection says:
/// for the connection "$Source" or "$Target" (in any case) that of `sources` or `targets` as
/// `sources_database_type` gives it; else that of the source or target its table names (an owner before
/// a dot aside, in any case); else that of the source whose database definition its connection names;
/// none when it names none of them.
std::optional<std::string_view> lookup_database_type(std::string_view table, std::string_view connection,
                                                     const std::vector<const model::Source*>& sources,
                                                     const std::vector<const model::Target*>& targets);

/// One statement read from `raw` (trimmed, with parameter references rewritten) in the dialect of
/// `source_db_type`. None for blank text (silently) and for text the SQL layer cannot read (with one
/// logged warning).
sql::NodeP parse_sql(std::string_view raw, std::string_view source_db_type = "Oracle");

/// The statements read from `raw` like `parse_sql`, absent ones dropped; none when blank, unreadable
/// (logged) or without any statement.
std::optional<std::vector<sql::NodeP>> parse_sql_multi(std::string_view raw,
                                                       std::string_view source_db_type = "Oracle");

namespace detail {
/// Rewrites "$$" to "__PCPARAM_", then "$PM" and "$DB" before a letter or underscore to "__PMSYSVAR_" and
/// "__PCCONN_" before that character, so that parameter references read as identifiers.
std::string sanitise_params(std::string_view raw);
}  // namespace detail

}  // namespace vz::inf::parser
