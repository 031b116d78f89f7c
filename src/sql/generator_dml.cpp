// Generic rendering of INSERT, UPDATE, DELETE, TRUNCATE, MERGE and verbatim commands.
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
  // The source is a clause of its own, so in pretty mode it starts on a new line and may span
  // several.
  g.clause_break();
  g.node(ins.source);
}

// SET a = x, b = y: the columns set are the target's, written unqualified (the writers take no table
// name there).
void assignments(Generator& g, const std::vector<NodeP>& items) {
  g.flat([&] {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) g.text(", ");
      // The items are dereferenced at once, so the list must hold no null. One that is not a
      // binary node with a qualified column on its left is rendered whole by the ordinary handler.
      const auto* b = items[i]->try_as<Binary>();
      const auto* c = b && b->left ? b->left->try_as<Column>() : nullptr;
      if (!c || c->qualifier.empty()) {
        g.node(items[i]);
        continue;
      }
      // Dropping the qualifier means writing the three pieces by hand: t.a = x + 1 becomes a = x +
      // 1. The right side gets the same minimum as in gen_binary, so a comparison as the value
      // keeps its parentheses: a = (b = c).
      g.ident(c->name);
      g.text(" = ");
      g.node(b->right, kPrecCmp + 1);
    }
  });
}

// The tables an UPDATE or DELETE joins (after `keyword`) and its WHERE.
void tables_and_where(Generator& g, std::string_view keyword, const std::vector<NodeP>& tables,
                      const NodeP& where) {
  // An empty list leaves out the keyword along with the tables. Derived tables among them may span
  // lines in pretty mode, while the WHERE condition below is kept on one line.
  if (!tables.empty()) {
    g.clause_break();
    g.text(keyword);
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (i) g.text(", ");
      g.table_factor(tables[i]);
    }
  }
  if (where) {
    g.clause_break();
    g.text("WHERE ");
    g.flat([&] { g.node(where); });
  }
}

void gen_update(Generator& g, const Node& n) {
  const auto& u = n.as<Update>();
  g.text("UPDATE ");
  g.node(u.table);
  g.clause_break();
  g.text("SET ");
  assignments(g, u.assignments);
  tables_and_where(g, "FROM ", u.from, u.where);
}

void gen_delete(Generator& g, const Node& n) {
  const auto& d = n.as<Delete>();
  g.text("DELETE FROM ");
  g.node(d.table);
  tables_and_where(g, "USING ", d.using_tables, d.where);
}

void gen_truncate(Generator& g, const Node& n) {
  g.text("TRUNCATE TABLE ");
  g.node(n.as<Truncate>().table);
}

void gen_command(Generator& g, const Node& n) { g.text(n.as<Command>().text); }

// Oracle's multi-table insert as written (it is read as one INSERT per table).
void gen_insert_all(Generator& g, const Node& n) {
  const auto& m = n.as<InsertAll>();
  g.text(m.first ? "INSERT FIRST" : "INSERT ALL");
  // The vectors conditions and otherwise run parallel to inserts and are read at the same index,
  // so they need at least as many entries. An entry with neither an ELSE flag nor a condition
  // starts directly with INTO.
  for (std::size_t k = 0; k < m.inserts.size(); ++k) {
    g.clause_break();
    if (m.otherwise[k]) {
      g.text("ELSE ");
    } else if (m.conditions[k]) {
      g.text("WHEN ");
      g.flat([&] { g.node(m.conditions[k]); });
      g.text(" THEN ");
    }
    const auto& ins = m.inserts[k]->as<Insert>();
    g.text("INTO ");
    g.node(ins.table);
    if (!ins.columns.empty()) {
      g.ch(' ');
      g.names(ins.columns);
    }
    if (ins.source) {
      // No parentheses are added here: those around the row have to come from the source node
      // itself, as gen_tuple writes them.
      g.text(" VALUES ");
      g.flat([&] { g.node(ins.source); });
    }
  }
  g.clause_break();
  // The query that feeds all the inserts is written once, after the last of them.
  g.node(m.source);
}

void gen_merge(Generator& g, const Node& n) {
  const auto& m = n.as<Merge>();
  g.text("MERGE INTO ");
  g.node(m.target);
  g.clause_break();
  g.text("USING ");
  g.table_factor(m.source);
  g.clause_break();
  g.text("ON ");
  g.flat([&] { g.node(m.on); });
  // Each branch goes through the dispatch to gen_merge_when. Its kind has level 0, which meets the
  // default minimum, so no parentheses appear around it.
  for (const auto& when : m.whens) {
    g.clause_break();
    g.node(when);
  }
}

void gen_merge_when(Generator& g, const Node& n) {
  const auto& w = n.as<MergeWhen>();
  // Each WHEN branch stays on one line; gen_merge puts the breaks between them.
  g.flat([&] {
    // by_source counts only when matched is false.
    g.text(w.matched ? "WHEN MATCHED" : w.by_source ? "WHEN NOT MATCHED BY SOURCE" : "WHEN NOT MATCHED");
    if (w.condition) {
      g.text(" AND ");
      // The condition runs up to THEN, so even an OR is written without parentheses.
      g.node(w.condition);
    }
    g.text(" THEN ");
    switch (w.action) {
      case MergeAction::Update:
        g.text("UPDATE SET ");
        // These returns leave the lambda and not flat, which still restores the layout afterwards.
        return assignments(g, w.assignments);
      case MergeAction::Delete:
        return g.text("DELETE");
      case MergeAction::DoNothing:
        return g.text("DO NOTHING");
      case MergeAction::Insert:
        g.text("INSERT");
        if (!w.columns.empty()) {
          g.ch(' ');
          g.names(w.columns);
        }
        // No values means a row of defaults. The column list, if there is one, has been written by
        // then.
        if (w.values.empty()) return g.text(" DEFAULT VALUES");
        g.text(" VALUES (");
        g.list(w.values);
        return g.ch(')');
    }
  });
}

}  // namespace

void add_statement_generators(HandlerTable& t) {
  t[static_cast<std::size_t>(Kind::Insert)] = gen_insert;
  t[static_cast<std::size_t>(Kind::Update)] = gen_update;
  t[static_cast<std::size_t>(Kind::Delete)] = gen_delete;
  t[static_cast<std::size_t>(Kind::Truncate)] = gen_truncate;
  t[static_cast<std::size_t>(Kind::Command)] = gen_command;
  t[static_cast<std::size_t>(Kind::Merge)] = gen_merge;
  t[static_cast<std::size_t>(Kind::MergeWhen)] = gen_merge_when;
  t[static_cast<std::size_t>(Kind::InsertAll)] = gen_insert_all;
}

}  // namespace vz::sql::detail
