// T-SQL date and time functions read as DuckDB forms: DATEADD, DATEDIFF, DATETRUNC, EOMONTH, the
// *FROMPARTS constructors, and CONVERT / TRY_CONVERT with the date styles SQL Server documents.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/dialects/tsql_forms.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail::tsql {

namespace {

using support::ascii::iequals;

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

bool is_date_type(const DataType& t) {
  return t.name == "DATE" || t.name == "TIMESTAMP" || t.name == "TIME" ||
         t.name == "TIMESTAMP WITH TIME ZONE";
}

// True when the expression is known to be a date without a time of day.
bool is_date_only(const NodeP& node) {
  if (!node) return false;
  if (const auto* c = node->try_as<Cast>()) return c->type.name == "DATE";
  if (const auto* l = node->try_as<TypedLiteral>()) return l->type == "DATE";
  if (const auto* c = node->try_as<Current>()) return c->which == CurrentKind::Date;
  if (const auto* f = node->try_as<Func>())
    return iequals(f->name, "MAKE_DATE") || iequals(f->name, "LAST_DAY");
  if (const auto* p = node->try_as<Paren>()) return is_date_only(p->inner);
  return false;
}

// True when the expression is known to be a date or time value, not text.
bool is_date_value(const NodeP& node) {
  if (!node) return false;
  if (is_date_only(node) || node->is<Current>() || node->kind() == Kind::DateAdd) return true;
  if (const auto* c = node->try_as<Cast>()) return is_date_type(c->type);
  if (node->is<TypedLiteral>()) return true;
  if (const auto* f = node->try_as<Func>()) {
    static constexpr std::string_view kDates[] = {"MAKE_TIMESTAMP", "MAKE_TIMESTAMPTZ", "MAKE_TIME",
                                                  "DATE_TRUNC",     "STRPTIME",         "TRY_STRPTIME"};
    return std::any_of(std::begin(kDates), std::end(kDates),
                       [&](std::string_view n) { return iequals(f->name, n); });
  }
  if (const auto* p = node->try_as<Paren>()) return is_date_value(p->inner);
  return false;
}

bool is_zero(const NodeP& node) {
  const auto* n = literal_number(node);
  return n && n->text.find_first_not_of("0.") == std::string::npos;
}

bool expects(FunctionCall& call, std::size_t count) {
  if (call.args.size() == count) return true;
  call.report(arity_problem(call, std::to_string(count) + " arguments"));
  return false;
}

// Seconds with a fraction counted in units of 10^-precision: s + f / 10^precision. T-SQL takes the
// precision only as a literal; nullptr when it is none.
NodeP seconds_with_fraction(FunctionCall& call, const NodeP& seconds, const NodeP& fraction,
                            const NodeP& precision) {
  const auto* p = literal_number(precision);
  if (!p || p->text.size() != 1 || p->text[0] < '0' || p->text[0] > '7') {
    call.report(std::string(call.name) + " takes its precision as a number from 0 to 7");
    return nullptr;
  }
  if (is_zero(fraction)) return seconds;
  // A decimal divisor: T-SQL's reading of / would take two integers for a division without remainder.
  return add(seconds, div(fraction,
                          number("1" + std::string(static_cast<std::size_t>(p->text[0] - '0'), '0') + ".0")));
}

}  // namespace

// EOMONTH(date[, months]): the last day of the month, months later, as a date.
NodeP read_eomonth(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 2) {
    call.report(arity_problem(call, "1 or 2 arguments"));
    return nullptr;
  }
  NodeP date = is_date_only(call.args[0]) ? call.args[0] : cast(call.args[0], "DATE");
  if (call.args.size() == 2) date = date_add(date, call.args[1], unit_keyword("MONTH"));
  return func("LAST_DAY", {date});
}

