// Oracle functions that DuckDB spells differently or lacks: TRUNC of a date, TO_CHAR, TO_NUMBER,
// TO_TIMESTAMP, INSTR with a start and an occurrence, MONTHS_BETWEEN and LISTAGG.
#include <algorithm>
#include <string>

#include "sql/builders.hpp"
#include "sql/column_types.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/dialects/oracle_forms.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail::oracle {

namespace {

// The DATE_TRUNC unit of an Oracle TRUNC format; empty when DuckDB has none (weeks that start on the
// weekday of January 1st or of the month's first day, ISO years, the locale's first day of the week).
std::string trunc_unit(std::string_view format) {
  static constexpr std::pair<std::string_view, std::string_view> kUnits[] = {
      {"SYYYY", "year"}, {"YYYY", "year"}, {"YEAR", "year"}, {"SYEAR", "year"},  {"YYY", "year"},
      {"YY", "year"},    {"Y", "year"},    {"Q", "quarter"}, {"MONTH", "month"}, {"MON", "month"},
      {"MM", "month"},   {"RM", "month"},  {"IW", "week"},   {"DDD", "day"},     {"DD", "day"},
      {"J", "day"},      {"HH", "hour"},   {"HH12", "hour"}, {"HH24", "hour"},   {"MI", "minute"},
  };
  const std::string key = support::ascii::upper(format);
  for (const auto& [name, unit] : kUnits) {
    if (name == key) return std::string(unit);
  }
  return {};
}

// A numeric TO_CHAR format ('999.99', 'FM9,990.00'): its count of decimals and whether it groups
// thousands; nullopt when the format holds anything else.
struct NumberFormat {
  int decimals = 0;
  bool grouping = false;
  bool fill = true;  // without FM, Oracle pads to the format's width (one more place for the sign)
  std::size_t width = 0;
};

std::optional<NumberFormat> number_format(std::string_view format) {
  std::string f = support::ascii::upper(format);
  NumberFormat out;
  if (f.rfind("FM", 0) == 0) {
    out.fill = false;
    f.erase(0, 2);
  }
  if (f.find_first_of("90") == std::string::npos) return std::nullopt;
  bool after_point = false;
  for (char c : f) {
    if (c == '9' || c == '0') {
      if (after_point) ++out.decimals;
    } else if (c == '.' || c == 'D') {
      if (after_point) return std::nullopt;
      after_point = true;
    } else if (c == ',' || c == 'G') {
      out.grouping = true;
    } else {
      return std::nullopt;
    }
  }
  out.width = f.size() + 1;
  return out;
}

// True when a date format names months or days in capitals (MON, MONTH, DAY, DY outside quoted
// text): Oracle then writes the names in capitals, where strftime writes "Feb" and "Monday".
bool capital_names(std::string_view format) {
  bool quoted = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '"') quoted = !quoted;
    if (quoted) continue;
    const std::string_view rest = format.substr(i);
    if (rest.starts_with("MON") || rest.starts_with("DAY") || rest.starts_with("DY")) return true;
  }
  return false;
}

}  // namespace

