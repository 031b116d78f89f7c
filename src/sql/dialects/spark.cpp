// Spark SQL: `backtick` names and backslash escapes in strings; writes the layer's typed functions and
// the DuckDB functions that readers of other dialects build (STRPTIME, STRFTIME, DIVIDE, ...) as Spark's
// own, dates with Java patterns.
#include <array>
#include <string>
#include <utility>

#include "sql/dialect_helpers.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

// A strftime format as a Java date pattern; letters outside fields quoted.
std::string java_pattern(std::string_view format) {
  static constexpr std::array<std::pair<char, std::string_view>, 17> kFields = {{
      {'Y', "yyyy"},
      {'y', "yy"},
      {'m', "MM"},
      {'d', "dd"},
      {'e', "d"},
      {'H', "HH"},
      {'I', "hh"},
      {'l', "h"},
      {'M', "mm"},
      {'S', "ss"},
      {'p', "a"},
      {'b', "MMM"},
      {'B', "MMMM"},
      {'a', "EEE"},
      {'A', "EEEE"},
      {'j', "DDD"},
      {'z', "XXX"},
  }};
  std::string out;
  std::string literal;
  auto flush = [&] {
    if (literal.empty()) return;
    out += '\'';
    for (char c : literal) out += c == '\'' ? std::string("''") : std::string(1, c);
    out += '\'';
    literal.clear();
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char field = format[++i];
      if (field == '-' && i + 1 < format.size()) field = format[++i];  // %-d: no padding
      if (field == '%') {
        literal += '%';
        continue;
      }
      flush();
      if (field == 'f') {
        out += "SSSSSS";
      } else if (field == 'g') {
        out += "SSS";
      } else if (field == 'n') {
        out += "SSSSSSSSS";
      } else {
        for (const auto& [code, pattern] : kFields)
          if (code == field) out += pattern;
      }
    } else if (support::ascii::is_letter(c) || c == '\'') {
      literal += c;
    } else {
      flush();
      out += c;
    }
  }
  flush();
  return out;
}

// A format argument as a Java pattern when it is a literal; as it is otherwise.
void pattern_argument(Generator& g, const NodeP& format) {
  if (const auto* s = format ? format->try_as<String>() : nullptr)
    return g.string_literal(java_pattern(s->value));
  g.node(format);
}

// NAME(value, pattern) with the pattern written for Java.
void patterned_call(Generator& g, std::string_view name, const std::vector<NodeP>& args) {
  g.text(name);
  g.ch('(');
  g.node(args[0]);
  g.text(", ");
  pattern_argument(g, args[1]);
  g.ch(')');
}

// The DuckDB functions that readers build, in their Spark spelling.
void write_func(Generator& g, const Node& n) {
  const auto& f = n.as<Func>();
  const std::string name = support::ascii::upper(f.name);
  g.flat([&] {
    const auto* formats = f.args.size() == 2 && f.args[1] ? f.args[1]->try_as<Func>() : nullptr;
    if (name == "STRPTIME" && formats && support::ascii::iequals(formats->name, "LIST_VALUE")) {
      // The first format that reads the text: each tried in turn, the last one raising.
      g.text("COALESCE(");
      for (std::size_t k = 0; k < formats->args.size(); ++k) {
        if (k) g.text(", ");
        patterned_call(g, k + 1 < formats->args.size() ? "TRY_TO_TIMESTAMP" : "TO_TIMESTAMP",
                       {f.args[0], formats->args[k]});
      }
      g.ch(')');
      return;
    }
    if ((name == "STRPTIME" || name == "TRY_STRPTIME") && f.args.size() == 2) {
      return patterned_call(g, name == "STRPTIME" ? "TO_TIMESTAMP" : "TRY_TO_TIMESTAMP", f.args);
    }
    if (name == "STRFTIME" && f.args.size() == 2) return patterned_call(g, "DATE_FORMAT", f.args);
    if (name == "DIVIDE" && f.args.size() == 2) {
      g.node(f.args[0], kPrecMul + 1);
      g.text(" DIV ");
      g.node(f.args[1], kPrecMul + 1);
      return;
    }
    if (name == "RANDOM" && f.args.empty()) return g.text("RAND()");
    if (name == "EPOCH" && f.args.size() == 1) return render_call(g, "UNIX_TIMESTAMP", f.args, false);
    render_generic(g, n);
  });
}

// TO_DATE(text, 'oracle format') as TO_TIMESTAMP(text, 'java pattern'); TO_DATE(text) as a cast.
void write_to_date(Generator& g, const Node& n) {
  render_to_date(g, n.as<Call>(), "TO_TIMESTAMP", java_pattern);
}

std::string unit_text(Generator& g, const NodeP& unit) {
  Generator text(g.dialect(), false);
  text.unit(unit);
  return support::ascii::upper(text.take());
}

// DateAdd (date, amount, unit): TIMESTAMPADD(UNIT, amount, date).
void write_date_add(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  if (c.args.size() != 3) return render_generic(g, n);
  g.flat([&] {
    g.text("TIMESTAMPADD(");
    g.text(unit_text(g, c.args[2]));
    g.text(", ");
    g.node(c.args[1]);
    g.text(", ");
    g.node(c.args[0]);
    g.ch(')');
  });
}

