// DuckDB: reads like the generic dialect; writes DuckDB's spellings of typed functions and clauses.
#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/keywords.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

std::string as_strftime(std::string_view format) { return std::string(format); }

// TO_DATE(text, 'oracle format') -> STRPTIME(text, 'strftime format'); TO_DATE(text) -> CAST(text AS DATE).
// STRPTIME(text, LIST_VALUE(f1, f2, ...)): the first format that reads the text.
void format_list(Generator& g, const NodeP& text, const std::vector<std::string>& formats) {
  g.text("STRPTIME(");
  g.node(text);
  g.text(", LIST_VALUE(");
  for (std::size_t k = 0; k < formats.size(); ++k) {
    if (k) g.text(", ");
    g.string_literal(formats[k]);
  }
  g.text("))");
}

void write_to_date(Generator& g, const Node& n) {
  render_to_date(g, n.as<Call>(), "STRPTIME", as_strftime, format_list);
}

// DuckDB's REGEXP_REPLACE replaces only the first match unless given the 'g' option.
void write_regexp_replace(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  if (c.args.size() != 3) return render_generic(g, n);
  g.flat([&] {
    g.text("REGEXP_REPLACE(");
    for (const auto& a : c.args) {
      g.node(a);
      g.text(", ");
    }
    g.text("'g')");
  });
}

// REGEXP_REPLACE(s, p, r, 'g') replaces every match; without 'g' only the first, which has no typed node.
NodeP read_regexp_replace(FunctionCall& call) {
  if (call.args.size() != 4) return nullptr;
  const auto* option = call.args[3] ? call.args[3]->try_as<String>() : nullptr;
  if (!option || option->value != "g") return nullptr;
  auto c = std::make_shared<Call>(Kind::RegexpReplace);
  c->args.assign(call.args.begin(), call.args.begin() + 3);
  return c;
}

// LISTAGG and STRING_AGG: string aggregates whose order DuckDB takes inside the call.
bool is_string_agg(const NodeP& node) {
  const auto* f = node ? node->try_as<Func>() : nullptr;
  if (!f) return false;
  const std::string name = support::ascii::upper(f->name);
  return name == "LISTAGG" || name == "STRING_AGG";
}

// LISTAGG(x, separator) WITHIN GROUP (ORDER BY ..) is STRING_AGG(x, separator ORDER BY ..): DuckDB
// takes WITHIN GROUP only for ordered-set aggregates.
void write_within_group(Generator& g, const Node& n) {
  const auto& w = n.as<WithinGroup>();
  if (!is_string_agg(w.function)) return render_generic(g, n);
  const auto& f = w.function->as<Func>();
  g.flat([&] {
    g.text(f.distinct ? "STRING_AGG(DISTINCT " : "STRING_AGG(");
    g.list(f.args);
    g.text(" ORDER BY ");
    g.list(w.order_by);
    g.ch(')');
    if (f.filter) {
      g.text(" FILTER (WHERE ");
      g.node(f.filter);
      g.ch(')');
    }
  });
}

// PERCENTILE_CONT(p) WITHIN GROUP (ORDER BY x) OVER (...): DuckDB takes WITHIN GROUP in no window, but
// QUANTILE_CONT(x, p) in one (a descending order counts from the top: 1 - p), likewise QUANTILE_DISC.
void write_window(Generator& g, const Node& n) {
  const auto& w = n.as<Window>();
  const auto* within = w.function ? w.function->try_as<WithinGroup>() : nullptr;
  const auto* f = within && within->function ? within->function->try_as<Func>() : nullptr;
  const std::string name = f ? support::ascii::upper(f->name) : std::string();
  if ((name != "PERCENTILE_CONT" && name != "PERCENTILE_DISC") || f->args.size() != 1 ||
      within->order_by.size() != 1) {
    return render_generic(g, n);
  }
  const auto* o = within->order_by[0]->try_as<Ordered>();
  const NodeP value = o ? o->operand : within->order_by[0];
  const bool descending = o && o->dir == SortDir::Desc;
  auto copy = std::make_shared<Window>(w);
  if (name == "PERCENTILE_CONT") {
    copy->function = func("QUANTILE_CONT", {value, descending ? sub(integer(1), f->args[0]) : f->args[0]});
    return render_generic(g, *copy);
  }
  // A value of the descending order is the negation of one of the ascending order of the negations.
  copy->function = func("QUANTILE_DISC", {descending ? neg(value) : value, f->args[0]});
  if (!descending) return render_generic(g, *copy);
  g.ch('-');
  g.ch('(');
  render_generic(g, *copy);
  g.ch(')');
}

void write_select(Generator& g, const Node& n) {
  render_select(g, n.as<Select>(),
                SelectStyle{.omit_dual = true, .omit_for_update = true, .using_sample = true});
}