bool is_date_like(const NodeP& node, const ColumnTypes* types) {
  if (!node) return false;
  switch (node->kind()) {
    case Kind::Column: {
      const DataType* type = types ? types->of(*node) : nullptr;
      return type && (type->name == "DATE" || type->name.starts_with("TIMESTAMP"));
    }
    case Kind::Current:
    case Kind::ToDate:
    case Kind::DateAdd:
      return true;
    case Kind::TypedLiteral:
      return node->as<TypedLiteral>().type != "TIME";
    case Kind::Cast: {
      const auto& name = node->as<Cast>().type.name;
      return name == "DATE" || name.rfind("TIMESTAMP", 0) == 0;
    }
    case Kind::Paren:
      return is_date_like(node->as<Paren>().inner, types);
    case Kind::Case: {
      const auto& c = node->as<Case>();
      if (c.else_value && is_date_like(c.else_value, types)) return true;
      for (std::size_t i = 1; i < c.branches.size(); i += 2) {
        if (is_date_like(c.branches[i], types)) return true;
      }
      return false;
    }
    case Kind::Binary: {
      // date + n + m: down the left spine in a loop (chains can be long).
      const Binary* b = &node->as<Binary>();
      while (b->op == BinOp::Add || b->op == BinOp::Sub) {
        const auto* left = b->left ? b->left->try_as<Binary>() : nullptr;
        if (!left) return is_date_like(b->left, types);
        b = left;
      }
      return false;
    }
    case Kind::Func: {
      static constexpr std::string_view kDateFunctions[] = {
          "TO_DATE",           "TO_TIMESTAMP",   "LAST_DAY", "NEXT_DAY",     "ADD_MONTHS",
          "STRPTIME",          "DATE_TRUNC",     "SYSDATE",  "SYSTIMESTAMP", "CURRENT_DATE",
          "CURRENT_TIMESTAMP", "LOCALTIMESTAMP", "NEW_TIME", "FROM_TZ",      "CAST_TO_DATE"};
      const std::string name = support::ascii::upper(node->as<Func>().name);
      return std::find(std::begin(kDateFunctions), std::end(kDateFunctions), name) !=
             std::end(kDateFunctions);
    }
    default:
      return false;
  }
}

// TRUNC(date[, format]) truncates a date; TRUNC(number[, digits]) stays DuckDB's numeric TRUNC. A date
// is recognised by its form (see is_date_like) or by a text format.
NodeP read_trunc(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 2) {
    call.report(arity_problem(call, "1 or 2 arguments"));
    return nullptr;
  }
  const NodeP& value = call.args[0];
  const String* format = call.args.size() == 2 ? literal_text(call.args[1]) : nullptr;
  if (call.args.size() == 2 && !format) return nullptr;
  if (!format && !is_date_like(value)) return nullptr;
  std::string unit = format ? trunc_unit(format->value) : "day";
  if (unit.empty()) {
    call.report("TRUNC format '" + format->value + "' has no DuckDB equivalent; kept as written");
    return nullptr;
  }
  return func("DATE_TRUNC", {string(unit), value});
}

// The text a date format element that STRFTIME has no code for writes of `value`: the quarter (Q), the
// ISO week (IW), the week counted from January 1st (WW) or from the month's first day (W), and the day
// of the week counted from Sunday (D, as the American territory counts it). Null for any other element.
NodeP computed_element(std::string_view element, const NodeP& value) {
  const auto text = [](NodeP number) { return cast(std::move(number), "VARCHAR"); };
  const auto two_digits = [&](NodeP number) {
    return func("LPAD", {text(std::move(number)), integer(2), string("0")});
  };
  const auto week_of = [](NodeP day) {
    return add(func("DIVIDE", {sub(std::move(day), integer(1)), integer(7)}), integer(1));
  };
  if (element == "Q") return text(func("QUARTER", {value}));
  if (element == "IW") return two_digits(func("WEEK", {value}));
  if (element == "WW") return two_digits(week_of(func("DAYOFYEAR", {value})));
  if (element == "W") return text(week_of(func("DAY", {value})));
  if (element == "D") return text(add(func("DAYOFWEEK", {value}), integer(1)));
  return nullptr;
}

// The element at the start of `rest` as a format's reader takes it: `computed` when STRFTIME has no code
// for it; its length, 1 for a character of no element that holds a D (the day elements DD, DDD, DY,
// DAY, DL and DS, the era AD and the zone's TZD are not D).
std::size_t element_length(std::string_view rest, bool& computed) {
  const auto starts = [&](std::string_view element) {
    return rest.size() >= element.size() && support::ascii::iequals(rest.substr(0, element.size()), element);
  };
  computed = false;
  for (std::string_view other : {"DDD", "DAY", "DD", "DY", "DL", "DS", "A.D.", "AD", "TZD"})
    if (starts(other)) return other.size();
  computed = true;
  if (starts("IW") || starts("WW")) return 2;
  if (starts("Q") || starts("W") || starts("D")) return 1;
  computed = false;
  return 1;
}

