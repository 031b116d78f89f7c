// Reading queries: WITH, set operations, SELECT clauses, FROM items and joins.
#include <cstdio>
#include <cstdlib>

#include "sql/builders.hpp"
#include "sql/parser.hpp"

namespace vz::sql::detail {

namespace {

// Builds a node with default fields; the caller then sets those whose clause it finds, so an unset
// field means the clause was not written.
template <class T>
std::shared_ptr<T> make() {
  return std::make_shared<T>();
}

}  // namespace

// Reads a whole query: the set expression first, then the clauses that follow it, and last the
// settling of TOP and FETCH forms that need the ORDER BY. Nodes already built are not edited; a
// changed SELECT or set operation is a copy, so whatever is keyed by a node's address
// (top_percent_, with_ties_, into_select_) must follow the copy.
NodeP Parser::query() {
  // Nested queries and parenthesised terms come back through here, so the guard is taken before
  // anything else is read.
  DepthGuard guard(*this);
  // The trailing clauses need no reading on this path: with_query() reads its main query through
  // query() again, which takes them.
  if (at_kw(Kw::WITH)) return with_query();
  NodeP body = set_expression(0);
  Trailing t;
  trailing_query_clauses(t);
  // A copy of the SELECT that named SELECT ... INTO's table takes its place.
  auto replace = [this](const Node* old, const std::shared_ptr<Select>& copy) {
    if (old == into_select_) into_select_ = copy.get();
  };
  if (const auto* s = body->try_as<Select>(); s && (t.fetch_percent || t.fetch_ties)) {
    // FETCH FIRST p PERCENT ROWS and FETCH ... WITH TIES: read as TOP p PERCENT and TOP n WITH TIES are.
    if (s->limit) fail(peek(), "FETCH after TOP is not supported");
    // The percentage and the ties mark are filed under the copy's address, not under s, because
    // the copy is the node that top_clause() is asked about below.
    auto fetched = std::make_shared<Select>(*s);
    if (t.fetch_percent) {
      top_percent_[fetched.get()] = std::move(t.limit);
    } else {
      fetched->limit = std::move(t.limit);
    }
    if (t.fetch_ties) with_ties_.insert(fetched.get());
    t.limit = nullptr;
    replace(s, fetched);
    body = std::move(fetched);
  }
  if (const auto* s = body->try_as<Select>()) {
    // Ties are defined by the sort keys, so the check has to wait until the trailing clauses have
    // been read.
    if (with_ties_.count(s) && t.order_by.empty())
      fail(peek(),
           t.fetch_ties ? "FETCH ... WITH TIES needs an ORDER BY" : "TOP ... WITH TIES needs an ORDER BY");
    // Must run before the ORDER BY is moved out of t further down, as the ranking window is built
    // from the same items.
    if (auto copy = top_clause(*s, t.order_by)) {
      replace(s, copy);
      body = std::move(copy);
    }
  }
  // Entries left here belong either to branches of this body or to an enclosing SELECT still being
  // read, as in SELECT TOP 10 PERCENT a FROM (SELECT b FROM t). The walk does not meet the
  // enclosing one, so its entry stays until its own query() settles it.
  if (!top_percent_.empty()) {
    // The branches of a set operation read with TOP p PERCENT, in no order.
    body = transform(body, [&](const NodeP& node) -> NodeP {
      const auto* s = node->try_as<Select>();
      // The lookup comes first because top_clause() removes the entry, and a node without one must
      // pass through unchanged.
      auto copy = s && top_percent_.count(s) ? top_clause(*s, {}) : nullptr;
      if (!copy) return node;
      replace(s, copy);
      return copy;
    });
  }
  if (t.order_by.empty() && !t.limit && !t.offset && !t.for_update && t.for_output.empty()) return body;
  // A SELECT takes the clauses it has not got yet (TOP n gives a LIMIT before ORDER BY is read).
  if (const auto* s = body->try_as<Select>();
      s && s->order_by.empty() && !(t.limit && s->limit) && !(t.offset && s->offset)) {
    auto copy = std::make_shared<Select>(*s);
    copy->order_by = std::move(t.order_by);
    copy->order_siblings = t.order_siblings;
    if (t.limit) {
      copy->limit = std::move(t.limit);
      copy->limit_percent = t.limit_percent;
    }
    if (t.offset) copy->offset = std::move(t.offset);
    copy->for_update = t.for_update;
    copy->for_output = std::move(t.for_output);
    replace(s, copy);
    return copy;
  }
  if (!t.for_output.empty()) fail(peek(), "FOR XML or FOR JSON after a set operation is not supported");
  if (t.order_siblings) fail(peek(), "ORDER SIBLINGS BY needs a hierarchical query");
  // The clauses after a set operation belong to its whole result, so they go on the outermost
  // SetOp and not on its last branch.
  if (const auto* o = body->try_as<SetOp>()) {
    auto copy = std::make_shared<SetOp>(*o);
    copy->order_by = std::move(t.order_by);
    if (t.limit_percent) fail(peek(), "LIMIT ... PERCENT after a set operation is not supported");
    copy->limit = std::move(t.limit);
    copy->offset = std::move(t.offset);
    return copy;
  }
  // What is left is mainly a parenthesised query, whose inner query() has already taken the
  // clauses written inside the parentheses.
  fail(peek(), "ORDER BY, LIMIT or FETCH after a parenthesised query is not supported");
}

// TOP n WITH TIES: every row ranked within the first n by the ORDER BY; TOP p PERCENT: the first p percent
// of the rows, rounded up (as the QUALIFY of the SELECT, which DuckDB applies before DISTINCT: a DISTINCT
// query takes DuckDB's own share, which rounds down). Null when the SELECT has neither.
std::shared_ptr<Select> Parser::top_clause(const Select& s, const std::vector<NodeP>& order_by) {
  // Taking the marks out of both containers settles the SELECT once: a later call for the same
  // node finds nothing and returns null.
  auto percent = top_percent_.extract(&s);
  const bool with_ties = with_ties_.erase(&s) > 0;
  const bool ties = with_ties && (s.limit || percent);  // TOP 100 PERCENT WITH TIES keeps every row
  if (!ties && !percent) return nullptr;
  auto copy = std::make_shared<Select>(s);
  if (percent && s.distinct && !ties) {
    // The cast to Number holds because select_core() and trailing_query_clauses() refuse a
    // percentage that is not a plain number.
    soft(peek(),
         "TOP " + percent.mapped()->as<Number>().text +
             " PERCENT of a DISTINCT query rounds down in DuckDB and up in the source database; verify");
    copy->limit = percent.mapped();
    copy->limit_percent = true;
    return copy;
  }
  NodeP bound = copy->limit;
  // The count runs over an empty window, so each row sees the total. For 10 percent of 25 rows: 25
  // * 10 / 100.0 = 2.5, and ceil gives 3 rows.
  if (percent) bound = ceil(div(mul(window(count(star()), {}), percent.mapped()), number("100.0")));
  // RANK gives equal keys one number, which is what keeps the ties: with n = 3 and keys 9, 9, 8, 8
  // the ranks are 1, 1, 3, 3 and four rows pass. ROW_NUMBER would stop at exactly three.
  NodeP within = lte(window(func(ties ? "RANK" : "ROW_NUMBER"), order_by), std::move(bound));
  copy->qualify = copy->qualify ? and_(copy->qualify, within) : within;
  // The QUALIFY now does the limiting; a LIMIT left in place would cut the tied rows off again.
  copy->limit = nullptr;
  return copy;
}

// Reads the list of named queries, then the statement that uses them, which may be a query,
// INSERT, UPDATE or DELETE. RECURSIVE is written once and holds for the whole list.
NodeP Parser::with_query() {
  next();  // WITH
  auto w = make<With>();
  w->recursive = accept_kw(Kw::RECURSIVE);
  do {
    auto c = make<Cte>();
    c->name = identifier("a common table expression name");
    if (at_op(Op::LParen)) c->columns = name_list();
    expect_kw(Kw::AS);
    expect_op(Op::LParen, "'('");
    // Checked before the call so that the error names what was expected at this place.
    if (!query_ahead()) unexpected(peek(), "a query");
    // Goes through query(), so a named query may have its own WITH, ORDER BY and limit.
    c->body = query();
    expect_op(Op::RParen, "')'");
    w->ctes.push_back(std::move(c));
  } while (accept_op(Op::Comma));
  if (query_ahead()) {
    w->body = query();
  } else if (at_kw(Kw::INSERT)) {
    w->body = insert();
  } else if (at_kw(Kw::UPDATE)) {
    w->body = update();
  } else if (at_kw(Kw::DELETE)) {
    w->body = delete_statement();
  } else {
    unexpected(peek(), "SELECT");
  }
  return w;
}

// Set operations; INTERSECT binds more tightly than UNION and EXCEPT.
NodeP Parser::set_expression(int min_level) {
  // Set operations of one level chain in this loop: thousands of branches read without nesting.
  NodeP left = query_term();
  while (true) {
    const Token& t = peek();
    if (t.type != Tok::Word) break;
    SetOpKind op;
    int level;
    if (t.kw == Kw::UNION) {
      op = SetOpKind::Union;
      level = 1;
    } else if (t.kw == Kw::EXCEPT || (t.kw == Kw::MINUS && d_.spec->minus_set_operator)) {
      op = SetOpKind::Except;
      level = 1;
    } else if (t.kw == Kw::INTERSECT) {
      op = SetOpKind::Intersect;
      level = 2;
    } else {
      break;
    }
    // The test comes before next(), so the operator is still there for the caller to read.
    if (level < min_level) break;
    next();
    auto s = make<SetOp>();
    s->op = op;
    s->all = accept_kw(Kw::ALL);
    // DISTINCT is what a set operation does without ALL, so the word is read and not recorded.
    if (!s->all) accept_kw(Kw::DISTINCT);
    s->left = std::move(left);
    // Reading the right side one level up makes equal levels group to the left: a EXCEPT b UNION c
    // becomes (a EXCEPT b) UNION c. In a UNION b INTERSECT c the right side is read at level 2,
    // takes the INTERSECT, and gives a UNION (b INTERSECT c).
    s->right = set_expression(level + 1);
    left = std::move(s);
  }
  return left;
}

// One operand of a set operation. A parenthesised query is kept as a Subquery node, not unwrapped,
// so that its own ORDER BY and limit stay apart from those written after the closing parenthesis.
NodeP Parser::query_term() {
  if (at_op(Op::LParen)) {
    next();
    auto s = make<Subquery>();
    s->query = query();
    expect_op(Op::RParen, "')'");
    return s;
  }
  const Token& t = peek();
  if (t.type == Tok::Word && (t.kw == Kw::SELECT || (t.kw == Kw::SEL && d_.spec->sel_abbreviation))) {
    return select_core();
  }
  unexpected(t, "SELECT");
}

// Reads one SELECT up to its last own clause, in the fixed order of the tests below. ORDER BY,
// LIMIT and the like are left for query(), since after a set operation they belong to the whole.
NodeP Parser::select_core() {
  next();  // SELECT
  auto s = make<Select>();
  if (accept_kw(Kw::DISTINCT)) {
    s->distinct = true;
  } else {
    accept_kw(Kw::ALL);
  }
  if (d_.spec->top_clause && at_kw(Kw::TOP)) {
    next();
    if (accept_op(Op::LParen)) {
      s->limit = expr();
      expect_op(Op::RParen, "')'");
    } else {
      // Without parentheses only a primary is read: in SELECT TOP 5 * FROM t a full expression
      // would take the star as a multiplication.
      s->limit = primary();
    }
    if (accept_kw(Kw::PERCENT)) {
      // TOP 100 PERCENT keeps every row; another share is read with the query's ORDER BY.
      const auto* n = s->limit ? s->limit->try_as<Number>() : nullptr;
      if (!n) fail(peek(), "TOP with a PERCENT that is not a number is not supported");
      // The share is put aside by node address and the limit cleared, so that it is not mistaken
      // for a number of rows. With 100 or more nothing is put aside and the SELECT has no limit at
      // all.
      if (std::strtod(n->text.c_str(), nullptr) < 100.0) top_percent_[s.get()] = s->limit;
      s->limit = nullptr;
    }
    if (at_kw(Kw::WITH) && at_kw(Kw::TIES, 1)) {
      next();
      next();
      // Only noted here, because the ORDER BY that defines the ties comes later in the text;
      // query() turns the mark into a ranking or an error.
      with_ties_.insert(s.get());
    }
  }
  select_items(s->items);
  if (d_.spec->select_into && at_kw(Kw::INTO)) {
    if (into_) fail(peek(), "SELECT ... INTO is only allowed in the outermost query");
    // The index of the INTO token itself, so it has to be taken before next().
    into_token_ = i_;
    next();
    into_ = table_name();
    // A plain pointer to this node; query() moves it on whenever a copy takes the node's place.
    into_select_ = s.get();
  }
  if (accept_kw(Kw::FROM)) from_list(s->from, s->joins);
  if (accept_kw(Kw::WHERE)) s->where = expr();
  if (d_.spec->hierarchical_queries) {
    // START WITH and CONNECT BY may come in either order, so two rounds each try both.
    for (int k = 0; k < 2; ++k) {
      if (at_kw(Kw::START) && at_kw(Kw::WITH, 1)) {
        next();
        next();
        s->start_with = expr();
      } else if (at_kw(Kw::CONNECT) && at_kw(Kw::BY, 1)) {
        next();
        next();
        s->nocycle = accept_kw(Kw::NOCYCLE);
        s->connect_by = expr();
      }
    }
  }
  if (at_kw(Kw::GROUP)) {
    next();
    expect_kw(Kw::BY);
    s->group_by = expr_list();
  }
  if (accept_kw(Kw::HAVING)) s->having = expr();
  if (d_.spec->qualify_clause && accept_kw(Kw::QUALIFY)) s->qualify = expr();
  if (d_.spec->sample_clause && accept_kw(Kw::SAMPLE)) s->sample = expr();
  // Both words are tested before either is read, so a USING that begins something else stays in
  // place.
  if (d_.spec->using_sample_clause && at_kw(Kw::USING) && at_kw(Kw::SAMPLE, 1)) {
    next();
    next();
    s->sample = using_sample();
  }
  return s;
}

// USING SAMPLE n ROWS, or p PERCENT / p% kept as the fraction p / 100.
NodeP Parser::using_sample() {
  const Token& t = peek();
  if (t.type != Tok::Number) unexpected(t, "a sample size");
  // A row count keeps its digits as written; only a percentage is recomputed.
  std::string value(token_text(next()));
  if (accept_kw(Kw::PERCENT) || accept_op(Op::Percent)) {
    char buffer[32];
    // 12.5 PERCENT gives 0.125. %g keeps at most six significant digits and turns to an exponent
    // for tiny shares (0.001 PERCENT gives 1e-05), so 32 characters are ample.
    std::snprintf(buffer, sizeof buffer, "%g", std::strtod(value.c_str(), nullptr) / 100.0);
    value = buffer;
  } else if (!accept_kw(Kw::ROWS)) {
    unexpected(peek(), "ROWS or PERCENT");
  }
  auto n = make<Number>();
  n->text = std::move(value);
  return n;
}

// Fills out with the clauses after a query body. ORDER BY comes first; the others are taken in any
// order by a loop that ends at the first token it does not know, such as a closing parenthesis,
// and leaves that token unread.
void Parser::trailing_query_clauses(Trailing& out) {
  if (at_kw(Kw::ORDER) && at_kw(Kw::BY, 1)) {
    next();
    next();
    out.order_by = order_items();
  } else if (d_.spec->hierarchical_queries && at_kw(Kw::ORDER) && at_word("SIBLINGS", 1) &&
             at_kw(Kw::BY, 2)) {
    next();
    next();
    next();
    out.order_by = order_items();
    out.order_siblings = true;
  }
  while (true) {
    const Token& t = peek();
    if (t.type != Tok::Word) return;
    if (t.kw == Kw::LIMIT) {
      next();
      out.limit = expr();
      // PERCENT is accepted only behind a plain number; after another expression the word is left
      // for whoever reads on.
      if (out.limit->is<Number>() && accept_kw(Kw::PERCENT)) out.limit_percent = true;
      if (accept_kw(Kw::OFFSET)) out.offset = expr();
    } else if (t.kw == Kw::OFFSET) {
      next();
      out.offset = expr();
      // The noise word after the offset is optional, and either form is taken.
      if (!accept_kw(Kw::ROWS)) accept_kw(Kw::ROW);
    } else if (t.kw == Kw::FETCH) {
      next();
      if (!accept_kw(Kw::FIRST)) expect_kw(Kw::NEXT);
      // FETCH FIRST ROW ONLY gives no number and means one row, so a 1 is supplied.
      if (at_kw(Kw::ROW) || at_kw(Kw::ROWS)) {
        auto one = make<Number>();
        one->text.push_back('1');
        out.limit = std::move(one);
      } else {
        out.limit = expr();
      }
      if (accept_kw(Kw::PERCENT)) {
        // top_clause() later reads the share as a Number node, so other expressions have to be
        // refused here.
        if (!out.limit->is<Number>())
          fail(peek(), "FETCH with a PERCENT that is not a number is not supported");
        out.fetch_percent = true;
      }
      if (!accept_kw(Kw::ROWS)) expect_kw(Kw::ROW);
      if (at_kw(Kw::WITH) && at_kw(Kw::TIES, 1)) {
        next();
        next();
        // Both FETCH flags are only reported to query(), which alone knows whether the body is a
        // single SELECT that can carry them.
        out.fetch_ties = true;
      } else {
        expect_kw(Kw::ONLY);
      }
    } else if (t.kw == Kw::FOR && at_kw(Kw::UPDATE, 1)) {
      next();
      next();
      out.for_update = true;
      // OF columns, NOWAIT, WAIT n, SKIP LOCKED: lock options with no meaning for the generated SQL.
      while (!at_statement_end() && !at_op(Op::RParen)) next();
    } else if (d_.spec->for_output_clause && t.kw == Kw::FOR && (at_word("XML", 1) || at_word("JSON", 1))) {
      out.for_output = for_output_clause();
    } else if (t.kw == Kw::FOR && (at_kw(Kw::READ, 1) || at_kw(Kw::FETCH, 1)) && at_kw(Kw::ONLY, 2)) {
      next();
      next();
      next();
    } else if (d_.spec->isolation_clause && t.kw == Kw::WITH &&
               (at_kw(Kw::UR, 1) || at_kw(Kw::CS, 1) || at_kw(Kw::RS, 1) || at_kw(Kw::RR, 1))) {
      next();
      next();
    } else {
      return;
    }
  }
}

// FOR XML ... / FOR JSON ...: its text as written, up to the end of the statement or of the enclosing
// parentheses (or a following OPTION).
std::string Parser::for_output_clause() {
  const std::size_t start = peek().pos;
  std::size_t end = start;
  int depth = 0;
  // A closing parenthesis ends the clause only at depth 0. In FOR XML PATH('row')) the first one
  // brings the depth from 1 back to 0, and the second belongs to the enclosing query and stays
  // unread.
  while (!at_statement_end() && !(depth == 0 && (at_op(Op::RParen) || at_query_hints()))) {
    if (at_op(Op::LParen)) ++depth;
    if (at_op(Op::RParen)) --depth;
    // Set from each token that is read, so blanks and comments after the last one are not part of
    // the text.
    end = peek().pos + peek().len;
    next();
  }
  return std::string(text_.substr(start, end - start));
}

// Reads the select list into items, each with its alias wrapped around it as an Alias node.
void Parser::select_items(std::vector<NodeP>& items) {
  // An empty list is accepted, so SELECT FROM t leaves items empty and raises no error here.
  if (at_statement_end() || at_kw(Kw::FROM) || at_op(Op::RParen)) return;
  do {
    // A bare * reads as an expression too, so that "* + d" reads back as it is written.
    NodeP item = expr();
    std::string alias;
    if (accept_kw(Kw::AS)) {
      // An alias after AS may be a string literal; without AS only an identifier is taken.
      if (peek().type == Tok::String) {
        alias = string_value(text_, next());
      } else {
        alias = identifier("an alias");
      }
    } else if (at_identifier() && !at_query_hints()) {
      alias = identifier("an alias");
    }
    if (!alias.empty()) {
      auto a = make<Alias>();
      a->operand = std::move(item);
      a->name = std::move(alias);
      item = std::move(a);
    }
    items.push_back(std::move(item));
  } while (accept_op(Op::Comma));
}

// Keeps one rule throughout: joins holds the joins of the last entry of from. A comma therefore
// has to close that entry before a new one is added.
void Parser::from_list(std::vector<NodeP>& from, std::vector<NodeP>& joins) {
  from.push_back(table_factor());
  while (true) {
    const Token& t = peek();
    if ((t.kw == Kw::CROSS || t.kw == Kw::OUTER) && at_word("APPLY", 1)) {
      // T-SQL's (and Oracle's) APPLY: a join of a table that reads the columns of those before it.
      auto j = make<Join>();
      // CROSS APPLY becomes a lateral cross join and OUTER APPLY a lateral left join, which keeps
      // a row for which the applied table yields nothing. Neither has an ON condition.
      if (next().kw == Kw::CROSS) {
        j->kind = JoinKind::Cross;
      } else {
        j->side = JoinSide::Left;
      }
      next();  // APPLY
      j->lateral = true;
      j->table = table_factor();
      joins.push_back(std::move(j));
    } else if (t.type == Tok::Word &&
               (t.kw == Kw::JOIN || t.kw == Kw::INNER || t.kw == Kw::LEFT || t.kw == Kw::RIGHT ||
                t.kw == Kw::FULL || t.kw == Kw::CROSS || t.kw == Kw::NATURAL)) {
      joins.push_back(join_clause());
    } else if (at_op(Op::Comma) && at_word("LATERAL", 1) && at_op(Op::LParen, 2)) {
      next();
      next();
      auto j = make<Join>();
      j->kind = JoinKind::Cross;
      j->lateral = true;
      j->table = table_factor();
      joins.push_back(std::move(j));
    } else if (accept_op(Op::Comma)) {
      // For FROM a JOIN b ON x, c JOIN d ON y: at the comma from is [a] and joins is [b], so a and
      // its join are folded into one JoinedTable. Then c is added and joins starts afresh with d.
      if (!joins.empty()) {
        auto jt = make<JoinedTable>();
        jt->table = std::move(from.back());
        jt->joins = std::move(joins);
        // A vector that was moved from is in an unspecified state, so it is emptied before further
        // joins are added.
        joins.clear();
        from.back() = std::move(jt);
      }
      from.push_back(table_factor());
    } else {
      return;
    }
  }
}

// Reads one item of FROM: rows written out, a parenthesised query, a template or parameter, a
// function call, or a named table. The first tokens decide, and the alias is read last.
NodeP Parser::table_factor() {
  DepthGuard guard(*this);
  const Token& t = peek();
  if (t.type == Tok::Op && t.op == Op::LParen && at_kw(Kw::VALUES, 1)) {
    // (VALUES (..), (..)) AS name (columns): rows written out.
    next();
    auto s = make<Subquery>();
    s->query = values_rows();
    expect_op(Op::RParen, "')'");
    s->alias = table_alias(&s->columns);
    return s;
  }
  if (t.type == Tok::Op && t.op == Op::LParen) {
    // A template block right after the parenthesis may expand to any query, so the body is kept as
    // text and not parsed.
    bool template_body = peek(1).type == Tok::Jinja;
    if (!template_body && !query_ahead()) fail(t, "Parenthesised joins are not supported");
    next();
    auto s = make<Subquery>();
    s->query = template_body ? opaque_until_close() : query();
    expect_op(Op::RParen, "')'");
    s->alias = table_alias(&s->columns);
    return s;
  }
  if (t.type == Tok::Jinja || t.type == Tok::Param) {
    NodeP factor = primary();
    std::string alias = table_alias(nullptr);
    if (alias.empty()) return factor;
    auto a = make<Alias>();
    a->operand = std::move(factor);
    a->name = std::move(alias);
    return a;
  }
  // Start and end of the dotted name are tracked in the source, because a function call below is
  // given its name as written and not the parsed parts.
  std::size_t name_start = t.pos;
  std::vector<std::string> path;
  path.push_back(identifier("a table name"));
  std::size_t name_end = name_start + t.len;
  while (at_op(Op::Dot)) {
    const Token& dot = next();
    // For sales..orders the first dot has been read and the second is next: dbo is added, and the
    // loop goes round again to read the second dot and orders, giving the path sales, dbo, orders.
    if (d_.spec->default_schema_dots && path.size() == 1 && at_op(Op::Dot)) {
      // database..table: the table of the user's default schema.
      soft(dot, "Default schema of '" + path.front() + "..' read as dbo; verify");
      path.emplace_back("dbo");
      continue;
    }
    const Token& part = peek();
    path.push_back(identifier("a table name"));
    name_end = part.pos + part.len;
  }
  // A parenthesis after the name means a table function, unless it opens a hint such as (NOLOCK).
  if (at_op(Op::LParen) && !at_bare_table_hint()) {
    NodeP call = function_call(std::string(text_.substr(name_start, name_end - name_start)), false);
    std::string alias = table_alias(nullptr);
    if (alias.empty()) return call;
    auto a = make<Alias>();
    a->operand = std::move(call);
    a->name = std::move(alias);
    return a;
  }
  auto table = make<Table>();
  table->path = std::move(path);
  // The remote name after @ may be dotted. The parts are checked one by one, but the link is
  // stored as one piece of source text.
  if (accept_op(Op::At)) {
    std::size_t link_start = peek().pos;
    std::size_t link_end = link_start;
    do {
      const Token& part = peek();
      identifier("a database link");
      link_end = part.pos + part.len;
    } while (accept_op(Op::Dot));
    table->dblink = std::string(text_.substr(link_start, link_end - link_start));
  }
  auto skip_hints = [&] {
    // T-SQL table hints, WITH (NOLOCK, INDEX(ix)) or the older (NOLOCK): they steer locks and plans,
    // never the rows read.
    if (!d_.spec->table_hints) return;
    // WITH counts as a hint only before a parenthesis; WITH UR, for one, is left for
    // trailing_query_clauses().
    const bool with = at_kw(Kw::WITH) && at_op(Op::LParen, 1);
    if (!with && !at_bare_table_hint()) return;
    const Token& at = peek();
    if (with) next();
    const std::size_t end = skip_parenthesised();
    soft(at, "Table hint " + std::string(text_.substr(at.pos, end - at.pos)) +
                 " dropped; DuckDB has no use for it");
  };
  // Hints may stand before the alias or after it, so both places are tried; each call does nothing
  // when there is no hint.
  skip_hints();
  table->alias = table_alias(nullptr);
  skip_hints();
  return table;
}

// A body that a template block begins (a macro call that yields a query): its text up to the
// matching parenthesis, kept verbatim.
NodeP Parser::opaque_until_close() {
  std::size_t start = peek().pos;
  std::size_t end = start;
  int depth = 0;
  // Also stops at the end of the text; the caller's expect_op() then reports the missing
  // parenthesis.
  while (peek().type != Tok::End && !(depth == 0 && at_op(Op::RParen))) {
    if (at_op(Op::LParen)) ++depth;
    if (at_op(Op::RParen)) --depth;
    end = peek().pos + peek().len;
    next();
  }
  auto r = make<Raw>();
  r->text = std::string(text_.substr(start, end - start));
  return r;
}

// Reads an optional alias and returns an empty string when there is none. After AS a name is
// required. Column names are read only behind an alias, and only for a caller that passes a place
// for them.
std::string Parser::table_alias(std::vector<std::string>* columns) {
  std::string alias;
  if (accept_kw(Kw::AS)) {
    alias = identifier("an alias");
  } else if (at_identifier() && !at_query_hints()) {
    alias = identifier("an alias");
  } else {
    return alias;
  }
  if (columns && at_op(Op::LParen)) *columns = name_list();
  return alias;
}

// Reads one join from its first word to its condition. Whether a condition is needed is not
// checked: ON, USING or neither is accepted for any kind.
NodeP Parser::join_clause() {
  auto j = make<Join>();
  j->natural = accept_kw(Kw::NATURAL);
  if (accept_kw(Kw::INNER)) {
    j->kind = JoinKind::Inner;
  } else if (accept_kw(Kw::CROSS)) {
    j->kind = JoinKind::Cross;
  } else if (at_kw(Kw::LEFT) || at_kw(Kw::RIGHT) || at_kw(Kw::FULL)) {
    Kw side = next().kw;
    j->side = side == Kw::LEFT ? JoinSide::Left : side == Kw::RIGHT ? JoinSide::Right : JoinSide::Full;
    // The side alone tells LEFT JOIN; the kind is set to Outer only when the word OUTER was
    // written, so the two spellings stay distinct.
    if (accept_kw(Kw::OUTER)) j->kind = JoinKind::Outer;
  }
  expect_kw(Kw::JOIN);
  // LATERAL is special only before a parenthesis, so a table of that name can still be joined.
  if (at_word("LATERAL") && at_op(Op::LParen, 1)) {
    next();
    j->lateral = true;
  }
  j->table = table_factor();
  if (accept_kw(Kw::ON)) {
    j->on = expr();
  } else if (accept_kw(Kw::USING)) {
    j->using_columns = name_list();
  }
  return j;
}

// At least one name is required: an empty pair of parentheses fails in identifier().
std::vector<std::string> Parser::name_list() {
  expect_op(Op::LParen, "'('");
  std::vector<std::string> names;
  do {
    names.push_back(identifier("a column name"));
  } while (accept_op(Op::Comma));
  expect_op(Op::RParen, "')'");
  return names;
}

std::vector<NodeP> Parser::order_items() {
  std::vector<NodeP> items;
  do {
    auto o = make<Ordered>();
    o->operand = expr();
    if (accept_kw(Kw::ASC)) {
      o->dir = SortDir::Asc;
    } else if (accept_kw(Kw::DESC)) {
      o->dir = SortDir::Desc;
    }
    if (accept_kw(Kw::NULLS)) {
      if (accept_kw(Kw::FIRST)) {
        o->nulls = NullsOrder::First;
      } else {
        expect_kw(Kw::LAST);
        o->nulls = NullsOrder::Last;
      }
    } else if (d_.spec->nulls_ascending != NullsOrder::None) {
      bool first = d_.spec->nulls_ascending == NullsOrder::First;
      if (o->dir == SortDir::Desc) first = !first;
      o->nulls = first ? NullsOrder::First : NullsOrder::Last;
    }
    items.push_back(std::move(o));
  } while (accept_op(Op::Comma));
  return items;
}

}  // namespace vz::sql::detail
