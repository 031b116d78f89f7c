// Generic rendering of literals, the star, keywords and verbatim text.
#include "sql/generator.hpp"

namespace vz::sql::detail {

namespace {

void gen_null(Generator& g, const Node&) { g.text("NULL"); }
// The number's source text is written unchanged, so no digits are lost to a conversion.
void gen_number(Generator& g, const Node& n) { g.text(n.as<Number>().text); }
void gen_string(Generator& g, const Node& n) { g.string_literal(n.as<String>().value); }
void gen_boolean(Generator& g, const Node& n) { g.text(n.as<Boolean>().value ? "TRUE" : "FALSE"); }

void gen_current(Generator& g, const Node& n) {
  switch (n.as<Current>().which) {
    case CurrentKind::Timestamp:
      return g.text("CURRENT_TIMESTAMP");
    case CurrentKind::Date:
      return g.text("CURRENT_DATE");
    case CurrentKind::Time:
      return g.text("CURRENT_TIME");
  }
}

// Writes the star with an optional qualifier in front and an optional list of left-out columns
// behind, as in t.* EXCLUDE (a).
void gen_star(Generator& g, const Node& n) {
  const auto& s = n.as<Star>();
  if (!s.qualifier.empty()) {
    g.path(s.qualifier);
    g.ch('.');
  }
  g.ch('*');
  if (s.excluded.empty()) return;
  // Spark (Databricks) spells it EXCEPT.
  g.text(g.dialect().tokens().backtick_identifiers ? " EXCEPT " : " EXCLUDE ");
  g.names(s.excluded);
}

// This writer and the three after it copy the stored text as it is, with no quoting or escaping.
void gen_keyword(Generator& g, const Node& n) { g.text(n.as<Keyword>().word); }
void gen_raw(Generator& g, const Node& n) { g.text(n.as<Raw>().text); }
void gen_jinja(Generator& g, const Node& n) { g.text(n.as<Jinja>().text); }
void gen_parameter(Generator& g, const Node& n) { g.text(n.as<Parameter>().text); }

// INTERVAL 1 DAY, INTERVAL '1' DAY, INTERVAL (n) MONTH: any value but a plain literal is parenthesised.
void gen_interval(Generator& g, const Node& n) {
  const auto& iv = n.as<Interval>();
  g.text("INTERVAL ");
  const Node* v = iv.value.get();
  // A Number counts as bare only at atom precedence; one that binds more loosely is parenthesised
  // like any other expression. The null test must come first, since kind() and precedence() need a
  // node.
  bool bare = v && (v->kind() == Kind::String || (v->kind() == Kind::Number && precedence(*v) == kPrecAtom));
  if (bare) {
    g.node(iv.value);
  } else {
    g.ch('(');
    g.node(iv.value);
    g.ch(')');
  }
  // The unit may be empty, for example when it is already part of the value; then no trailing
  // blank is written.
  if (!iv.unit.empty()) {
    g.ch(' ');
    g.text(iv.unit);
  }
}

// Writes a type word followed by a quoted value, such as DATE '2024-01-31'. The type is copied as
// it stands, while the value goes through string_literal for its quotes.
void gen_typed_literal(Generator& g, const Node& n) {
  const auto& t = n.as<TypedLiteral>();
  g.text(t.type);
  g.ch(' ');
  g.string_literal(t.value);
}

}  // namespace

// Assigns its slots unconditionally, so a dialect's own writers for these kinds have to be put
// into the table after this call.
void add_literal_generators(HandlerTable& t) {
  t[static_cast<std::size_t>(Kind::Null)] = gen_null;
  t[static_cast<std::size_t>(Kind::Number)] = gen_number;
  t[static_cast<std::size_t>(Kind::String)] = gen_string;
  t[static_cast<std::size_t>(Kind::Boolean)] = gen_boolean;
  t[static_cast<std::size_t>(Kind::Current)] = gen_current;
  t[static_cast<std::size_t>(Kind::Star)] = gen_star;
  t[static_cast<std::size_t>(Kind::Keyword)] = gen_keyword;
  t[static_cast<std::size_t>(Kind::Raw)] = gen_raw;
  t[static_cast<std::size_t>(Kind::Jinja)] = gen_jinja;
  t[static_cast<std::size_t>(Kind::Parameter)] = gen_parameter;
  t[static_cast<std::size_t>(Kind::Interval)] = gen_interval;
  t[static_cast<std::size_t>(Kind::TypedLiteral)] = gen_typed_literal;
}

}  // namespace vz::sql::detail
