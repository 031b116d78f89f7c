// Dialects as tables: what each file in dialects/ fills, and the registry that builds them once.
#pragma once

#include <array>
#include <bitset>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sql/ast.hpp"
#include "sql/keywords.hpp"
#include "sql/word_set.hpp"

namespace vz::sql::detail {

class Generator;
class ColumnTypes;

/// Renders one node of a given kind.
using GenHandler = std::function<void(Generator&, const Node&)>;

/// A function call met by the reader, handed to the dialect's builder for its name.
struct FunctionCall {
  std::string_view name;  ///< as written
  std::vector<NodeP> args;
  bool distinct = false;
  std::vector<std::string>* problems = nullptr;  ///< soft problems found while building

  /// Records a soft problem (a known function with arguments it cannot take).
  void report(std::string text) const {
    if (problems) problems->push_back(std::move(text));
  }
};

/// Builds the tree of a call; nullptr keeps the call as an anonymous function.
using FunctionBuilder = NodeP (*)(FunctionCall&);

/// One row of a dialect's function table: an upper-case name read as a typed node.
/// With `build` unset, the typed node `kind` is built when the argument count lies in
/// [min_args, max_args] (max_args < 0: no limit), else the call stays anonymous.
struct FunctionRow {
  std::string_view name;
  Kind kind = Kind::Func;
  int min_args = 0;
  int max_args = -1;
  FunctionBuilder build = nullptr;
};

/// One row of a type table: a type name and the name it becomes, or a function that respells it
/// (parameters included).
struct TypeRow {
  std::string_view name;
  std::string_view to;
  DataType (*respell)(const DataType&) = nullptr;
};

/// One generator override: the handler for a node kind.
struct GeneratorRow {
  Kind kind;
  GenHandler handler;
};

/// A soft problem that a script rewrite found in one of the script's statements.
struct ScriptProblem {
  std::size_t statement = 0;  ///< index into the script's statements
  std::string text;
};

/// What a statement rewrite is given besides the statement.
struct Rewriting {
  std::vector<std::string>& problems;  ///< the soft problems it records
  const ColumnTypes& types;            ///< what is known of the types of the statement's column references
};

/// How a dialect's text is cut into tokens.
struct TokenizerSettings {
  bool bracket_identifiers = false;   ///< [name] (T-SQL)
  bool q_strings = false;             ///< q'[...]' (Oracle)
  bool national_strings = false;      ///< N'...'
  bool dollar_hash_in_words = false;  ///< $ and # inside identifiers (Oracle, T-SQL)
  bool at_variables = false;          ///< @name (T-SQL)
  bool hash_temp_tables = false;      ///< #name (T-SQL)
  bool outer_join_mark = false;       ///< (+) (Oracle)
  bool colon_parameters = false;      ///< :name (Oracle bind variables)
  bool jinja = false;                 ///< {{ }} as an opaque token, {% %} and {# #} skipped (dbt models)
  bool double_colon_cast = false;     ///< x::type
  bool backtick_identifiers = false;  ///< `name` (Spark), which is also how names are quoted when written
  bool backslash_escapes = false;     ///< '\'' and '\\' in strings (Spark), also when written
  bool double_star_power = false;     ///< a ** b (Teradata)
  bool money_literals = false;        ///< $1.50 (T-SQL)
};

/// What one dialect file fills: only its differences from the generic dialect.
struct DialectSpec {
  std::string_view name;
  bool writes = false;  ///< the layer can render in this dialect
  TokenizerSettings tokens;
  std::vector<Kw> reserved;           ///< words reserved beyond the generic ones
  bool minus_set_operator = false;    ///< MINUS = EXCEPT
  bool sel_abbreviation = false;      ///< SEL = SELECT
  bool hierarchical_queries = false;  ///< START WITH / CONNECT BY / PRIOR
  bool multi_table_insert = false;    ///< INSERT ALL / INSERT FIRST (Oracle)
  bool top_clause = false;            ///< SELECT TOP n
  bool qualify_clause = false;        ///< QUALIFY
  bool sample_clause = false;         ///< SAMPLE n
  bool using_sample_clause = false;   ///< USING SAMPLE n ROWS / p PERCENT
  bool table_hints = false;           ///< table WITH (NOLOCK), table (NOLOCK), OPTION (...) after a statement
  bool isolation_clause = false;      ///< WITH UR / CS / RS / RR at the end of a query
  bool current_with_space = false;    ///< CURRENT DATE, CURRENT TIMESTAMP
  bool procedural_blocks = false;     ///< CREATE PROCEDURE ... bodies hold semicolons before BEGIN
  bool select_into = false;           ///< SELECT ... INTO table FROM ... creates a table (T-SQL)
  bool optional_insert_into = false;  ///< INSERT table ... without INTO (T-SQL)
  bool for_output_clause = false;     ///< FOR XML / FOR JSON after a query (T-SQL)
  bool method_calls = false;          ///< (query).value('.', 'type') and other methods on a value (T-SQL)
  bool object_id_guards = false;      ///< IF OBJECT_ID('t') IS NOT NULL DROP TABLE t (T-SQL)
  bool default_schema_dots = false;   ///< database..table, the default schema's table (T-SQL)
  bool convert_type_first = false;    ///< CONVERT(type, value[, style]) (T-SQL)
  bool labeled_durations = false;     ///< d + 7 DAYS, d - 1 MONTH (DB2)
  /// FORMAT phrases, CAST(x AS DATE FORMAT 'YYYYMMDD') and x (FORMAT '...') (TITLE '...') (NAMED n),
  /// bare DATE and TIME for the current date and time (Teradata).
  bool format_phrases = false;
  /// Bare words that stand for the current timestamp (Oracle's SYSDATE).
  std::vector<std::string_view> timestamp_words;
  /// Where NULLs sort in an ascending ORDER BY item that says nothing (a descending one puts them at
  /// the other end); recorded on every such item so that the target sorts as the source did.
  NullsOrder nulls_ascending = NullsOrder::None;
  /// Rewrites a whole statement after reading (forms that span clauses, such as Oracle's (+) joins, and
  /// forms whose meaning depends on their operands' types).
  NodeP (*rewrite)(const NodeP& statement, Rewriting& rewriting) = nullptr;
  /// Rewrites a whole script after its statements are read and rewritten (forms that span statements,
  /// such as T-SQL's temporary tables; a statement may become several); a problem names the statement
  /// it belongs to as read.
  void (*rewrite_script)(std::vector<NodeP>& statements, std::vector<ScriptProblem>& problems) = nullptr;
  bool spark_operators = false;  ///< a DIV b (a division without a remainder), a RLIKE b (Spark)
  /// & and | bind as + and - do, ^ is exclusive or (T-SQL); elsewhere & and | bind as || does and ^ is a
  /// power (DuckDB).
  bool additive_bitwise = false;
  /// Words that are binary operators (Teradata's NE, GT, ..., MOD).
  std::vector<std::pair<std::string_view, BinOp>> word_operators;
  std::vector<FunctionRow> functions;
  std::vector<TypeRow> read_types;   ///< dialect type name -> canonical name
  std::vector<TypeRow> write_types;  ///< canonical name -> dialect spelling
  std::vector<GeneratorRow> generators;
  std::vector<std::string_view> quote_words;  ///< identifiers that must be quoted when written
};

/// Character classes of the tokenizer.
enum CharClass : std::uint8_t { kWordStart = 1, kWordPart = 2, kSpace = 4, kDigit = 8 };

/// A dialect with its derived tables, built once by the registry.
struct Dialect {
  const DialectSpec* spec = nullptr;
  std::string name;
  std::array<std::uint8_t, 256> char_class{};
  std::bitset<kKwCount> reserved;
  std::unordered_map<std::string, FunctionRow> functions;
  std::unordered_map<std::string, TypeRow> read_types;
  std::unordered_map<std::string, TypeRow> write_types;
  std::array<GenHandler, kKindCount> generators;
  WordSet quote_words;

  const TokenizerSettings& tokens() const { return spec->tokens; }
  /// True when `kw` cannot stand as a bare identifier in this dialect.
  bool is_reserved(Kw kw) const { return kw != Kw::None && reserved.test(static_cast<std::size_t>(kw)); }
  /// True when a plain identifier must still be quoted (a reserved word of this dialect).
  bool must_quote_word(std::string_view word) const;
};

/// The dialect of a name ("" is the generic one); throws UnknownDialect naming the closest known name.
const Dialect& get_dialect(std::string_view name);
/// The dialect of a name that must be able to render; throws UnknownDialect otherwise.
const Dialect& get_writer(std::string_view name);

// The dialect files (dialects/*.cpp).
const DialectSpec& generic_spec();
const DialectSpec& duckdb_spec();
const DialectSpec& oracle_spec();
const DialectSpec& tsql_spec();
const DialectSpec& teradata_spec();
const DialectSpec& db2_spec();
const DialectSpec& spark_spec();

/// The generic generator handlers, one per kind (filled by the generator files).
const std::array<GenHandler, kKindCount>& generic_generators();

}  // namespace vz::sql::detail
