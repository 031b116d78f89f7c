// Reading definition statements: CREATE TABLE and DROP TABLE / VIEW. A form they do not know (a
// storage clause, a foreign key, CREATE INDEX) is left to be kept as a verbatim command.
#include "sql/builders.hpp"
#include "sql/generator.hpp"
#include "sql/parser.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

// CREATE [GLOBAL | LOCAL] [TEMPORARY | TEMP] TABLE [IF NOT EXISTS] name (elements) | AS query.
NodeP Parser::create_table() {
  // Both the token position and the number of soft problems are remembered, so that give_up can
  // undo a half-read definition. The caller then finds the statement untouched and no problem is
  // reported for columns that end up inside a verbatim command.
  const std::size_t start = i_;
  const std::size_t problems = soft_problems_.size();
  auto give_up = [&]() -> NodeP {
    i_ = start;
    soft_problems_.resize(problems);
    return nullptr;
  };
  next();  // CREATE
  auto c = std::make_shared<CreateTable>();
  // Teradata's SET and MULTISET tables differ in duplicate rows, which a table created here never refuses.
  const bool teradata = d_.spec->format_phrases;
  // The words before TABLE are taken in whatever order they come. TEMPORARY, TEMP and Teradata's
  // VOLATILE set a flag on the node; the other words are read past and leave no trace in it.
  for (bool more = true; more;) {
    more = true;
    if (teradata && (at_kw(Kw::SET) || at_word("MULTISET"))) {
      next();
    } else if (at_word("GLOBAL") || at_word("LOCAL")) {
      next();
    } else if (at_word("TEMPORARY") || at_word("TEMP") || (teradata && at_word("VOLATILE"))) {
      next();
      c->temporary = true;
    } else {
      more = false;
    }
  }
  if (!accept_kw(Kw::TABLE)) return give_up();
  if (at_kw(Kw::IF) && at_kw(Kw::NOT, 1) && at_kw(Kw::EXISTS, 2)) {
    i_ += 3;
    c->if_not_exists = true;
  }
  if (!at_identifier()) return give_up();
  c->table = table_name();
  // Notes on what a column loses (T-SQL's IDENTITY, COLLATE), given once the statement is read.
  std::vector<std::pair<const Token*, std::string>> notes;
  // Teradata's table options before the columns: , NO FALLBACK, NO JOURNAL, ...
  while (teradata && at_op(Op::Comma)) {
    // `at` is the comma that opens one option. The address comparison lets the loop pass that
    // comma but stop at the next, so `, NO FALLBACK, NO JOURNAL (` gives two notes. The quoted
    // text starts one character after the comma and so brings its own leading space.
    const Token& at = peek();
    while (peek().type != Tok::End && !at_statement_end() && !(at_op(Op::Comma) && &peek() != &at) &&
           !at_op(Op::LParen) && !at_kw(Kw::AS)) {
      next();
    }
    const Token& last = toks_[i_ - 1];
    notes.emplace_back(&at, "Table options" +
                                std::string(text_.substr(at.pos + 1, last.pos + last.len - at.pos - 1)) +
                                " dropped; DuckDB has no use for them");
  }
  if (accept_kw(Kw::AS)) {
    // The parentheses of Teradata's AS (query) WITH DATA are taken off here, which leaves the WITH
    // behind them to this statement.
    const bool parenthesised = teradata && at_op(Op::LParen) && query_ahead();
    if (parenthesised) next();
    if (!query_ahead()) return give_up();
    c->query = query();
    if (parenthesised && !accept_op(Op::RParen)) return give_up();
    // WITH DATA fills the table; WITH NO DATA takes only the query's columns.
    if (teradata && at_kw(Kw::WITH) && (at_word("DATA", 1) || (at_word("NO", 1) && at_word("DATA", 2)))) {
      next();
      const bool no_data = at_word("NO");
      if (no_data) next();
      next();
      if (no_data) {
        // WITH NO DATA wraps the query as SELECT * FROM (query) AS query LIMIT 0: the columns and
        // their types stay, the rows do not.
        auto empty = std::make_shared<Select>();
        empty->items = {star()};
        auto source = std::make_shared<Subquery>();
        source->query = c->query;
        source->alias = "query";
        empty->from = {std::move(source)};
        empty->limit = integer(0);
        c->query = std::move(empty);
      }
    }
  } else if (accept_op(Op::LParen)) {
    do {
      NodeP element = table_element(notes);
      // One element of an unknown form gives up the whole table, since a definition kept in part
      // would silently lose that element. An empty list ends here too, as a closing parenthesis is
      // no element.
      if (!element) return give_up();
      c->elements.push_back(std::move(element));
    } while (accept_op(Op::Comma));
    if (!accept_op(Op::RParen)) return give_up();
  } else {
    return give_up();
  }
  // Teradata's index and commit options after the columns.
  while (teradata && !at_statement_end()) {
    // `at` marks the first word of the option, so the note below can quote everything from there
    // to the last token read, for example `UNIQUE PRIMARY INDEX (id)`.
    const Token& at = peek();
    if (at_word("UNIQUE") && at_word("PRIMARY", 1)) next();
    if (at_word("PRIMARY") && at_word("INDEX", 1)) {
      i_ += 2;
      // The index may have a name between INDEX and its column list.
      if (at_identifier() && at_op(Op::LParen, 1)) next();
      if (!at_op(Op::LParen)) return give_up();
      skip_parenthesised();
    } else if (at_word("NO") && at_word("PRIMARY", 1) && at_word("INDEX", 2)) {
      i_ += 3;
    } else if (at_kw(Kw::ON) && at_word("COMMIT", 1) && at_word("ROWS", 3)) {
      // The four tokens are ON COMMIT, one word that is not looked at, and ROWS.
      i_ += 4;
    } else {
      break;
    }
    const Token& last = toks_[i_ - 1];
    notes.emplace_back(&at, std::string(text_.substr(at.pos, last.pos + last.len - at.pos)) +
                                " dropped; DuckDB has no use for it");
  }
  // Anything left over is a clause this reader does not know. The notes become soft problems after
  // this test, the last point at which the statement can still be given up.
  if (!at_statement_end()) return give_up();
  for (auto& [at, text] : notes) soft(*at, std::move(text));
  return c;
}

