// Generic rendering of CREATE TABLE, its columns and constraints, and DROP.
#include <algorithm>

#include "sql/generator.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

// The clause brings its own parentheses, so the condition is rendered with no minimum precedence
// and gets no second pair.
void check_clause(Generator& g, const NodeP& condition) {
  g.text("CHECK (");
  g.node(condition);
  g.ch(')');
}

void gen_create_table(Generator& g, const Node& n) {
  const auto& c = n.as<CreateTable>();
  g.text(c.temporary ? "CREATE TEMPORARY TABLE " : "CREATE TABLE ");
  if (c.if_not_exists) g.text("IF NOT EXISTS ");
  g.node(c.table);
  // With a query the table takes its shape from it: the element list is not written, and the query
  // starts as a clause of its own.
  if (c.query) {
    g.text(" AS");
    g.clause_break();
    g.node(c.query);
    return;
  }
  g.text(" (");
  // Columns and constraints stay on one line even in pretty mode.
  g.flat([&] { g.list(c.elements); });
  g.ch(')');
}

void gen_column_def(Generator& g, const Node& n) {
  const auto& c = n.as<ColumnDef>();
  // A column named like the word that opens a table constraint is quoted, so that it reads back.
  static constexpr std::string_view kConstraintWords[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK"};
  const bool constraint_word =
      std::any_of(std::begin(kConstraintWords), std::end(kConstraintWords),
                  [&](std::string_view w) { return support::ascii::iequals(c.name, w); });
  // The comparison ignores case, so a column named check is written as a quoted name although it
  // looks plain.
  g.ident(c.name, constraint_word);
  g.ch(' ');
  g.data_type(c.type);
  if (c.not_null) g.text(" NOT NULL");
  if (c.primary_key) g.text(" PRIMARY KEY");
  if (c.unique) g.text(" UNIQUE");
  if (c.default_value) {
    g.text(" DEFAULT ");
    // Asks for more than comparison strength: a + 1 stays bare, while a = b or NOT a comes out in
    // parentheses, which keeps the default apart from the column options around it.
    g.node(c.default_value, kPrecCmp + 1);
  }
  if (c.check) {
    g.ch(' ');
    check_clause(g, c.check);
  }
}

void gen_table_constraint(Generator& g, const Node& n) {
  const auto& k = n.as<TableConstraint>();
  switch (k.constraint) {
    case ConstraintKind::PrimaryKey:
      g.text("PRIMARY KEY ");
      return g.names(k.columns);
    case ConstraintKind::Unique:
      g.text("UNIQUE ");
      return g.names(k.columns);
    case ConstraintKind::Check:
      return check_clause(g, k.check);
  }
}

void gen_drop(Generator& g, const Node& n) {
  const auto& d = n.as<Drop>();
  g.text(d.view ? "DROP VIEW " : "DROP TABLE ");
  if (d.if_exists) g.text("IF EXISTS ");
  // One statement can drop several objects: two targets give DROP TABLE IF EXISTS a, b.
  g.list(d.targets);
}

}  // namespace

// Each handler is stored at the index of its kind, the same index that Generator::node uses for
// the lookup.
void add_definition_generators(HandlerTable& t) {
  t[static_cast<std::size_t>(Kind::CreateTable)] = gen_create_table;
  t[static_cast<std::size_t>(Kind::ColumnDef)] = gen_column_def;
  t[static_cast<std::size_t>(Kind::TableConstraint)] = gen_table_constraint;
  t[static_cast<std::size_t>(Kind::Drop)] = gen_drop;
}

}  // namespace vz::sql::detail
