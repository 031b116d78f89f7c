// Reading INSERT, UPDATE, DELETE and TRUNCATE statements.
#include "sql/builders.hpp"
#include "sql/parser.hpp"

namespace vz::sql::detail {

// Oracle's INSERT ALL | FIRST: its branches, then the query whose rows they take.
NodeP Parser::insert_all() {
  next();  // INSERT
  auto m = std::make_shared<InsertAll>();
  m->first = next().kw != Kw::ALL;
  while (at_kw(Kw::WHEN) || at_kw(Kw::INTO) || at_kw(Kw::ELSE)) {
    NodeP condition;
    bool otherwise = false;
    if (accept_kw(Kw::WHEN)) {
      condition = expr();
      expect_kw(Kw::THEN);
    } else if (accept_kw(Kw::ELSE)) {
      otherwise = true;
    }
    // The INTO clauses of one condition.
    do {
      expect_kw(Kw::INTO);
      auto ins = std::make_shared<Insert>();
      ins->table = table_name();
      if (at_op(Op::LParen)) ins->columns = name_list();
      if (accept_kw(Kw::VALUES)) {
        expect_op(Op::LParen, "'('");
        auto row = std::make_shared<Tuple>();
        row->items = expr_list();
        expect_op(Op::RParen, "')'");
        ins->source = std::move(row);
      }
      m->inserts.push_back(std::move(ins));
      m->conditions.push_back(condition);
      m->otherwise.push_back(otherwise);
    } while (at_kw(Kw::INTO));
  }
  if (m->inserts.empty()) unexpected(peek(), "INTO");
  if (!query_ahead()) unexpected(peek(), "a query");
  m->source = query();
  return m;
}

NodeP Parser::insert() {
  if (d_.spec->multi_table_insert && (at_kw(Kw::ALL, 1) || at_kw(Kw::FIRST, 1))) return insert_all();
  next();  // INSERT
  if (!(d_.spec->optional_insert_into && at_identifier())) expect_kw(Kw::INTO);
  auto ins = std::make_shared<Insert>();
  ins->table = table_name();
  if (at_op(Op::LParen) && !query_ahead()) ins->columns = name_list();
  if (at_kw(Kw::VALUES)) {
    ins->source = values_rows();
  } else if (query_ahead()) {
    ins->source = query();
  } else {
    unexpected(peek(), "VALUES or a query");
  }
  return ins;
}

// VALUES (..), (..): rows written out.
NodeP Parser::values_rows() {
  expect_kw(Kw::VALUES);
  auto values = std::make_shared<Values>();
  do {
    expect_op(Op::LParen, "'('");
    auto row = std::make_shared<Tuple>();
    row->items = expr_list();
    expect_op(Op::RParen, "')'");
    values->rows.push_back(std::move(row));
  } while (accept_op(Op::Comma));
  return values;
}

// a = x, (b, c) = (query), ... after SET.
std::vector<NodeP> Parser::set_list() {
  std::vector<NodeP> assignments;
  do {
    auto assign = std::make_shared<Binary>();
    assign->op = BinOp::Eq;
    if (at_op(Op::LParen)) {
      assign->left = paren_primary();
    } else {
      assign->left = name_chain();
    }
    expect_op(Op::Eq, "'='");
    assign->right = expr();
    assignments.push_back(std::move(assign));
  } while (accept_op(Op::Comma));
  return assignments;
}

// The FROM items of a statement that changes a table, its joins folded into the item they follow.
std::vector<NodeP> Parser::joined_items() {
  std::vector<NodeP> items;
  std::vector<NodeP> joins;
  from_list(items, joins);
  if (!joins.empty()) {
    auto jt = std::make_shared<JoinedTable>();
    jt->table = std::move(items.back());
    jt->joins = std::move(joins);
    items.back() = std::move(jt);
  }
  return items;
}

NodeP Parser::update() {
  next();  // UPDATE
  auto u = std::make_shared<Update>();
  u->table = table_factor();
  expect_kw(Kw::SET);
  u->assignments = set_list();
  if (accept_kw(Kw::FROM)) u->from = joined_items();
  if (accept_kw(Kw::WHERE)) u->where = expr();
  return u;
}

// DELETE [FROM] table [FROM | USING tables] [WHERE ...]: T-SQL names the tables joined to the deleted one
// in a second FROM, DuckDB in USING.
NodeP Parser::delete_statement() {
  next();  // DELETE
  accept_kw(Kw::FROM);
  auto d = std::make_shared<Delete>();
  d->table = table_factor();
  if (accept_kw(Kw::FROM) || accept_kw(Kw::USING)) d->using_tables = joined_items();
  if (accept_kw(Kw::WHERE)) d->where = expr();
  return d;
}

// MERGE [INTO] target USING source ON condition WHEN ...: T-SQL's, Oracle's and DuckDB's forms. Oracle's
// UPDATE ... WHERE and INSERT ... WHERE are the clause's condition.
NodeP Parser::merge() {
  next();  // MERGE
  if (at_kw(Kw::TOP)) fail(peek(), "MERGE TOP is not supported");
  accept_kw(Kw::INTO);
  auto m = std::make_shared<Merge>();
  m->target = table_factor();
  expect_kw(Kw::USING);
  m->source = table_factor();
  expect_kw(Kw::ON);
  m->on = expr();
  while (accept_kw(Kw::WHEN)) {
    auto w = std::make_shared<MergeWhen>();
    w->matched = !accept_kw(Kw::NOT);
    if (!at_word("MATCHED")) unexpected(peek(), "MATCHED");
    next();
    if (!w->matched && accept_kw(Kw::BY)) {
      if (at_word("SOURCE")) {
        w->by_source = true;
      } else if (!at_word("TARGET")) {
        unexpected(peek(), "SOURCE or TARGET");
      }
      next();
    }
    if (accept_kw(Kw::AND)) w->condition = expr();
    expect_kw(Kw::THEN);
    auto and_where = [&] {
      if (!accept_kw(Kw::WHERE)) return;
      NodeP condition = expr();
      w->condition = w->condition ? and_(w->condition, std::move(condition)) : std::move(condition);
    };
    if (accept_kw(Kw::UPDATE)) {
      expect_kw(Kw::SET);
      w->assignments = set_list();
      and_where();
      if (at_kw(Kw::DELETE)) fail(peek(), "MERGE ... DELETE WHERE is not supported");
    } else if (accept_kw(Kw::DELETE)) {
      w->action = MergeAction::Delete;
    } else if (accept_kw(Kw::INSERT)) {
      w->action = MergeAction::Insert;
      if (at_op(Op::LParen)) w->columns = name_list();
      if (accept_kw(Kw::DEFAULT)) {
        expect_kw(Kw::VALUES);
      } else {
        expect_kw(Kw::VALUES);
        expect_op(Op::LParen, "'('");
        w->values = expr_list();
        expect_op(Op::RParen, "')'");
      }
      and_where();
    } else if (at_word("DO") && at_word("NOTHING", 1)) {
      i_ += 2;
      w->action = MergeAction::DoNothing;
    } else {
      unexpected(peek(), "UPDATE, DELETE or INSERT");
    }
    m->whens.push_back(std::move(w));
  }
  if (m->whens.empty()) unexpected(peek(), "WHEN");
  if (at_word("OUTPUT")) fail(peek(), "MERGE ... OUTPUT is not supported");
  return m;
}

// TRUNCATE [TABLE] name; with options the statement is kept verbatim.
NodeP Parser::truncate() {
  std::size_t start = i_;
  next();  // TRUNCATE
  accept_kw(Kw::TABLE);
  if (!at_identifier()) {
    i_ = start;
    return command();
  }
  NodeP table = table_name();
  if (!at_statement_end()) {
    i_ = start;
    return command();
  }
  auto t = std::make_shared<Truncate>();
  t->table = std::move(table);
  return t;
}

}  // namespace vz::sql::detail
