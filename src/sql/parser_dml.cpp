// Reading INSERT, UPDATE, DELETE and TRUNCATE statements.
#include "sql/parser.hpp"

namespace vz::sql::detail {

NodeP Parser::insert() {
  next();  // INSERT
  if (!(d_.spec->optional_insert_into && at_identifier())) expect_kw(Kw::INTO);
  auto ins = std::make_shared<Insert>();
  ins->table = table_name();
  if (at_op(Op::LParen) && !query_ahead()) ins->columns = name_list();
  if (accept_kw(Kw::VALUES)) {
    auto values = std::make_shared<Values>();
    do {
      expect_op(Op::LParen, "'('");
      auto row = std::make_shared<Tuple>();
      row->items = expr_list();
      expect_op(Op::RParen, "')'");
      values->rows.push_back(std::move(row));
    } while (accept_op(Op::Comma));
    ins->source = std::move(values);
  } else if (query_ahead()) {
    ins->source = query();
  } else {
    unexpected(peek(), "VALUES or a query");
  }
  return ins;
}

NodeP Parser::update() {
  next();  // UPDATE
  auto u = std::make_shared<Update>();
  u->table = table_factor();
  expect_kw(Kw::SET);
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
    u->assignments.push_back(std::move(assign));
  } while (accept_op(Op::Comma));
  if (accept_kw(Kw::FROM)) {
    std::vector<NodeP> joins;
    from_list(u->from, joins);
    if (!joins.empty()) {
      auto jt = std::make_shared<JoinedTable>();
      jt->table = std::move(u->from.back());
      jt->joins = std::move(joins);
      u->from.back() = std::move(jt);
    }
  }
  if (accept_kw(Kw::WHERE)) u->where = expr();
  return u;
}

NodeP Parser::delete_statement() {
  next();  // DELETE
  accept_kw(Kw::FROM);
  auto d = std::make_shared<Delete>();
  d->table = table_factor();
  if (accept_kw(Kw::WHERE)) d->where = expr();
  return d;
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