// TO_CHAR(date, format) with elements STRFTIME has no code for: the text of the format's other parts
// joined with the values of those elements; null when the format has none.
NodeP date_text_with_computed_elements(const NodeP& value, std::string_view format) {
  std::vector<NodeP> parts;
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    if (end > start)
      parts.push_back(
          func("STRFTIME", {value, string(oracle_format_to_strftime(format.substr(start, end - start)))}));
  };
  bool any = false;
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] == '"') {
      const std::size_t close = format.find('"', i + 1);
      i = close == std::string_view::npos ? format.size() : close + 1;
      continue;
    }
    bool computed = false;
    const std::size_t length = element_length(format.substr(i), computed);
    if (computed) {
      flush(i);
      parts.push_back(computed_element(support::ascii::upper(format.substr(i, length)), value));
      any = true;
      start = i + length;
    }
    i += length;
  }
  if (!any) return nullptr;
  flush(format.size());
  NodeP joined = parts.size() == 1 ? parts.front() : func("CONCAT", parts);
  // CONCAT writes no NULL; the date's NULL stays NULL.
  return case_when({{is_null(value), null()}}, std::move(joined));
}

// TO_CHAR(date, format) -> STRFTIME with the format translated; TO_CHAR(number, '990.99') -> a printf
// format with as many decimals; TO_CHAR(x) -> CAST(x AS VARCHAR).
NodeP read_to_char(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 3) {
    call.report(arity_problem(call, "1 to 3 arguments"));
    return nullptr;
  }
  const NodeP& value = call.args[0];
  if (call.args.size() == 1) return cast(value, "VARCHAR");
  if (call.args.size() == 3) call.report("TO_CHAR's NLS parameter is dropped");
  const String* format = literal_text(call.args[1]);
  if (!format) {
    call.report("TO_CHAR with a format that is not a literal is kept as written");
    return nullptr;
  }
  if (auto number = is_date_like(value) ? std::nullopt : number_format(format->value)) {
    const std::string spec = std::to_string(number->decimals);
    // Through a double: DuckDB formats no integer with %f.
    NodeP text = number->grouping ? func("FORMAT", {string("{:,." + spec + "f}"), cast(value, "DOUBLE")})
                                  : func("PRINTF", {string("%." + spec + "f"), cast(value, "DOUBLE")});
    if (!number->fill) return text;
    return func("LPAD", {text, integer(static_cast<std::int64_t>(number->width)), string(" ")});
  }
  NodeP text = date_text_with_computed_elements(value, format->value);
  if (!text) text = func("STRFTIME", {value, string(oracle_format_to_strftime(format->value))});
  return capital_names(format->value) ? upper(text) : text;
}

// TO_NUMBER(text[, format]): a cast to Oracle's NUMBER (a float when no precision is given); the
// format's group separators and currency sign are taken out of the text first.
NodeP read_to_number(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 3) {
    call.report(arity_problem(call, "1 to 3 arguments"));
    return nullptr;
  }
  NodeP value = call.args[0];
  if (call.args.size() >= 2) {
    const String* format = literal_text(call.args[1]);
    if (!format) {
      call.report("TO_NUMBER's format is not a literal; the text is cast as it is");
    } else {
      if (format->value.find_first_of(",G") != std::string::npos) {
        value = func("REPLACE", {value, string(","), string("")});
      }
      if (format->value.find('$') != std::string::npos) {
        value = func("REPLACE", {value, string("$"), string("")});
      }
    }
  }
  return cast(value, "NUMBER");
}

// TO_TIMESTAMP(text[, format]): the typed TO_DATE, or a cast.
NodeP read_to_timestamp(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 3) {
    call.report(arity_problem(call, "1 to 3 arguments"));
    return nullptr;
  }
  if (call.args.size() == 1) return cast(call.args[0], "TIMESTAMP");
  if (!literal_text(call.args[1])) {
    call.report("TO_TIMESTAMP with a format that is not a literal is kept as written");
    return nullptr;
  }
  if (call.args.size() == 3) call.report("TO_TIMESTAMP's NLS parameter is dropped");
  return lenient_to_date(call.args[0], call.args[1]);
}