// DuckDB needs a condition on every join but CROSS JOIN: a plain join without one is a cross join,
// an outer join without one joins ON TRUE.
void write_join(Generator& g, const Node& n) {
  const auto& j = n.as<Join>();
  if (j.on || !j.using_columns.empty() || j.natural || j.kind == JoinKind::Cross) return render_generic(g, n);
  Join copy = j;
  if (j.side == JoinSide::None) {
    copy.kind = JoinKind::Cross;
  } else {
    auto yes = std::make_shared<Boolean>();
    yes->value = true;
    copy.on = std::move(yes);
  }
  render_generic(g, copy);
}

// VARCHAR(MAX) and other non-numeric lengths: DuckDB takes no length.
DataType respell_varchar(const DataType& t) {
  for (const auto& a : t.args) {
    if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos) return DataType{t.name, {}};
  }
  return t;
}

// BLOB takes no length.
DataType respell_blob(const DataType&) { return DataType{"BLOB", {}}; }

}  // namespace

const DialectSpec& duckdb_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "duckdb";
    s.writes = true;
    s.tokens.jinja = true;
    s.tokens.double_colon_cast = true;
    s.reserved = {Kw::ILIKE, Kw::LIMIT, Kw::QUALIFY};
    s.qualify_clause = true;
    s.using_sample_clause = true;
    s.functions = {custom("REGEXP_REPLACE", read_regexp_replace)};
    s.generators = {
        {Kind::RegexpLike, rename_function("REGEXP_MATCHES")},
        {Kind::RegexpReplace, write_regexp_replace},
        {Kind::ToDate, write_to_date},
        {Kind::Select, write_select},
        {Kind::Join, write_join},
        {Kind::WithinGroup, write_within_group},
        {Kind::Window, write_window},
    };
    s.write_types = {
        TypeRow{"NUMBER", "", respell_number},
        TypeRow{"VARCHAR", "", respell_varchar},
        TypeRow{"CHAR", "", respell_varchar},
        TypeRow{"BLOB", "", respell_blob},
    };
    // DuckDB's reserved and type/function keywords (its duckdb_keywords() list).
    s.quote_words = {
        "ALL",
        "ANALYSE",
        "ANALYZE",
        "AND",
        "ANY",
        "ARRAY",
        "AS",
        "ASC",
        "ASYMMETRIC",
        "BOTH",
        "CASE",
        "CAST",
        "CHECK",
        "COLLATE",
        "COLUMN",
        "CONSTRAINT",
        "CREATE",
        "DEFAULT",
        "DEFERRABLE",
        "DESC",
        "DESCRIBE",
        "DISTINCT",
        "DO",
        "ELSE",
        "END",
        "EXCEPT",
        "FALSE",
        "FETCH",
        "FOR",
        "FOREIGN",
        "FROM",
        "GROUP",
        "HAVING",
        "IN",
        "INITIALLY",
        "INTERSECT",
        "INTO",
        "LAMBDA",
        "LATERAL",
        "LEADING",
        "LIMIT",
        "NOT",
        "NULL",
        "OFFSET",
        "ON",
        "ONLY",
        "OR",
        "ORDER",
        "PIVOT",
        "PIVOT_LONGER",
        "PIVOT_WIDER",
        "PLACING",
        "PRIMARY",
        "QUALIFY",
        "REFERENCES",
        "RETURNING",
        "SELECT",
        "SHOW",
        "SOME",
        "SUMMARIZE",
        "SYMMETRIC",
        "TABLE",
        "THEN",
        "TO",
        "TRAILING",
        "TRUE",
        "UNION",
        "UNIQUE",
        "UNPIVOT",
        "USING",
        "VARIADIC",
        "WHEN",
        "WHERE",
        "WINDOW",
        "WITH",
        "ANTI",
        "ASOF",
        "AT",
        "AUTHORIZATION",
        "BINARY",
        "BY",
        "COLLATION",
        "COLUMNS",
        "CONCURRENTLY",
        "CROSS",
        "FREEZE",
        "FULL",
        "GENERATED",
        "GLOB",
        "ILIKE",
        "INNER",
        "IS",
        "ISNULL",
        "JOIN",
        "LEFT",
        "LIKE",
        "MAP",
        "NATURAL",
        "NOTNULL",
        "OUTER",
        "OVERLAPS",
        "POSITIONAL",
        "RIGHT",
        "SEMI",
        "SIMILAR",
        "STRUCT",
        "TABLESAMPLE",
        "TRY_CAST",
        "UNPACK",
        "VERBOSE",
        // Functions DuckDB calls without parentheses: a column of that name, unquoted, can read as the
        // function (where the column is out of scope, or in a correlated subquery).
        "CURRENT_DATE",
        "CURRENT_TIME",
        "CURRENT_TIMESTAMP",
    };
    s.quote_words.insert(s.quote_words.end(), std::begin(kNiladicFunctions), std::end(kNiladicFunctions));
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
