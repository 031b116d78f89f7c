// T-SQL: [bracketed] names, @variables, #temp tables, N'' strings, TOP (n), table hints, SELECT ... INTO,
// CONVERT with a style, and T-SQL functions read as standard or DuckDB forms. NULLs sort first
// ascending.
#include <string>

#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

// A date part written as a bare word (year, mm) or a string, in capitals; empty for anything else.
std::string date_part_word(const NodeP& node) {
  if (!node) return {};
  if (const auto* c = node->try_as<Column>(); c && c->qualifier.empty())
    return support::ascii::upper(c->name);
  if (const auto* s = node->try_as<String>()) return support::ascii::upper(s->value);
  return {};
}

// The unit of a T-SQL date part and its abbreviations; empty when unknown. Weeks count from Sunday in
// T-SQL and from Monday in DuckDB, so `week` is only known where the start does not matter (adding).
std::string date_unit(std::string_view part, bool week_start_matters) {
  static constexpr std::pair<std::string_view, std::string_view> kParts[] = {
      {"YEAR", "YEAR"},
      {"YY", "YEAR"},
      {"YYYY", "YEAR"},
      {"QUARTER", "QUARTER"},
      {"QQ", "QUARTER"},
      {"Q", "QUARTER"},
      {"MONTH", "MONTH"},
      {"MM", "MONTH"},
      {"M", "MONTH"},
      {"DAYOFYEAR", "DAY"},
      {"DY", "DAY"},
      {"Y", "DAY"},
      {"DAY", "DAY"},
      {"DD", "DAY"},
      {"D", "DAY"},
      {"WEEKDAY", "DAY"},
      {"DW", "DAY"},
      {"ISO_WEEK", "WEEK"},
      {"ISOWK", "WEEK"},
      {"ISOWW", "WEEK"},
      {"HOUR", "HOUR"},
      {"HH", "HOUR"},
      {"MINUTE", "MINUTE"},
      {"MI", "MINUTE"},
      {"N", "MINUTE"},
      {"SECOND", "SECOND"},
      {"SS", "SECOND"},
      {"S", "SECOND"},
      {"MILLISECOND", "MILLISECOND"},
      {"MS", "MILLISECOND"},
      {"MICROSECOND", "MICROSECOND"},
      {"MCS", "MICROSECOND"},
  };
  for (const auto& [name, unit] : kParts) {
    if (name == part) return std::string(unit);
  }
  if (!week_start_matters && (part == "WEEK" || part == "WK" || part == "WW")) return "WEEK";
  return {};
}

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

NodeP read_newid(FunctionCall& call) {
  if (!call.args.empty()) return nullptr;
  return func("UUID");
}

// EOMONTH(date[, months]): the last day of the month, months later.
NodeP read_eomonth(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 2) {
    call.report(arity_problem(call, "1 or 2 arguments"));
    return nullptr;
  }
  NodeP date = call.args[0];
  if (call.args.size() == 2) date = date_add(date, call.args[1], unit_keyword("MONTH"));
  return func("LAST_DAY", {date});
}

// DATETRUNC(part, date).
NodeP read_datetrunc(FunctionCall& call) {
  if (call.args.size() != 2) {
    call.report(arity_problem(call, "2 arguments"));
    return nullptr;
  }
  const std::string part = date_part_word(call.args[0]);
  const std::string unit = date_unit(part, true);
  if (unit.empty()) {
    call.report("DATETRUNC date part '" + part + "' has no DuckDB equivalent; kept as written");
    return nullptr;
  }
  std::string lower = unit;
  for (auto& c : lower) c = static_cast<char>(c - 'A' + 'a');
  return func("DATE_TRUNC", {string(lower), call.args[1]});
}

// DATEADD(part, amount, date).
NodeP read_dateadd(FunctionCall& call) {
  if (call.args.size() != 3) return nullptr;
  const std::string unit = date_unit(date_part_word(call.args[0]), false);
  if (unit.empty()) return nullptr;
  return date_add(call.args[2], call.args[1], unit_keyword(unit));
}

// DATEDIFF(part, start, end): both count the unit boundaries crossed.
NodeP read_datediff(FunctionCall& call) {
  if (call.args.size() != 3) return nullptr;
  const std::string unit = date_unit(date_part_word(call.args[0]), true);
  if (unit.empty()) return nullptr;
  return date_diff(call.args[2], call.args[1], unit_keyword(unit));
}

// LEN ignores trailing blanks.
NodeP read_len(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return length(func("RTRIM", {call.args[0]}));
}

// The strftime format of a CONVERT date style; empty when the style is not a date style.
std::string_view style_format(int style) {
  switch (style) {
    case 0:
    case 100:
      return "%b %d %Y %I:%M%p";
    case 1:
      return "%m/%d/%y";
    case 101:
      return "%m/%d/%Y";
    case 2:
      return "%y.%m.%d";
    case 102:
      return "%Y.%m.%d";
    case 3:
      return "%d/%m/%y";
    case 103:
      return "%d/%m/%Y";
    case 4:
      return "%d.%m.%y";
    case 104:
      return "%d.%m.%Y";
    case 5:
      return "%d-%m-%y";
    case 105:
      return "%d-%m-%Y";
    case 6:
      return "%d %b %y";
    case 106:
      return "%d %b %Y";
    case 7:
      return "%b %d, %y";
    case 107:
      return "%b %d, %Y";
    case 8:
    case 24:
    case 108:
      return "%H:%M:%S";
    case 10:
      return "%m-%d-%y";
    case 110:
      return "%m-%d-%Y";
    case 11:
      return "%y/%m/%d";
    case 111:
      return "%Y/%m/%d";
    case 12:
      return "%y%m%d";
    case 112:
      return "%Y%m%d";
    case 20:
    case 120:
      return "%Y-%m-%d %H:%M:%S";
    case 21:
    case 25:
    case 121:
      return "%Y-%m-%d %H:%M:%S.%g";
    case 23:
      return "%Y-%m-%d";
    case 126:
    case 127:
      return "%Y-%m-%dT%H:%M:%S.%g";
    default:
      return {};
  }
}