// A column definition or a table constraint of CREATE TABLE; nullptr for a form that is not known.
NodeP Parser::table_element(std::vector<std::pair<const Token*, std::string>>& notes) {
  auto skip_clustering = [&] {
    if (at_word("CLUSTERED") || at_word("NONCLUSTERED")) next();
  };
  // Expects to stand at CHECK; both callers have already seen the parenthesis after it.
  auto check_condition = [&]() -> NodeP {
    next();  // CHECK
    expect_op(Op::LParen, "'('");
    NodeP condition = expr();
    expect_op(Op::RParen, "')'");
    return condition;
  };
  // The constraint's name is read and not kept; what it names is read by the tests that follow.
  if (at_word("CONSTRAINT")) {
    next();
    if (!at_identifier()) return nullptr;
    identifier("a constraint name");
  }
  const bool primary_key = at_word("PRIMARY") && at_word("KEY", 1);
  if (primary_key || at_word("UNIQUE")) {
    auto k = std::make_shared<TableConstraint>();
    k->constraint = primary_key ? ConstraintKind::PrimaryKey : ConstraintKind::Unique;
    i_ += primary_key ? 2 : 1;
    skip_clustering();
    if (!at_op(Op::LParen)) return nullptr;
    k->columns = name_list();
    return k;
  }
  if (at_word("CHECK") && at_op(Op::LParen, 1)) {
    auto k = std::make_shared<TableConstraint>();
    k->constraint = ConstraintKind::Check;
    k->check = check_condition();
    return k;
  }
  // A column needs a name and then a word or quoted name for its type. A name followed by anything
  // else is a form not known here.
  if (!at_identifier() || (peek(1).type != Tok::Word && peek(1).type != Tok::QuotedIdent)) return nullptr;
  auto column = std::make_shared<ColumnDef>();
  column->name = identifier("a column name");
  column->type = data_type();
  // Column options come in any order. Each branch reads at least one token, so the loop moves on
  // until a token that no branch knows.
  while (true) {
    if (at_kw(Kw::NOT) && at_kw(Kw::NULL_, 1)) {
      i_ += 2;
      column->not_null = true;
    } else if (accept_kw(Kw::NULL_)) {
    } else if (at_word("PRIMARY") && at_word("KEY", 1)) {
      i_ += 2;
      skip_clustering();
      column->primary_key = true;
    } else if (at_word("UNIQUE")) {
      next();
      skip_clustering();
      column->unique = true;
    } else if (accept_kw(Kw::DEFAULT)) {
      // Reading above the level of comparisons takes an arithmetic default and leaves the next
      // option alone: in `DEFAULT 1 + 2 NOT NULL` the value is 1 + 2 and NOT NULL goes to the next
      // round.
      column->default_value = expr(kPrecCmp + 1);
    } else if (at_word("CHECK") && at_op(Op::LParen, 1)) {
      column->check = check_condition();
    } else if (at_word("CONSTRAINT") && at_identifier(1)) {
      // The name of a column constraint is skipped; the constraint itself is read in the next
      // round.
      i_ += 2;
    } else if (at_word("IDENTITY")) {
      // The note takes the address of the IDENTITY token, so it has to be made before next() moves
      // on.
      notes.emplace_back(&peek(), "IDENTITY of column " + column->name +
                                      " has no DuckDB equivalent; the column gets no generated values");
      next();
      if (at_op(Op::LParen)) skip_parenthesised();
    } else if (d_.spec->format_phrases && at_word("CHARACTER") && at_kw(Kw::SET, 1) && at_identifier(2)) {
      i_ += 3;  // Teradata's character set: the text is the same
    } else if (d_.spec->format_phrases && (at_word("CASESPECIFIC") || at_word("UPPERCASE"))) {
      next();
    } else if (d_.spec->format_phrases && at_kw(Kw::NOT) && at_word("CASESPECIFIC", 1)) {
      notes.emplace_back(&peek(), "NOT CASESPECIFIC of column " + column->name +
                                      " dropped; DuckDB compares its text with regard to case");
      i_ += 2;
    } else if (d_.spec->format_phrases && (at_word("FORMAT") || at_word("TITLE")) &&
               peek(1).type == Tok::String) {
      i_ += 2;  // how the column is shown
    } else if (d_.spec->format_phrases && at_word("COMPRESS")) {
      next();
      // COMPRESS stands alone, with a list in parentheses, or with a single value. A comma or
      // closing parenthesis after it means that there is no value to read.
      if (at_op(Op::LParen)) {
        skip_parenthesised();
      } else if (!at_op(Op::Comma) && !at_op(Op::RParen)) {
        expr(kPrecCmp + 1);
      }
    } else if (at_word("COLLATE") && at_identifier(1)) {
      notes.emplace_back(&peek(), "COLLATE " + std::string(token_text(peek(1))) + " of column " +
                                      column->name + " dropped; DuckDB compares with its own collation");
      i_ += 2;
    } else {
      break;
    }
  }
  // A column ends at a comma or the list's closing parenthesis. Another token, such as REFERENCES,
  // is an option not known above, and nullptr makes create_table give up.
  if (!at_op(Op::Comma) && !at_op(Op::RParen)) return nullptr;
  return column;
}

