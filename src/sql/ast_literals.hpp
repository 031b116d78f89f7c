// Leaf nodes of SQL trees: literals, the star, bare keywords and verbatim text.
#pragma once

#include "sql/ast_node.hpp"

namespace vz::sql {

/// The NULL literal.
struct NullLit : NodeOf<Kind::Null> {
  VZ_SQL_FIELDS(NullLit)
};

/// A number literal, kept exactly as written ("007", "1.50", "2E+3").
struct Number : NodeOf<Kind::Number> {
  std::string text;
  VZ_SQL_FIELDS(Number, text)
};

/// A string literal holding its value (quotes are added and escaped when rendered).
struct String : NodeOf<Kind::String> {
  std::string value;
  VZ_SQL_FIELDS(String, value)
};

/// TRUE or FALSE.
struct Boolean : NodeOf<Kind::Boolean> {
  bool value = false;
  VZ_SQL_FIELDS(Boolean, value)
};

/// Which current date/time value a `Current` node stands for.
enum class CurrentKind : std::uint8_t { Timestamp, Date, Time };

/// CURRENT_TIMESTAMP, CURRENT_DATE or CURRENT_TIME.
struct Current : NodeOf<Kind::Current> {
  CurrentKind which = CurrentKind::Timestamp;
  VZ_SQL_FIELDS(Current, which)
};

/// `*`, or `t.*` with the qualifier parts, optionally without some columns (`* EXCLUDE (a, b)`).
struct Star : NodeOf<Kind::Star> {
  std::vector<std::string> qualifier;
  std::vector<std::string> excluded;
  VZ_SQL_FIELDS(Star, qualifier, excluded)
};

/// A bare keyword rendered as the word itself (a date unit such as MONTH).
struct Keyword : NodeOf<Kind::Keyword> {
  std::string word;
  VZ_SQL_FIELDS(Keyword, word)
};

/// SQL text rendered verbatim (an override that did not parse, a mapplet's query text).
struct Raw : NodeOf<Kind::Raw> {
  std::string text;
  VZ_SQL_FIELDS(Raw, text)
};

/// A dbt template block (`{{ ... }}`) kept opaque, rendered verbatim.
struct Jinja : NodeOf<Kind::Jinja> {
  std::string text;
  VZ_SQL_FIELDS(Jinja, text)
};

/// A bind parameter or session variable written in the text (`@var`, `:name`, `?`), rendered verbatim.
struct Parameter : NodeOf<Kind::Parameter> {
  std::string text;
  VZ_SQL_FIELDS(Parameter, text)
};

/// INTERVAL value unit, e.g. INTERVAL '1' DAY or INTERVAL (n) MONTH; `unit` may be empty.
struct Interval : NodeOf<Kind::Interval> {
  NodeP value;
  std::string unit;
  VZ_SQL_FIELDS(Interval, value, unit)
};

/// A typed literal such as DATE '2020-01-31' or TIMESTAMP '2020-01-31 10:00:00'.
struct TypedLiteral : NodeOf<Kind::TypedLiteral> {
  std::string type;
  std::string value;
  VZ_SQL_FIELDS(TypedLiteral, type, value)
};

}  // namespace vz::sql
