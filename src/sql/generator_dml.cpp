// Generic rendering of INSERT, UPDATE, DELETE, TRUNCATE and verbatim commands.
#include "sql/generator.hpp"

namespace vz::sql::detail {

namespace {

void gen_insert(Generator& g, const Node& n) {
  const auto& ins = n.as<Insert>();
  g.text("INSERT INTO ");
  g.node(ins.table);
  if (!ins.columns.empty()) {
    g.ch(' ');
    g.names(ins.columns);
  }
  g.clause_break();
  g.node(ins.source);
}

void gen_update(Generator& g, const Node& n) {
  const auto& u = n.as<Update>();
  g.text("UPDATE ");
  g.node(u.table);
  g.clause_break();
  g.text("SET ");
  g.flat([&] { g.list(u.assignments); });
  if (!u.from.empty()) {
    g.clause_break();
    g.text("FROM ");
    for (std::size_t i = 0; i < u.from.size(); ++i) {
      if (i) g.text(", ");
      g.table_factor(u.from[i]);
    }
  }
  if (u.where) {
    g.clause_break();
    g.text("WHERE ");
    g.flat([&] { g.node(u.where); });
  }
}

void gen_delete(Generator& g, const Node& n) {
  const auto& d = n.as<Delete>();
  g.text("DELETE FROM ");
  g.node(d.table);
  if (d.where) {
    g.clause_break();
    g.text("WHERE ");
    g.flat([&] { g.node(d.where); });
  }
}

void gen_truncate(Generator& g, const Node& n) {
  g.text("TRUNCATE TABLE ");
  g.node(n.as<Truncate>().table);
}

void gen_command(Generator& g, const Node& n) { g.text(n.as<Command>().text); }

}  // namespace

void add_statement_generators(HandlerTable& t) {
  t[static_cast<std::size_t>(Kind::Insert)] = gen_insert;
  t[static_cast<std::size_t>(Kind::Update)] = gen_update;
  t[static_cast<std::size_t>(Kind::Delete)] = gen_delete;
  t[static_cast<std::size_t>(Kind::Truncate)] = gen_truncate;
  t[static_cast<std::size_t>(Kind::Command)] = gen_command;
}

}  // namespace vz::sql::detail