// DateDiff (later, earlier, unit): the unit boundaries crossed, as the readers mean it. Spark's
// TIMESTAMPDIFF counts whole units elapsed, so days, months and years are counted from their parts.
void write_date_diff(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  if (c.args.size() != 3) return render_generic(g, n);
  const std::string unit = unit_text(g, c.args[2]);
  const NodeP& later = c.args[0];
  const NodeP& earlier = c.args[1];
  g.flat([&] {
    auto part = [&](std::string_view name, const NodeP& date) {
      g.text(name);
      g.ch('(');
      g.node(date);
      g.ch(')');
    };
    if (unit == "DAY") {
      g.text("DATEDIFF(CAST(");
      g.node(later);
      g.text(" AS DATE), CAST(");
      g.node(earlier);
      g.text(" AS DATE))");
    } else if (unit == "YEAR") {
      g.ch('(');
      part("YEAR", later);
      g.text(" - ");
      part("YEAR", earlier);
      g.ch(')');
    } else if (unit == "MONTH") {
      g.text("((");
      part("YEAR", later);
      g.text(" - ");
      part("YEAR", earlier);
      g.text(") * 12 + ");
      part("MONTH", later);
      g.text(" - ");
      part("MONTH", earlier);
      g.ch(')');
    } else {
      g.text("TIMESTAMPDIFF(");
      g.text(unit);
      g.text(", ");
      g.node(earlier);
      g.text(", ");
      g.node(later);
      g.ch(')');
    }
  });
}

// subject RLIKE pattern; a full match anchors the pattern.
void write_regexp_like(Generator& g, const Node& n) {
  const auto& c = n.as<Call>();
  if (c.args.size() != 2) return render_generic(g, n);
  g.flat([&] {
    g.node(c.args[0], kPrecCmp + 1);
    g.text(" RLIKE ");
    if (n.kind() == Kind::RegexpFullMatch) {
      g.text("CONCAT('^(?:', ");
      g.node(c.args[1]);
      g.text(", ')$')");
    } else {
      g.node(c.args[1], kPrecCmp + 1);
    }
  });
}

DataType string_type(const DataType&) { return DataType{"STRING", {}}; }

}  // namespace

const DialectSpec& spark_spec() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.name = "spark";
    s.writes = true;
    s.tokens.backtick_identifiers = true;
    s.tokens.backslash_escapes = true;
    s.reserved = {Kw::LIMIT};
    s.spark_operators = true;
    s.generators = {
        {Kind::Func, write_func},
        {Kind::ToDate, write_to_date},
        {Kind::DateAdd, write_date_add},
        {Kind::DateDiff, write_date_diff},
        {Kind::RegexpLike, write_regexp_like},
        {Kind::RegexpFullMatch, write_regexp_like},
        {Kind::Stddev, rename_function("STDDEV_SAMP")},
        {Kind::Variance, rename_function("VAR_SAMP")},
    };
    s.write_types = {
        TypeRow{"VARCHAR", "", string_type},
        TypeRow{"CHAR", "", string_type},
        TypeRow{"TEXT", "", string_type},
        TypeRow{"UUID", "", string_type},
        rename_type("BLOB", "BINARY"),
        rename_type("UTINYINT", "SMALLINT"),
        rename_type("INTEGER", "INT"),
        rename_type("REAL", "FLOAT"),
        rename_type("TIMESTAMP WITH TIME ZONE", "TIMESTAMP"),
        TypeRow{"NUMBER", "", respell_number},
    };
    // Spark's reserved words under its ANSI mode, which must be quoted as names.
    s.quote_words = {
        "ALL",        "AND",     "ANY",      "ARRAY",    "AS",           "AUTHORIZATION", "BOTH",
        "CASE",       "CAST",    "CHECK",    "COLLATE",  "COLUMN",       "CONSTRAINT",    "CREATE",
        "CROSS",      "CURRENT", "DESCRIBE", "DISTINCT", "ELSE",         "END",           "ESCAPE",
        "EXCEPT",     "FALSE",   "FETCH",    "FILTER",   "FOR",          "FOREIGN",       "FROM",
        "FULL",       "GRANT",   "GROUP",    "HAVING",   "IN",           "INNER",         "INTERSECT",
        "INTERVAL",   "INTO",    "IS",       "JOIN",     "LATERAL",      "LEADING",       "LEFT",
        "LIKE",       "LIMIT",   "MINUS",    "NATURAL",  "NOT",          "NULL",          "OFFSET",
        "ON",         "ONLY",    "OR",       "ORDER",    "OUTER",        "OVERLAPS",      "PRIMARY",
        "REFERENCES", "RIGHT",   "SELECT",   "SEMI",     "SESSION_USER", "SOME",          "TABLE",
        "THEN",       "TO",      "TRAILING", "TRUE",     "UNION",        "UNIQUE",        "UNKNOWN",
        "USER",       "USING",   "WHEN",     "WHERE",    "WINDOW",       "WITH",
    };
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