NodeP lenient_to_date(const NodeP& text, const NodeP& format) {
  const String* f = literal_text(format);
  if (!f) return sql::call(Kind::ToDate, {text, format});
  if (const String* written = literal_text(text)) {
    // Literal text is read by the format cut where the text ends: the shortest start of the format
    // that gives the cut strftime format.
    const auto formats = strftime_prefixes(oracle_format_to_strftime(f->value));
    const std::size_t fields = date_fields(written->value);
    const auto cut = std::find_if(formats.begin(), formats.end(),
                                  [&](const std::string& c) { return date_fields(c) == fields; });
    std::string oracle_format = f->value;
    for (std::size_t length = 1; cut != formats.begin() && cut != formats.end() && length <= f->value.size();
         ++length) {
      if (oracle_format_to_strftime(f->value.substr(0, length)) != *cut) continue;
      oracle_format = f->value.substr(0, length);
      break;
    }
    return sql::call(Kind::ToDate, {text, string(oracle_format)});
  }
  // Other text may hold other punctuation than the format and end before its time of day: the writers
  // read it so.
  if (!spaced_oracle_format(f->value) && strftime_prefixes(oracle_format_to_strftime(f->value)).size() == 1)
    return sql::call(Kind::ToDate, {text, format});
  return sql::call(Kind::ToDate, {text, format, boolean(true)});
}

// INSTR(text, part[, start[, occurrence]]): the position of the occurrence-th `part` at or after
// `start`, 0 when there is none. DuckDB's INSTR takes two arguments; a start searches the rest of the
// text, an occurrence counts the pieces the text splits into. A negative start (searching backwards)
// has no equivalent.
NodeP read_instr(FunctionCall& call) {
  if (call.args.size() < 2 || call.args.size() > 4) {
    call.report(arity_problem(call, "2 to 4 arguments"));
    return nullptr;
  }
  if (call.args.size() == 2) return nullptr;
  const NodeP& text = call.args[0];
  const NodeP& part = call.args[1];
  const NodeP& start = call.args[2];
  const auto* negative = start ? start->try_as<Unary>() : nullptr;
  const auto* back = negative && negative->op == UnOp::Neg ? negative->operand->try_as<Number>() : nullptr;
  const bool last =
      (back && back->text == "1") || (start && start->is<Number>() && start->as<Number>().text == "-1");
  const auto* nth_back = call.args.size() == 4 ? call.args[3]->try_as<Number>() : nullptr;
  if (last && (call.args.size() == 3 || (nth_back && nth_back->text == "1"))) {
    // The last occurrence: the first one in the reversed text, counted from the end.
    NodeP found = func("INSTR", {func("REVERSE", {text}), func("REVERSE", {part})});
    return case_when({{eq(found, integer(0)), integer(0)}},
                     add(sub(sub(length(text), length(part)), found), integer(2)));
  }
  if (start && (start->is<Unary>() || (start->is<Number>() && start->as<Number>().text.starts_with("-")))) {
    call.report("INSTR with a negative start (a backward search) has no DuckDB equivalent; kept as written");
    return nullptr;
  }
  NodeP rest = func("SUBSTR", {text, start});
  const NodeP occurrence = call.args.size() == 4 ? call.args[3] : nullptr;
  const auto* nth = occurrence ? occurrence->try_as<Number>() : nullptr;
  if (!occurrence || (nth && nth->text == "1")) {
    NodeP found = func("INSTR", {rest, part});
    return case_when({{eq(found, integer(0)), integer(0)}}, sub(add(found, start), integer(1)));
  }
  NodeP pieces = func("STRING_SPLIT", {rest, part});
  NodeP before = func("ARRAY_TO_STRING", {func("LIST_SLICE", {pieces, integer(1), occurrence}), part});
  return case_when({{or_(is_null(text), is_null(part)), null()},
                    {gt(func("LEN", {pieces}), occurrence), add(func("LENGTH", {before}), start)}},
                   integer(0));
}

