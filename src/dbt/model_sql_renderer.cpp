// Model SQL rendering: source placeholders, SQL trees into model text, and model file text.
#include "dbt/model_sql_renderer.hpp"

#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "dbt/sql_override_cleanup.hpp"
#include "dbt/template_text.hpp"
#include "sql/cte_hoisting.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

constexpr std::string_view kSourcePrefix = "__SOURCE_";
constexpr std::string_view kSourceSuffix = "__";

// The mapping a model came from, as text.
std::string mapping_name(const DbtModel& model) {
  return model.meta.source_mapping.empty() ? model.name : model.meta.source_mapping;
}

}  // namespace

std::string make_source_placeholder(std::string_view table_name) {
  return fmt::format("{}{}{}", kSourcePrefix, table_name, kSourceSuffix);
}

std::string source_reference(std::string_view folder_name, std::string_view table_name) {
  return fmt::format("{{{{ source({}, {}) }}}}",
                     support::jinja_string_literal(support::py::lower(folder_name)),
                     support::jinja_string_literal(table_name));
}

std::string source_placeholder(const DbtSource& source) {
  if (!source.schema_variable.empty())
    return make_source_placeholder("$" + source.schema_variable + "." + source.table);
  return make_source_placeholder(source.schema.empty() ? source.table : source.schema + "." + source.table);
}

namespace {

// The DuckDB type of each datatype an export writes (lower case); DECIMAL takes the precision and scale.
const std::map<std::string, std::string_view, std::less<>>& duckdb_types() {
  static const std::map<std::string, std::string_view, std::less<>> kTypes = {
      {"bigint", "BIGINT"},
      {"binary", "BLOB"},
      {"binary_double", "DOUBLE"},
      {"binary_float", "DOUBLE"},
      {"bit", "BOOLEAN"},
      {"blob", "BLOB"},
      {"date", "DATE"},
      {"date/time", "TIMESTAMP"},
      {"datetime", "TIMESTAMP"},
      {"datetime2", "TIMESTAMP"},
      {"decimal", "DECIMAL"},
      {"double", "DOUBLE"},
      {"double precision", "DOUBLE"},
      {"float", "DOUBLE"},
      {"image", "BLOB"},
      {"int", "INTEGER"},
      {"integer", "INTEGER"},
      {"long raw", "BLOB"},
      {"money", "DECIMAL"},
      {"number", "DECIMAL"},
      {"number(p,s)", "DECIMAL"},
      {"numeric", "DECIMAL"},
      {"raw", "BLOB"},
      {"real", "DOUBLE"},
      {"small integer", "SMALLINT"},
      {"smalldatetime", "TIMESTAMP"},
      {"smallint", "SMALLINT"},
      {"smallmoney", "DECIMAL"},
      {"time", "TIME"},
      {"timestamp", "TIMESTAMP"},
      {"tinyint", "SMALLINT"},
      {"varbinary", "BLOB"},
  };
  return kTypes;
}

}  // namespace

std::string duckdb_column_type(std::string_view datatype, std::string_view precision,
                               std::string_view scale) {
  const auto& types = duckdb_types();
  const auto found = types.find(support::py::lower(support::py::strip(datatype)));
  if (found == types.end()) return "VARCHAR";
  if (found->second != "DECIMAL") return std::string(found->second);
  // DuckDB's DECIMAL holds 1 to 38 digits; a number without a usable precision is a DOUBLE.
  const auto digits = support::py_int(precision).value_or(0);
  const auto places = support::py_int(scale).value_or(0);
  if (digits < 1 || digits > 38 || places < 0 || places > digits) return "DOUBLE";
  return fmt::format("DECIMAL({},{})", digits, places);
}

sql::NodeP cast_to_column_type(sql::NodeP value, std::string_view type) {
  if (type.empty()) return value;
  // "DECIMAL(12,2)": the type's name and its arguments.
  const auto open = type.find('(');
  std::vector<std::string> args;
  if (open != std::string_view::npos)
    for (const auto& arg : support::py::split(type.substr(open + 1, type.size() - open - 2), ","))
      args.push_back(support::py::strip(arg));
  return sql::cast(std::move(value), type.substr(0, open), std::move(args));
}

std::string this_relation(const std::vector<RelationColumn>& columns) {
  std::vector<sql::NodeP> items;
  // Typed, so that the first run compares and computes with the columns as later runs do.
  for (const auto& column : columns)
    items.push_back(sql::alias(cast_to_column_type(sql::null(), column.type), column.name));
  if (items.empty()) items.push_back(sql::alias(sql::null(), "no_column"));
  const std::string empty =
      "(" + sql::render(sql::select(std::move(items), nullptr, {}, sql::boolean(false)), "duckdb") + ")";
  // One expression, so that the text still reads as SQL with the template in place of a table.
  return "{{ this if load_relation(this) is not none else " + support::jinja_string_literal(empty) + " }}";
}