// DATETRUNC(part, value): of the same type as the value, text read as a timestamp (datetime2).
NodeP read_datetrunc(FunctionCall& call) {
  if (!expects(call, 2)) return nullptr;
  const std::string part = date_part_word(call.args[0]);
  const std::string unit = date_unit(part, true);
  if (unit.empty()) {
    call.report("DATETRUNC date part '" + part + "' has no DuckDB equivalent; kept as written");
    return nullptr;
  }
  const NodeP& value = call.args[1];
  NodeP truncated = func(
      "DATE_TRUNC", {string(support::ascii::lower(unit)), is_text(value) ? cast(value, "TIMESTAMP") : value});
  return is_date_only(value) ? cast(truncated, "DATE") : truncated;
}

// A civil date from a count of days since 1970-01-01 (Howard Hinnant's days_from_civil, inverted).
std::string civil_date(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

// A date argument given as text, which SQL Server reads as a datetime, or as a whole number, which it
// reads as that many days after 1900-01-01 (DATEADD(day, DATEDIFF(day, 0, d), 0) strips the time).
NodeP as_datetime(const NodeP& value) {
  if (is_text(value)) return cast(value, "TIMESTAMP");
  const auto* n = value ? value->try_as<Number>() : nullptr;
  std::string_view digits = n ? std::string_view(n->text) : std::string_view();
  const bool negative = digits.starts_with("-");
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return value;
  const std::int64_t days = std::stoll(std::string(digits)) * (negative ? -1 : 1);
  auto literal = std::make_shared<TypedLiteral>();
  literal->type = "TIMESTAMP";
  literal->value = civil_date(days - 25567) + " 00:00:00";  // 1900-01-01 is day -25567 of the epoch
  return literal;
}

// DATEADD(part, amount, date).
NodeP read_dateadd(FunctionCall& call) {
  if (call.args.size() != 3) return nullptr;
  const std::string unit = date_unit(date_part_word(call.args[0]), false);
  if (unit.empty()) return nullptr;
  return date_add(as_datetime(call.args[2]), call.args[1], unit_keyword(unit));
}

// DATEDIFF(part, start, end): both count the unit boundaries crossed. DuckDB counts whole weeks, so weeks
// are counted between the days that start them: Sundays for `week` (whatever SET DATEFIRST says),
// Mondays for `iso_week`.
NodeP read_datediff(FunctionCall& call) {
  if (call.args.size() != 3) return nullptr;
  const std::string part = date_part_word(call.args[0]);
  const bool week = part == "WEEK" || part == "WK" || part == "WW";
  const std::string unit = week ? "WEEK" : date_unit(part, true);
  if (unit.empty()) return nullptr;
  NodeP later = as_datetime(call.args[2]);
  NodeP earlier = as_datetime(call.args[1]);
  if (unit != "WEEK") return date_diff(std::move(later), std::move(earlier), unit_keyword(unit));
  auto week_start = [week](NodeP date) {
    if (week) date = date_add(std::move(date), integer(1), unit_keyword("DAY"));
    return func("DATE_TRUNC", {string("week"), std::move(date)});
  };
  return func("DIVIDE",
              {date_diff(week_start(std::move(later)), week_start(std::move(earlier)), unit_keyword("DAY")),
               integer(7)});
}

// DATEPART(part, date): the part as a number; weekday counts from Sunday (1), as under SQL Server's
// default first day of the week, and week counts the weeks from Sunday to Saturday, January 1st's first.
NodeP date_part(FunctionCall& call, const std::string& part, const NodeP& date) {
  static constexpr std::pair<std::string_view, std::string_view> kParts[] = {
      {"YEAR", "YEAR"},     {"YY", "YEAR"},
      {"YYYY", "YEAR"},     {"QUARTER", "QUARTER"},
      {"QQ", "QUARTER"},    {"Q", "QUARTER"},
      {"MONTH", "MONTH"},   {"MM", "MONTH"},
      {"M", "MONTH"},       {"DAYOFYEAR", "DAYOFYEAR"},
      {"DY", "DAYOFYEAR"},  {"Y", "DAYOFYEAR"},
      {"DAY", "DAY"},       {"DD", "DAY"},
      {"D", "DAY"},         {"HOUR", "HOUR"},
      {"HH", "HOUR"},       {"MINUTE", "MINUTE"},
      {"MI", "MINUTE"},     {"N", "MINUTE"},
      {"SECOND", "SECOND"}, {"SS", "SECOND"},
      {"S", "SECOND"},      {"ISO_WEEK", "WEEK"},
      {"ISOWK", "WEEK"},    {"ISOWW", "WEEK"},
  };
  for (const auto& [name, function] : kParts)
    if (name == part) return func(function, {date});
  if (part == "WEEKDAY" || part == "DW" || part == "W") return add(func("DAYOFWEEK", {date}), integer(1));
  if (part == "MILLISECOND" || part == "MS") return mod(func("MILLISECOND", {date}), integer(1000));
  if (part == "MICROSECOND" || part == "MCS") return mod(func("MICROSECOND", {date}), integer(1000000));
  if (part == "WEEK" || part == "WK" || part == "WW") {
    // The Sunday-started weeks since the one that holds January 1st, plus one.
    auto week_start = [](NodeP d) {
      return func("DATE_TRUNC", {string("week"), date_add(std::move(d), integer(1), unit_keyword("DAY"))});
    };
    NodeP weeks =
        func("DIVIDE", {date_diff(week_start(date), week_start(func("DATE_TRUNC", {string("year"), date})),
                                  unit_keyword("DAY")),
                        integer(7)});
    return add(std::move(weeks), integer(1));
  }
  call.report(std::string(call.name) + " part '" + part + "' has no DuckDB equivalent; kept as written");
  return nullptr;
}

NodeP read_datepart(FunctionCall& call) {
  if (!expects(call, 2)) return nullptr;
  return date_part(call, date_part_word(call.args[0]), as_datetime(call.args[1]));
}

// DATENAME(part, date): month and weekday names, other parts as the text of their number.
NodeP read_datename(FunctionCall& call) {
  if (!expects(call, 2)) return nullptr;
  const std::string part = date_part_word(call.args[0]);
  NodeP date = as_datetime(call.args[1]);
  if (part == "MONTH" || part == "MM" || part == "M") return func("STRFTIME", {date, string("%B")});
  if (part == "WEEKDAY" || part == "DW" || part == "W") return func("STRFTIME", {date, string("%A")});
  NodeP number = date_part(call, part, date);
  return number ? cast(number, "VARCHAR") : nullptr;
}

// GETUTCDATE() and SYSUTCDATETIME(): the current time in UTC.
NodeP read_utc_now(FunctionCall& call) {
  if (!call.args.empty()) return nullptr;
  return func("TIMEZONE", {string("UTC"), current_timestamp()});
}

// ISDATE(text): 1 when the text reads as a date or time, 0 otherwise (as a cast reads it: SQL Server
// reads more spellings under its language settings).
NodeP read_isdate(FunctionCall& call) {
  if (!expects(call, 1)) return nullptr;
  return reads_as(call.args[0], "TIMESTAMP");
}

// DATEFROMPARTS(year, month, day).
NodeP read_datefromparts(FunctionCall& call) {
  if (!expects(call, 3)) return nullptr;
  return func("MAKE_DATE", call.args);
}

// DATETIMEFROMPARTS(year, month, day, hour, minute, seconds, milliseconds): a datetime keeps time in
// steps of 1/300 second, to which SQL Server rounds the milliseconds.
NodeP read_datetimefromparts(FunctionCall& call) {
  if (!expects(call, 7)) return nullptr;
  std::vector<NodeP> args(call.args.begin(), call.args.begin() + 6);
  const NodeP& ms = call.args[6];
  if (!is_zero(ms)) args[5] = add(args[5], div(round(mul(ms, number("0.3"))), number("300.0")));
  return func("MAKE_TIMESTAMP", std::move(args));
}

// DATETIME2FROMPARTS(year, month, day, hour, minute, seconds, fractions, precision).
NodeP read_datetime2fromparts(FunctionCall& call) {
  if (!expects(call, 8)) return nullptr;
  NodeP seconds = seconds_with_fraction(call, call.args[5], call.args[6], call.args[7]);
  if (!seconds) return nullptr;
  std::vector<NodeP> args(call.args.begin(), call.args.begin() + 5);
  args.push_back(std::move(seconds));
  return func("MAKE_TIMESTAMP", std::move(args));
}

// SMALLDATETIMEFROMPARTS(year, month, day, hour, minute).
NodeP read_smalldatetimefromparts(FunctionCall& call) {
  if (!expects(call, 5)) return nullptr;
  std::vector<NodeP> args = call.args;
  args.push_back(integer(0));
  return func("MAKE_TIMESTAMP", std::move(args));
}

// TIMEFROMPARTS(hour, minute, seconds, fractions, precision).
NodeP read_timefromparts(FunctionCall& call) {
  if (!expects(call, 5)) return nullptr;
  NodeP seconds = seconds_with_fraction(call, call.args[2], call.args[3], call.args[4]);
  if (!seconds) return nullptr;
  return func("MAKE_TIME", {call.args[0], call.args[1], std::move(seconds)});
}

// DATETIMEOFFSETFROMPARTS(year, month, day, hour, minute, seconds, fractions, hour_offset,
// minute_offset, precision): the instant that the local time at that offset from UTC names.
NodeP read_datetimeoffsetfromparts(FunctionCall& call) {
  if (!expects(call, 10)) return nullptr;
  NodeP seconds = seconds_with_fraction(call, call.args[5], call.args[6], call.args[9]);
  if (!seconds) return nullptr;
  std::vector<NodeP> args(call.args.begin(), call.args.begin() + 5);
  args.push_back(std::move(seconds));
  args.push_back(string("UTC"));
  NodeP local = func("MAKE_TIMESTAMPTZ", std::move(args));
  const NodeP& hours = call.args[7];
  const NodeP& minutes = call.args[8];
  if (is_zero(hours) && is_zero(minutes)) return local;
  NodeP offset = is_zero(minutes) ? mul(hours, integer(60)) : add(mul(hours, integer(60)), minutes);
  return sub(local, interval(std::move(offset), "MINUTE"));
}

namespace {

// A date style of CONVERT, as SQL Server documents it for datetime values. `write` is a strftime format
// in which %e and %l stand for the day and the 12-hour hour padded with a blank ("Jan  1 2020  3:00PM"),
// which DuckDB's STRFTIME does not write; text in the style is read with the same format (%e as %d,
// %l as %I, the milliseconds %g as any fraction %f), or by a cast when it is ISO 8601.
struct DateStyle {
  int numbers[3];
  std::string_view write;
  bool iso = false;                  // read by a cast
  bool two_digit_year = false;       // read with SQL Server's cutoff: 50 to 99 are 19xx
  bool fraction_if_nonzero = false;  // ".mmm" written only when the milliseconds are not 0 (126, 127)
};

constexpr DateStyle kStyles[] = {
    {{0, 100, -1}, "%b %e %Y %l:%M%p"},
    {{1, -1, -1}, "%m/%d/%y", false, true},
    {{101, -1, -1}, "%m/%d/%Y"},
    {{2, -1, -1}, "%y.%m.%d", false, true},
    {{102, -1, -1}, "%Y.%m.%d"},
    {{3, -1, -1}, "%d/%m/%y", false, true},
    {{103, -1, -1}, "%d/%m/%Y"},
    {{4, -1, -1}, "%d.%m.%y", false, true},
    {{104, -1, -1}, "%d.%m.%Y"},
    {{5, -1, -1}, "%d-%m-%y", false, true},
    {{105, -1, -1}, "%d-%m-%Y"},
    {{6, -1, -1}, "%d %b %y", false, true},
    {{106, -1, -1}, "%d %b %Y"},
    {{7, -1, -1}, "%b %d, %y", false, true},
    {{107, -1, -1}, "%b %d, %Y"},
    {{8, 24, 108}, "%H:%M:%S"},
    {{9, 109, -1}, "%b %e %Y %l:%M:%S:%g%p"},
    {{10, -1, -1}, "%m-%d-%y", false, true},
    {{110, -1, -1}, "%m-%d-%Y"},
    {{11, -1, -1}, "%y/%m/%d", false, true},
    {{111, -1, -1}, "%Y/%m/%d"},
    {{12, -1, -1}, "%y%m%d", false, true},
    {{112, -1, -1}, "%Y%m%d"},
    {{13, 113, -1}, "%d %b %Y %H:%M:%S:%g"},
    {{14, 114, -1}, "%H:%M:%S:%g"},
    {{20, 120, -1}, "%Y-%m-%d %H:%M:%S", true},
    {{21, 25, 121}, "%Y-%m-%d %H:%M:%S.%g", true},
    {{22, -1, -1}, "%m/%d/%y %l:%M:%S %p", false, true},
    {{23, -1, -1}, "%Y-%m-%d", true},
    {{126, 127, -1}, "%Y-%m-%dT%H:%M:%S", true, false, true},
};

const DateStyle* date_style(int number) {
  if (number < 0) return nullptr;
  for (const auto& style : kStyles) {
    if (std::find(std::begin(style.numbers), std::end(style.numbers), number) != std::end(style.numbers))
      return &style;
  }
  return nullptr;
}

// A value written in a style's format: STRFTIME, with the blank-padded fields as LPAD of the unpadded
// ones.
NodeP write_in_style(const NodeP& value, const DateStyle& style) {
  NodeP text;
  auto append = [&text](NodeP piece) {
    text = text ? concat(std::move(text), std::move(piece)) : std::move(piece);
  };
  std::string plain;
  auto flush = [&] {
    if (!plain.empty()) append(func("STRFTIME", {value, string(plain)}));
    plain.clear();
  };
  for (std::size_t i = 0; i < style.write.size(); ++i) {
    const char field = i + 1 < style.write.size() && style.write[i] == '%' ? style.write[i + 1] : '\0';
    if (field == 'e' || field == 'l') {
      flush();
      append(func("LPAD", {func("STRFTIME", {value, string(field == 'e' ? "%-d" : "%-I")}), integer(2),
                           string(" ")}));
      ++i;
    } else {
      plain += style.write[i];
      if (field) plain += style.write[++i];
    }
  }
  flush();
  if (style.fraction_if_nonzero) {
    append(case_when({{eq(func("STRFTIME", {value, string("%g")}), string("000")), string("")}},
                     func("STRFTIME", {value, string(".%g")})));
  }
  return text;
}

// The strptime format that reads text written in a style.
std::string read_format(const DateStyle& style) {
  std::string format;
  for (std::size_t i = 0; i < style.write.size(); ++i) {
    format += style.write[i];
    if (style.write[i] != '%' || i + 1 >= style.write.size()) continue;
    const char field = style.write[++i];
    format += field == 'e' ? 'd' : field == 'l' ? 'I' : field == 'g' ? 'f' : field;
  }
  return format;
}

NodeP converted(NodeP value, const DataType& type, bool try_cast) {
  auto c = std::make_shared<Cast>();
  c->operand = std::move(value);
  c->type = type;
  c->try_cast = try_cast;
  return c;
}

// Text in a style read as a value of the date type `type`.
NodeP read_in_style(const NodeP& value, const DateStyle& style, const DataType& type, bool try_cast) {
  if (style.iso) {
    // ISO 8601 text, with or without its time or fraction, as a cast reads it; a date through a
    // timestamp, since the text may hold a time of day.
    if (type.name != "DATE") return converted(value, type, try_cast);
    return cast(converted(value, DataType{"TIMESTAMP", {}}, try_cast), "DATE");
  }
  NodeP parsed = func(try_cast ? "TRY_STRPTIME" : "STRPTIME", {value, string(read_format(style))});
  if (style.two_digit_year) {
    // STRPTIME reads 00 to 68 as 20xx; SQL Server reads 00 to 49 so, and 50 to 99 as 19xx.
    parsed = case_when(
        {{gte(func("YEAR", {parsed}), integer(2050)), sub(parsed, interval(integer(100), "YEAR"))}}, parsed);
  }
  return type.name == "TIMESTAMP" ? parsed : cast(parsed, type.name);
}

}  // namespace

namespace {

// A number written as text in a style: SQL Server's money styles (0: two decimals, 1: two decimals and
// thousands separators, 2 and 126: four decimals); the other number types take no style but float's,
// which is not carried over.
NodeP number_in_style(FunctionCall& call, const NodeP& value, const DataType& type, bool try_cast,
                      int style) {
  const auto* c = value->try_as<Cast>();
  const bool money = c && c->type.name == "DECIMAL" && c->type.args.size() == 2 && c->type.args[1] == "4" &&
                     (c->type.args[0] == "19" || c->type.args[0] == "10");
  const bool floating = c && (c->type.name == "DOUBLE" || c->type.name == "REAL" || c->type.name == "FLOAT");
  NodeP text;
  if (money && (style == 0 || style == 2 || style == 126)) {
    text = func("PRINTF", {string(style == 0 ? "%.2f" : "%.4f"), value});
  } else if (money && style == 1) {
    text = func("FORMAT", {string("{:,.2f}"), value});
  } else {
    if (floating && style != 0)
      call.report("CONVERT style " + std::to_string(style) +
                  " of a float has no DuckDB equivalent; converted without it");
    return converted(value, type, try_cast);
  }
  if (!type.args.empty() && type.args[0].find_first_not_of("0123456789") == std::string::npos)
    text = func("LEFT", {text, number(type.args[0])});
  return text;
}

}  // namespace

// CONVERT(type, value[, style]) / TRY_CONVERT: a cast. A date style writes dates as text in its format
// (cut to the text type's length, as T-SQL does) and reads text in it as dates, a money style writes a
// number; a style that does not apply to the conversion (a date converted to a date, a number to a
// number) changes nothing.
NodeP read_convert(FunctionCall& call) {
  const Cast* target = !call.args.empty() && call.args[0] ? call.args[0]->try_as<Cast>() : nullptr;
  if (!target || target->operand || call.args.size() < 2 || call.args.size() > 3) {
    call.report(arity_problem(call, "a type, a value and an optional style"));
    return nullptr;
  }
  const DataType& type = target->type;
  const bool try_cast = iequals(call.name, "TRY_CONVERT");
  const NodeP& value = call.args[1];
  const bool to_text = is_text_type(type);
  const bool to_date = is_date_type(type);
  if (call.args.size() == 2 || !(to_text || to_date) || (to_text && is_text(value)) ||
      (to_date && is_date_value(value))) {
    return converted(value, type, try_cast);
  }
  const auto* written = literal_number(call.args[2]);
  const bool plain_number = written && written->text.size() < 4 &&
                            written->text.find_first_not_of("0123456789") == std::string::npos;
  const int style_number = plain_number ? std::stoi(written->text) : -1;
  if (to_text && sort_of(value, nullptr) == Sort::Number && style_number >= 0)
    return number_in_style(call, value, type, try_cast, style_number);
  const DateStyle* style = date_style(style_number);
  if (!style) {
    call.report("CONVERT style " + (written ? written->text : std::string("?")) +
                (style_number == 130 || style_number == 131 ? " (the Hijri calendar)" : "") +
                " has no DuckDB equivalent; converted without it");
    return converted(value, type, try_cast);
  }
  if (to_date) return read_in_style(value, *style, type, try_cast);
  NodeP text = write_in_style(cast(value, "TIMESTAMP"), *style);
  if (!type.args.empty() && type.args[0].find_first_not_of("0123456789") == std::string::npos) {
    text = func("LEFT", {text, number(type.args[0])});
  }
  return text;
}

}  // namespace vz::sql::detail::tsql