// SUBSTR(text, start[, length]): Oracle reads a start of 0 as 1, DuckDB as the place before the first
// character (one character fewer).
NodeP read_substr(FunctionCall& call) {
  if (call.args.size() < 2 || call.args.size() > 3) {
    call.report(arity_problem(call, "2 or 3 arguments"));
    return nullptr;
  }
  const NodeP& start = call.args[1];
  const auto* n = start ? start->try_as<Number>() : nullptr;
  if (n && n->text != "0") return nullptr;
  std::vector<NodeP> args = call.args;
  args[1] = n ? integer(1) : case_when({{eq(start, integer(0)), integer(1)}}, start);
  return func("SUBSTR", std::move(args));
}

// MONTHS_BETWEEN(d1, d2): whole months when both days of the month are equal or both are month ends,
// else the day and time difference counted in 31-day months, as Oracle computes it.
NodeP read_months_between(FunctionCall& call) {
  if (call.args.size() != 2) {
    call.report(arity_problem(call, "2 arguments"));
    return nullptr;
  }
  const NodeP& a = call.args[0];
  const NodeP& b = call.args[1];
  auto part = [](std::string_view name, const NodeP& d) { return func(name, {d}); };
  auto seconds_of_day = [](const NodeP& d) {
    return sub(func("EPOCH", {d}), func("EPOCH", {cast(d, "DATE")}));
  };
  auto month_end = [](const NodeP& d) { return eq(func("LAST_DAY", {d}), cast(d, "DATE")); };
  NodeP months =
      add(mul(sub(part("YEAR", a), part("YEAR", b)), integer(12)), sub(part("MONTH", a), part("MONTH", b)));
  NodeP days = add(sub(part("DAY", a), part("DAY", b)),
                   div(sub(seconds_of_day(a), seconds_of_day(b)), integer(86400)));
  NodeP fraction =
      case_when({{or_(eq(part("DAY", a), part("DAY", b)), and_(month_end(a), month_end(b))), integer(0)}},
                div(days, integer(31)));
  return add(months, fraction);
}

// LISTAGG(x[, separator]): Oracle's separator defaults to none, DuckDB's to a comma, so it is always
// written out.
NodeP read_listagg(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 2) {
    call.report(arity_problem(call, "1 or 2 arguments"));
    return nullptr;
  }
  auto f = std::make_shared<Func>();
  f->name = "LISTAGG";
  f->args = {call.args[0], call.args.size() == 2 ? call.args[1] : string("")};
  f->distinct = call.distinct;
  return f;
}

// LNNVL(condition): true when the condition is false or unknown.
NodeP read_lnnvl(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  auto test = std::make_shared<IsNull>();
  test->operand = call.args[0];
  test->negated = true;
  test->value = IsValue::True;
  return test;
}

// NANVL(x, y): y where x is not a number (NaN).
NodeP read_nanvl(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  return case_when({{func("ISNAN", {call.args[0]}), call.args[1]}}, call.args[0]);
}

// REMAINDER(a, b): a - b * n, n the integer nearest a / b (the even one when two are as near).
NodeP read_remainder(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  const NodeP& a = call.args[0];
  const NodeP& b = call.args[1];
  return sub(a, mul(b, func("ROUND_EVEN", {div(a, b), integer(0)})));
}

// BITAND(a, b): the bitwise and.
NodeP read_bitand(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  return binary(BinOp::BitAnd, call.args[0], call.args[1]);
}

// WIDTH_BUCKET(x, low, high, n): which of n equal buckets from low to high holds x; 0 below, n + 1 above.
NodeP read_width_bucket(FunctionCall& call) {
  if (call.args.size() != 4) return nullptr;
  const NodeP& x = call.args[0];
  const NodeP& low = call.args[1];
  const NodeP& high = call.args[2];
  const NodeP& n = call.args[3];
  NodeP inside = add(cast(floor(div(mul(sub(x, low), n), sub(high, low))), "BIGINT"), integer(1));
  return case_when({{lt(x, low), integer(0)}, {gte(x, high), add(n, integer(1))}}, std::move(inside));
}