// DROP TABLE | VIEW [IF EXISTS] name, ...
NodeP Parser::drop() {
  const std::size_t start = i_;
  next();  // DROP
  auto d = std::make_shared<Drop>();
  if (at_word("VIEW")) {
    next();
    d->view = true;
  } else if (!accept_kw(Kw::TABLE)) {
    i_ = start;
    return nullptr;
  }
  if (at_kw(Kw::IF) && at_kw(Kw::EXISTS, 1)) {
    i_ += 2;
    d->if_exists = true;
  }
  do {
    if (!at_identifier()) {
      i_ = start;
      return nullptr;
    }
    d->targets.push_back(table_name());
  } while (accept_op(Op::Comma));
  // END is accepted besides the statement's end because guarded_drop calls this inside BEGIN ...
  // END, where the semicolon before END may be absent.
  if (!at_statement_end() && !at_kw(Kw::END)) {
    i_ = start;
    return nullptr;
  }
  return d;
}

// T-SQL's guard before a drop, IF OBJECT_ID('tempdb..#t'[, 'U']) IS NOT NULL [BEGIN] DROP TABLE #t [END]:
// DROP TABLE IF EXISTS when the guard names the dropped table.
NodeP Parser::guarded_drop() {
  // drop() rewinds no further than its own DROP, so the way back to IF is kept here.
  const std::size_t start = i_;
  auto give_up = [&]() -> NodeP {
    i_ = start;
    return nullptr;
  };
  next();  // IF
  if (!at_word("OBJECT_ID") || !at_op(Op::LParen, 1) || peek(2).type != Tok::String) return give_up();
  next();
  next();
  const std::string object = string_value(text_, next());
  // The object type after the name is read but not compared with anything.
  if (accept_op(Op::Comma) && peek().type == Tok::String) next();
  if (!accept_op(Op::RParen) || !accept_kw(Kw::IS) || !accept_kw(Kw::NOT) || !accept_kw(Kw::NULL_)) {
    return give_up();
  }
  const bool block = accept_kw(Kw::BEGIN);
  if (!at_word("DROP")) return give_up();
  NodeP dropped = drop();
  if (!dropped) return give_up();
  if (block) {
    accept_op(Op::Semicolon);
    if (!accept_kw(Kw::END)) return give_up();
  }
  const auto& d = dropped->as<Drop>();
  // The part after the last dot is the name to compare: 'tempdb..#t' gives #t, and a text without
  // a dot is taken whole.
  const std::size_t dot = object.rfind('.');
  const std::string guarded = object.substr(dot == std::string::npos ? 0 : dot + 1);
  // The guard speaks of one object, so IF EXISTS means the same just when one table is dropped and
  // its last name part equals the guarded one, letter case aside. Otherwise the whole IF is given
  // up.
  if (d.view || d.targets.size() != 1 ||
      !support::ascii::iequals(d.targets[0]->as<Table>().path.back(), guarded)) {
    return give_up();
  }
  auto copy = std::make_shared<Drop>(d);
  copy->if_exists = true;
  return copy;
}

}  // namespace vz::sql::detail