bool is_text_type(const DataType& t) { return t.name == "VARCHAR" || t.name == "CHAR" || t.name == "TEXT"; }
bool is_date_type(const DataType& t) { return t.name == "DATE" || t.name == "TIMESTAMP"; }

// CONVERT(type, value[, style]) / TRY_CONVERT: a cast; a date style writes dates as text with
// STRFTIME (cut to the text type's length, as T-SQL does) and reads text as dates with STRPTIME.
NodeP read_convert(FunctionCall& call) {
  const Cast* target = !call.args.empty() && call.args[0] ? call.args[0]->try_as<Cast>() : nullptr;
  if (!target || target->operand || call.args.size() < 2 || call.args.size() > 3) {
    call.report(arity_problem(call, "a type, a value and an optional style"));
    return nullptr;
  }
  const DataType& type = target->type;
  const bool try_cast = support::ascii::upper(call.name) == "TRY_CONVERT";
  const NodeP& value = call.args[1];
  auto plain = [&] {
    auto c = std::make_shared<Cast>();
    c->operand = value;
    c->type = type;
    c->try_cast = try_cast;
    return c;
  };
  if (call.args.size() == 2) return plain();
  const auto* style_number = call.args[2] ? call.args[2]->try_as<Number>() : nullptr;
  const int style = style_number && style_number->text.size() < 4 ? std::stoi(style_number->text) : -1;
  const std::string_view format = style >= 0 ? style_format(style) : std::string_view{};
  if (is_text_type(type) && !format.empty()) {
    NodeP text = func("STRFTIME", {cast(value, "TIMESTAMP"), string(format)});
    if (!type.args.empty() && type.args[0].find_first_not_of("0123456789") == std::string::npos) {
      text = func("LEFT", {text, number(type.args[0])});
    }
    return text;
  }
  if (is_date_type(type) && !format.empty()) {
    NodeP parsed = func(try_cast ? "TRY_STRPTIME" : "STRPTIME", {value, string(format)});
    return type.name == "DATE" ? cast(parsed, "DATE") : parsed;
  }
  if (!is_text_type(type) && !is_date_type(type)) return plain();  // numeric styles change nothing read
  call.report("CONVERT style " + (style_number ? style_number->text : std::string("?")) +
              " has no DuckDB equivalent; converted without it");
  return plain();
}

// True when the expression is text that T-SQL's + concatenates: a string literal, a concatenation,
// or a cast to a text type.
bool is_text(const NodeP& node) {
  if (!node) return false;
  if (node->is<String>()) return true;
  if (const auto* b = node->try_as<Binary>()) return b->op == BinOp::Concat;
  if (const auto* c = node->try_as<Cast>()) return is_text_type(c->type);
  if (const auto* p = node->try_as<Paren>()) return is_text(p->inner);
  return false;
}

// a + 'x' concatenates text in T-SQL; DuckDB's + only adds numbers.
NodeP rewrite_statement(const NodeP& statement, std::vector<std::string>&) {
  return transform(statement, [](const NodeP& node) -> NodeP {
    const auto* b = node->try_as<Binary>();
    if (!b || b->op != BinOp::Add || !(is_text(b->left) || is_text(b->right))) return node;
    return concat(b->left, b->right);
  });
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
    s.reserved = {Kw::TOP};
    s.top_clause = true;
    s.table_hints = true;
    s.procedural_blocks = true;
    s.select_into = true;
    s.convert_type_first = true;
    s.nulls_ascending = NullsOrder::First;
    s.rewrite = rewrite_statement;
    s.functions = {
        // LOG(x, base) takes its arguments the other way round.
        anonymous("LOG"),
        typed("COUNT_BIG", Kind::Count, 1, 1),
        custom("ISNULL", read_isnull),
        custom("GETDATE", read_now),
        custom("SYSDATETIME", read_now),
        custom("NEWID", read_newid),
        custom("EOMONTH", read_eomonth),
        custom("DATETRUNC", read_datetrunc),
        custom("DATEADD", read_dateadd),
        custom("DATEDIFF", read_datediff),
        custom("LEN", read_len),
        custom("CONVERT", read_convert),
        custom("TRY_CONVERT", read_convert),
    };
    s.read_types = {
        rename_type("NVARCHAR", "VARCHAR"),
        rename_type("NCHAR", "CHAR"),
        rename_type("NTEXT", "TEXT"),
        rename_type("DATETIME", "TIMESTAMP"),
        rename_type("DATETIME2", "TIMESTAMP"),
        rename_type("SMALLDATETIME", "TIMESTAMP"),
        rename_type("BIT", "BOOLEAN"),
        rename_type("MONEY", "DECIMAL"),
        rename_type("UNIQUEIDENTIFIER", "UUID"),
        rename_type("VARBINARY", "BLOB"),
        rename_type("IMAGE", "BLOB"),
        // T-SQL's TINYINT holds 0 to 255.
        rename_type("TINYINT", "UTINYINT"),
    };
    return s;
  }();
  return spec;
}

}  // namespace vz::sql::detail