// NEXT_DAY(date, 'weekday'): the first such weekday after the date, its time of day kept.
NodeP read_next_day(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  const String* day = literal_text(call.args[1]);
  static constexpr std::string_view kDays[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
  const std::string name = day ? support::ascii::upper(day->value) : std::string();
  for (std::size_t k = 0; k < 7; ++k) {
    if (name.size() < 3 || !name.starts_with(kDays[k])) continue;
    const NodeP& date = call.args[0];
    // ISO weekdays run from Monday (1) to Sunday (7): 1 to 7 days later.
    NodeP days =
        add(mod(add(sub(integer(static_cast<std::int64_t>(k) + 1), func("ISODOW", {date})), integer(6)),
                integer(7)),
            integer(1));
    return date_add(date, std::move(days), unit_keyword("DAY"));
  }
  call.report("NEXT_DAY of a weekday that is not an English name is kept as written");
  return nullptr;
}

// ROUND(date[, format]): the date rounded to the day (at noon), hour, minute, month (from the 16th) or
// year (from July); ROUND(number[, digits]) stays the numeric ROUND.
NodeP read_round(FunctionCall& call) {
  if (call.args.empty() || call.args.size() > 2) return nullptr;
  const NodeP& value = call.args[0];
  const String* format = call.args.size() == 2 ? literal_text(call.args[1]) : nullptr;
  if ((call.args.size() == 2 && !format) || (!format && !is_date_like(value))) {
    return sql::call(Kind::Round, call.args);
  }
  const std::string unit = format ? trunc_unit(format->value) : "day";
  auto shifted = [&](std::string_view part, std::int64_t amount, std::string_view by) {
    return func("DATE_TRUNC", {string(part), date_add(value, integer(amount), unit_keyword(by))});
  };
  auto from = [&](std::string_view part, std::string_view field, std::int64_t first, std::string_view step) {
    NodeP truncated = func("DATE_TRUNC", {string(part), value});
    return case_when(
        {{gte(func(field, {value}), integer(first)), date_add(truncated, integer(1), unit_keyword(step))}},
        truncated);
  };
  if (unit == "day") return shifted("day", 12, "HOUR");
  if (unit == "hour") return shifted("hour", 30, "MINUTE");
  if (unit == "minute") return shifted("minute", 30, "SECOND");
  if (unit == "month") return from("month", "DAY", 16, "MONTH");
  if (unit == "year") return from("year", "MONTH", 7, "YEAR");
  call.report("ROUND format '" + format->value + "' has no DuckDB equivalent; kept as written");
  return nullptr;
}

// NUMTODSINTERVAL(n, 'unit') and NUMTOYMINTERVAL(n, 'unit'): n units as an interval; a fraction of a day,
// hour or minute through seconds.
NodeP read_num_to_interval(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  const String* unit = literal_text(call.args[1]);
  const std::string u = unit ? support::ascii::upper(unit->value) : std::string();
  static constexpr std::pair<std::string_view, int> kSeconds[] = {
      {"DAY", 86400}, {"HOUR", 3600}, {"MINUTE", 60}};
  for (const auto& [name, seconds] : kSeconds)
    if (u == name) return func("TO_SECONDS", {mul(call.args[0], integer(seconds))});
  if (u == "SECOND") return func("TO_SECONDS", {call.args[0]});
  if (u == "YEAR" || u == "MONTH") return interval(call.args[0], u);
  call.report(std::string(call.name) +
              " of a unit that is not a literal day, hour, minute, second, month or year is "
              "kept as written");
  return nullptr;
}

// SYS_GUID(): 16 random bytes, written as 32 hexadecimal digits.
NodeP read_sys_guid(FunctionCall& call) {
  if (!call.args.empty()) return nullptr;
  return func("REPLACE", {upper(cast(func("UUID"), "VARCHAR")), string("-"), string("")});
}

}  // namespace vz::sql::detail::oracle