std::string render_sql_with_sources(const sql::NodeP& sql_ast, const std::vector<DbtSource>& sources,
                                    std::string_view folder_name, std::string_view dialect,
                                    const std::vector<RelationColumn>& own_columns) {
  return template_text(render_marked_sql(sql_ast, sources, folder_name, dialect, own_columns));
}

namespace {

// The reference that replaces the placeholder of `source`.
std::string placeholder_reference(const DbtSource& source, std::string_view folder_name) {
  return template_code(source_reference(source.name.empty() ? folder_name : source.name, source.table));
}

// Placeholder texts to the references that replace them, found by a text of the placeholder's length.
struct PlaceholderTable {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> references;
  std::set<std::size_t, std::greater<>> lengths;  // longest first

  void add(std::string placeholder, const std::string& reference) {
    lengths.insert(placeholder.size());
    references.try_emplace(std::move(placeholder), reference);  // the first source of a table wins
  }
  // The longest placeholder that starts at `at` in `text`, with its reference; null when none does.
  std::pair<const std::string*, std::size_t> match(std::string_view text, std::size_t at) const {
    for (const std::size_t length : lengths)
      if (at + length <= text.size())
        if (const auto it = references.find(text.substr(at, length)); it != references.end())
          return {&it->second, length};
    return {nullptr, 0};
  }
};

// `text` with each source's placeholder replaced by its reference, in one pass over the text (so that a
// model reading many sources takes time in proportion to its text); where the placeholders of two
// tables start at one place, the longer one is the table's. A table name that is no plain identifier
// gives a quoted placeholder: the reference replaces the quotes too, since source() gives a quoted
// relation of its own.
std::string replace_source_placeholders(std::string text, const std::vector<DbtSource>& sources,
                                        std::string_view folder_name) {
  if (sources.empty()) return text;
  PlaceholderTable plain, quoted;
  for (const auto& source : sources) {
    const std::string placeholder = source_placeholder(source);
    const std::string reference = placeholder_reference(source, folder_name);
    quoted.add("\"" + support::py::replace(placeholder, "\"", "\"\"") + "\"", reference);
    plain.add(placeholder, reference);
  }
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find(kSourcePrefix); at != std::string::npos;
       at = text.find(kSourcePrefix, std::max(done, at + 1))) {
    std::size_t start = at - 1;
    auto [reference, length] = at > done && text[start] == '"' ? quoted.match(text, start)
                                                               : std::pair<const std::string*, std::size_t>{};
    if (!reference) {
      start = at;
      std::tie(reference, length) = plain.match(text, at);
    }
    if (!reference) continue;
    out.append(text, done, start - done);
    out += *reference;
    done = start + length;
  }
  if (done == 0) return text;
  out.append(text, done, std::string::npos);
  return out;
}

}  // namespace

std::string render_marked_sql(const sql::NodeP& sql_ast, const std::vector<DbtSource>& sources,
                              std::string_view folder_name, std::string_view dialect,
                              const std::vector<RelationColumn>& own_columns, std::string_view this_code) {
  std::string text = sql::render(sql::hoist_ctes(sql_ast), dialect, /*pretty=*/true);
  text = replace_source_placeholders(std::move(text), sources, folder_name);
  if (text.find(kThisPlaceholder) != std::string::npos)
    text = support::py::replace(text, kThisPlaceholder,
                                this_code.empty() ? template_code(this_relation(own_columns)) : this_code);
  return replace_var_sentinels(text, /*marked=*/true);
}

std::string review_form(std::string text, const std::vector<DbtSource>& sources,
                        std::string_view folder_name) {
  text = replace_var_sentinels(replace_source_placeholders(std::move(text), sources, folder_name));
  std::erase(text, '\0');
  return text;
}

std::string emit_sql(const DbtModel& model) {
  // The header names the mapping and its tables in comments: one line each, printed literally.
  const auto comment = [](std::string_view text) {
    return support::jinja_text_form(support::comment_form(text));
  };
  std::string out = "-- Generated by vastrel_zelto from mapping: " + comment(mapping_name(model)) + "\n";
  if (!model.sources.empty()) {
    out += "-- Source: ";
    for (std::size_t i = 0; i < model.sources.size(); ++i) {
      if (i) out += ", ";
      out += comment(model.sources[i].table);
    }
    out += '\n';
  }
  out.reserve(out.size() + model.config_block.size() + model.sql.size() + 2);
  if (!model.config_block.empty()) (out += model.config_block) += '\n';
  (out += model.sql) += '\n';
  return out;
}

}  // namespace vz::dbt
