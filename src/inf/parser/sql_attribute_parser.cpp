/*
 * Parses raw SQL text into syntax trees and works out which database type and dialect apply to it.
 * Both parse functions strip the text, turn its $ parameters into plain identifiers and map the
 * given database type to a dialect; an exception from the parser becomes a logged warning and an
 * empty result. The lookup functions choose a database type from a list, or by matching a table
 * name and a connection against source and target definitions.
 */
#include "inf/parser/sql_attribute_parser.hpp"

#include <exception>

#include "support/ascii.hpp"
#include "support/logging.hpp"
#include "support/text.hpp"

namespace vz::inf::parser {
namespace {

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.inf.parser.dunsavel">(); }

// Replaces every `marker` followed by a letter or underscore with `replacement` and that character.
std::string replace_before_name(std::string_view text, std::string_view marker,
                                std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, i)) {
    const std::size_t next = at + marker.size();
    if (next < text.size() && support::ascii::is_identifier_start(text[next])) {
      out.append(text.substr(i, at - i));
      out.append(replacement);
      // The character after the marker is only checked, not consumed; it is copied with the next
      // stretch of text.
      i = next;
    } else {
      out.append(text.substr(i, next - i));
      i = next;
    }
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

namespace detail {

std::string sanitise_params(std::string_view raw) {
  // The double marker has to go first: $$PMX becomes __PCPARAM_PMX, whereas replacing $PM first
  // would find it inside $$PMX and leave a stray $.
  const std::string params = support::py::replace(raw, "$$", "__PCPARAM_");
  const std::string system = replace_before_name(params, "$PM", "__PMSYSVAR_");
  return replace_before_name(system, "$DB", "__PCCONN_");
}

}  // namespace detail

// Compares the type exactly, case included; an unlisted type gives an empty dialect.
std::string_view dialect_for(std::string_view database_type) {
  for (const auto& [type, dialect] : DIALECT_MAP)
    if (type == database_type) return dialect;
  return "";
}

// Only an empty type falls back to oracle; an unknown one keeps the empty dialect.
std::string_view source_sql_dialect(std::string_view database_type) {
  if (database_type.empty()) return "oracle";
  return dialect_for(database_type);
}

// The first type with a known dialect wins, even after an unknown one; failing that, the first
// non-empty type, then Oracle.
std::string_view sources_database_type(const std::vector<std::string_view>& database_types) {
  std::string_view named;
  for (std::string_view type : database_types) {
    if (type.empty()) continue;
    if (!dialect_for(type).empty()) return type;
    if (named.empty()) named = type;
  }
  return named.empty() ? std::string_view("Oracle") : named;
}

std::string_view sources_dialect(const std::vector<std::string_view>& database_types) {
  return source_sql_dialect(sources_database_type(database_types));
}

// Only the part after the last dot counts, in any case, so SCOTT.EMP matches emp; a blank table
// matches nothing.
bool names_table(std::string_view table, std::string_view name) {
  std::string part = support::py::strip(table);
  if (const auto dot = part.rfind('.'); dot != std::string::npos) part.erase(0, dot + 1);
  return !part.empty() && support::ascii::iequals(part, name);
}

// $source and $target, in any case, settle the type before the table name is looked at, and give
// Oracle when no definition has a type. Otherwise a table match beats a connection match, sources
// before targets.
std::optional<std::string_view> lookup_database_type(std::string_view table, std::string_view connection,
                                                     const std::vector<const model::Source*>& sources,
                                                     const std::vector<const model::Target*>& targets) {
  const std::string named = support::ascii::lower(support::py::strip(connection));
  const auto types = [](const auto& definitions) {
    std::vector<std::string_view> out;
    for (const auto* definition : definitions)
      if (definition) out.push_back(definition->database_type);
    return out;
  };
  if (named == "$source") return sources_database_type(types(sources));
  if (named == "$target") return sources_database_type(types(targets));
  for (const auto* source : sources)
    if (source && names_table(table, source->name)) return source->database_type;
  for (const auto* target : targets)
    if (target && names_table(table, target->name)) return target->database_type;
  // Without this check a blank connection would match a source whose dbdname is blank.
  if (!named.empty())
    for (const auto* source : sources)
      if (source && support::ascii::lower(support::py::strip(source->dbdname)) == named)
        return source->database_type;
  return std::nullopt;
}

sql::NodeP parse_sql(std::string_view raw, std::string_view source_db_type) {
  if (support::py::is_blank(raw)) return nullptr;
  const std::string text = detail::sanitise_params(support::py::strip(raw));
  try {
    // The oracle default for an empty type is not applied here.
    return sql::parse_one(text, dialect_for(source_db_type), sql::ErrorLevel::Warn);
  } catch (const std::exception& e) {
    logger()->warn("Failed to parse SQL: {} — {}", support::py::truncate_chars(raw, 80), e.what());
    return nullptr;
  }
}

std::optional<std::vector<sql::NodeP>> parse_sql_multi(std::string_view raw,
                                                       std::string_view source_db_type) {
  if (support::py::is_blank(raw)) return std::nullopt;
  const std::string text = detail::sanitise_params(support::py::strip(raw));
  std::vector<sql::NodeP> statements;
  try {
    statements = sql::parse(text, dialect_for(source_db_type), sql::ErrorLevel::Warn);
  } catch (const std::exception& e) {
    logger()->warn("Failed to parse multi-statement SQL: {} — {}", support::py::truncate_chars(raw, 80),
                   e.what());
    return std::nullopt;
  }
  // Null statements go before the emptiness test, so a returned list holds at least one statement
  // and no nulls.
  std::erase(statements, nullptr);
  if (statements.empty()) return std::nullopt;
  return statements;
}

}  // namespace vz::inf::parser
