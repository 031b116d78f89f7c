// T-SQL: [bracketed] names, @variables, #temporary tables, N'' strings, TOP (n), table and query hints,
// SELECT ... INTO, FOR XML, and T-SQL functions and types read as standard or DuckDB forms (dates in
// tsql_dates.cpp, strings in tsql_strings.cpp). NULLs sort first ascending.
#include <string>

#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/dialects/tsql_forms.hpp"

namespace vz::sql::detail {

namespace {

using namespace tsql;

NodeP read_isnull(FunctionCall& call) {
  if (call.args.size() != 2) {
    call.report(arity_problem(call, "2 arguments"));
    return nullptr;
  }
  return coalesce(call.args);
}

NodeP read_now(FunctionCall& call) {
  if (!call.args.empty()) {
    call.report(arity_problem(call, "no argument"));
    return nullptr;
  }
  return current_timestamp();
}

// STDEVP(x), VARP(x): of the whole population.
NodeP read_population_stddev(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return func("STDDEV_POP", call.args);
}

NodeP read_population_variance(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return func("VAR_POP", call.args);
}

// DB_NAME(): the current database.
NodeP read_database_name(FunctionCall& call) {
  if (!call.args.empty()) return nullptr;
  return func("CURRENT_DATABASE");
}

NodeP read_newid(FunctionCall& call) {
  if (!call.args.empty()) return nullptr;
  return func("UUID");
}

// IIF(condition, a, b): CASE WHEN condition THEN a ELSE b END.
NodeP read_iif(FunctionCall& call) {
  if (call.args.size() != 3) {
    call.report(arity_problem(call, "3 arguments"));
    return nullptr;
  }
  return case_when({{call.args[0], call.args[1]}}, call.args[2]);
}

// LEN ignores trailing blanks.
NodeP read_len(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return length(func("RTRIM", {call.args[0]}));
}

// The select items written `alias = value` (a name, bracketed or not, or a string before "="): T-SQL
// names the value so, as `value AS alias`; `@variable = value` assigns and stays as written.
NodeP assigned_aliases(const NodeP& statement) {
  return transform(statement, [](const NodeP& node) -> NodeP {
    const auto* s = node->try_as<Select>();
    if (!s) return node;
    std::shared_ptr<Select> copy;
    for (std::size_t i = 0; i < s->items.size(); ++i) {
      const auto* b = s->items[i]->try_as<Binary>();
      if (!b || b->op != BinOp::Eq) continue;
      std::string name;
      if (const auto* c = b->left->try_as<Column>(); c && c->qualifier.empty() && !c->name.starts_with('@'))
        name = c->name;
      else if (const auto* text = b->left->try_as<String>())
        name = text->value;
      if (name.empty()) continue;
      if (!copy) copy = std::make_shared<Select>(*s);
      copy->items[i] = alias(b->right, name);
    }
    return copy ? NodeP(copy) : node;
  });
}

// The forms of a statement that T-SQL reads its own way: aliases assigned, operators and conversions by
// their operands' types (tsql_values.cpp), a table named #t is created temporary, and FOR XML PATH('')
// concatenates rows. Other FOR XML and FOR JSON clauses and methods on values stay as written, reported.
NodeP rewrite_statement(const NodeP& read, Rewriting& r) {
  std::vector<std::string>& problems = r.problems;
  const NodeP statement = assigned_aliases(read);
  // Comparisons of text under the collation, in the statement as read.
  collation_problems(statement, r.types, "SQL Server's default", problems);
  NodeP out = transform(statement, [&r](const NodeP& node) -> NodeP {
    if (node->is<Like>()) return like_classes(node);
    if (node->is<Binary>()) return arithmetic(node, r.types, r.problems);
    if (node->kind() == Kind::Length || node->kind() == Kind::DateAdd || node->kind() == Kind::DateDiff ||
        node->is<Cast>())
      return typed_forms(node, r.types);
    if (node->is<Update>() || node->is<Delete>()) return changed_table_in_from(node, r.problems);
    if (const auto* s = node->try_as<Select>()) {
      auto copy = std::make_shared<Select>(*s);
      bool changed = false;
      for (auto& item : copy->from) {
        NodeP read = table_function(item);
        changed = changed || read != item;
        item = std::move(read);
      }
      if (changed) return copy;
    }
    if (const auto* j = node->try_as<Join>()) {
      NodeP read = table_function(j->table);
      if (read == j->table) return node;
      auto copy = std::make_shared<Join>(*j);
      copy->table = std::move(read);
      return copy;
    }
    if (const auto* c = node->try_as<CreateTable>()) {
      const auto& path = c->table->as<Table>().path;
      if (c->temporary || path.back().empty() || path.back()[0] != '#') return node;
      auto copy = std::make_shared<CreateTable>(*c);
      copy->temporary = true;
      return copy;
    }
    if (node->is<Subquery>() || node->is<MethodCall>()) {
      if (NodeP aggregate = xml_path_aggregate(node)) return aggregate;
    }
    return node;
  });
  transform(out, [&problems](const NodeP& node) {
    if (const auto* s = node->try_as<Select>(); s && !s->for_output.empty()) {
      problems.push_back(s->for_output + " has no DuckDB equivalent; kept as written");
    } else if (const auto* m = node->try_as<MethodCall>()) {
      problems.push_back("Method ." + m->name + "() has no DuckDB equivalent; kept as written");
    }
    return node;
  });
  return out;
}

// A script's temporary tables named for DuckDB; DROP TABLE a, b as one statement per table, since
// DuckDB drops one table at a time.
void rewrite_script(std::vector<NodeP>& statements, std::vector<ScriptProblem>& problems) {
  name_temporary_tables(statements, problems);
  std::vector<NodeP> out;
  out.reserve(statements.size());
  for (auto& statement : statements) {
    const auto* d = statement ? statement->try_as<Drop>() : nullptr;
    if (!d || d->targets.size() < 2) {
      out.push_back(std::move(statement));
      continue;
    }
    for (const auto& target : d->targets) {
      auto one = std::make_shared<Drop>(*d);
      one->targets = {target};
      out.push_back(std::move(one));
    }
  }
  statements = std::move(out);
}

// Types that DuckDB spells otherwise or whose parameters it does not take.
DataType timestamp_type(const DataType&) { return DataType{"TIMESTAMP", {}}; }
DataType time_type(const DataType&) { return DataType{"TIME", {}}; }
DataType timestamp_tz_type(const DataType&) { return DataType{"TIMESTAMP WITH TIME ZONE", {}}; }
DataType blob_type(const DataType&) { return DataType{"BLOB", {}}; }
DataType money_type(const DataType&) { return DataType{"DECIMAL", {"19", "4"}}; }
DataType small_money_type(const DataType&) { return DataType{"DECIMAL", {"10", "4"}}; }

// DECIMAL and NUMERIC default to a scale of 0 and a precision of 18 in T-SQL (DuckDB: 18, 3).
DataType decimal_type(const DataType& t) {
  DataType d{"DECIMAL", t.args};
  if (d.args.empty()) d.args.emplace_back("18");
  if (d.args.size() == 1) d.args.emplace_back("0");
  return d;
}

// FLOAT is 8 bytes in T-SQL unless its mantissa has at most 24 bits (DuckDB's FLOAT is 4 bytes).
DataType float_type(const DataType& t) {
  const bool small = t.args.size() == 1 && t.args[0].size() <= 2 &&
                     t.args[0].find_first_not_of("0123456789") == std::string::npos &&
                     std::stoi(t.args[0]) <= 24;
  return DataType{small ? "REAL" : "DOUBLE", {}};
}

}  // namespace

const DialectSpec& tsql_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "tsql";
    s.tokens.bracket_identifiers = true;
    s.tokens.national_strings = true;
    s.tokens.dollar_hash_in_words = true;
    s.tokens.at_variables = true;
    s.tokens.hash_temp_tables = true;
    s.tokens.money_literals = true;
    s.additive_bitwise = true;
    s.reserved = {Kw::TOP};
    s.top_clause = true;
    s.table_hints = true;
    s.procedural_blocks = true;
    s.select_into = true;
    s.convert_type_first = true;
    s.optional_insert_into = true;
    s.for_output_clause = true;
    s.method_calls = true;
    s.object_id_guards = true;
    s.default_schema_dots = true;
    s.nulls_ascending = NullsOrder::First;
    s.rewrite = rewrite_statement;
    s.rewrite_script = rewrite_script;
    s.functions = {
        custom("LOG", read_log),
        typed("COUNT_BIG", Kind::Count, 1, 1),
        custom("ISNULL", read_isnull),
        custom("IIF", read_iif),
        custom("GETDATE", read_now),
        custom("SYSDATETIME", read_now),
        custom("NEWID", read_newid),
        custom("LEN", read_len),
        custom("STUFF", read_stuff),
        custom("EOMONTH", read_eomonth),
        custom("DATETRUNC", read_datetrunc),
        custom("DATEADD", read_dateadd),
        custom("DATEDIFF", read_datediff),
        custom("DATEFROMPARTS", read_datefromparts),
        custom("DATETIMEFROMPARTS", read_datetimefromparts),
        custom("DATETIME2FROMPARTS", read_datetime2fromparts),
        custom("SMALLDATETIMEFROMPARTS", read_smalldatetimefromparts),
        custom("TIMEFROMPARTS", read_timefromparts),
        custom("DATETIMEOFFSETFROMPARTS", read_datetimeoffsetfromparts),
        custom("CONVERT", read_convert),
        custom("TRY_CONVERT", read_convert),
        custom("DATEDIFF_BIG", read_datediff),
        custom("DATEPART", read_datepart),
        custom("DATENAME", read_datename),
        custom("GETUTCDATE", read_utc_now),
        custom("SYSUTCDATETIME", read_utc_now),
        custom("SYSDATETIMEOFFSET", read_now),
        custom("ISDATE", read_isdate),
        custom("DATALENGTH", read_datalength),
        custom("REPLICATE", read_replicate),
        custom("SPACE", read_space),
        custom("QUOTENAME", read_quotename),
        custom("CHAR", read_char),
        custom("NCHAR", read_char),
        custom("STR", read_str),
        custom("CHARINDEX", read_charindex),
        custom("PATINDEX", read_patindex),
        custom("FORMAT", read_format),
        custom("CHOOSE", read_choose),
        custom("ISNUMERIC", read_isnumeric),
        custom("ROUND", read_round),
        custom("SQUARE", read_square),
        custom("RAND", read_rand),
        typed("STDEV", Kind::Stddev, 1, 1),
        typed("VAR", Kind::Variance, 1, 1),
        custom("STDEVP", read_population_stddev),
        custom("VARP", read_population_variance),
        custom("DB_NAME", read_database_name),
    };
    s.read_types = {
        rename_type("NVARCHAR", "VARCHAR"),
        rename_type("NCHAR", "CHAR"),
        rename_type("NTEXT", "TEXT"),
        rename_type("SYSNAME", "VARCHAR"),
        rename_type("DATETIME", "TIMESTAMP"),
        rename_type("SMALLDATETIME", "TIMESTAMP"),
        TypeRow{"DATETIME2", "", timestamp_type},
        TypeRow{"TIME", "", time_type},
        TypeRow{"DATETIMEOFFSET", "", timestamp_tz_type},
        rename_type("BIT", "BOOLEAN"),
        TypeRow{"MONEY", "", money_type},
        TypeRow{"SMALLMONEY", "", small_money_type},
        TypeRow{"DECIMAL", "", decimal_type},
        TypeRow{"NUMERIC", "", decimal_type},
        TypeRow{"FLOAT", "", float_type},
        rename_type("UNIQUEIDENTIFIER", "UUID"),
        TypeRow{"VARBINARY", "", blob_type},
        TypeRow{"BINARY", "", blob_type},
        TypeRow{"IMAGE", "", blob_type},
        // T-SQL's TINYINT holds 0 to 255.
        rename_type("TINYINT", "UTINYINT"),
    };
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
