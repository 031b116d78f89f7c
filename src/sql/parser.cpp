// The reader's frame: tokens, problems, script splitting and statement dispatch.
#include "sql/parser.hpp"

#include "sql/column_types.hpp"

#include <unordered_set>

#include "support/ascii.hpp"
#include "support/logging.hpp"

namespace vz::sql::detail {

namespace {

// Highest total that DepthGuard accepts: 800 passes and 801 fails, which turns very deep nesting
// into a parse error instead of an exhausted call stack.
constexpr int kMaxDepth = 800;

// Statements kept as verbatim commands, by their first word.
bool is_command_word(std::string_view word) {
  static const std::unordered_set<std::string> words = {
      "ALTER",     "ANALYZE",    "ATTACH",   "AUDIT",     "BACKUP",   "BEGIN",    "CALL",      "CHECKPOINT",
      "CLOSE",     "COLLECT",    "COMMENT",  "COMMIT",    "CONNECT",  "COPY",     "CREATE",    "DATABASE",
      "DBCC",      "DEALLOCATE", "DECLARE",  "DEFINE",    "DEL",      "DESCRIBE", "DETACH",    "DISCONNECT",
      "DROP",      "END",        "EXEC",     "EXECUTE",   "EXIT",     "EXPLAIN",  "EXPORT",    "FETCH",
      "FLASHBACK", "GO",         "GRANT",    "HELP",      "IF",       "IMPORT",   "INS",       "INSTALL",
      "LOAD",      "LOCK",       "LOCKING",  "MERGE",     "NOAUDIT",  "OPEN",     "OPTIMIZE",  "PRAGMA",
      "PRINT",     "PROMPT",     "PURGE",    "RAISERROR", "REFRESH",  "RENAME",   "REORG",     "REPLACE",
      "RESET",     "RESTORE",    "RETURN",   "REVOKE",    "ROLLBACK", "RUNSTATS", "SAVEPOINT", "SET",
      "SHOW",      "SPOOL",      "THROW",    "UNDEFINE",  "UPD",      "UPSERT",   "USE",       "VACUUM",
      "VARIABLE",  "WAITFOR",    "WHENEVER", "WHILE",
  };
  // The longest words listed have 10 letters, so a longer name is turned away before an upper-case
  // copy is made.
  if (word.size() > 16) return false;
  return words.count(support::ascii::upper(word)) > 0;
}

using support::ascii::iequals;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

// Adds to the parser's depth and fails once the limit is passed. A constructor that throws gets no
// destructor call, so the amount is taken back by hand before fail() throws; otherwise depth_
// would stay too high.
DepthGuard::DepthGuard(Parser& p, int add) : p_(p), add_(add) {
  p_.depth_ += add_;
  if (p_.depth_ > kMaxDepth) {
    p_.depth_ -= add_;
    add_ = 0;
    p_.fail(p_.peek(), "Expression nested too deeply");
  }
}

Parser::Parser(std::string_view text, const Dialect& dialect, ErrorLevel level,
               std::vector<ParseProblem>* collected, const Schema* schema)
    : text_(text), d_(dialect), level_(level), toks_(tokenize(text, dialect)), schema_(schema) {
  // The collector is kept only at level Warn, so finish_statement can take a set collected_ to
  // mean Warn.
  if (level_ == ErrorLevel::Warn) collected_ = collected;
}

// Looking past the end gives the last token, so callers may test any distance ahead without a
// bounds check.
const Token& Parser::peek(std::size_t ahead) const {
  std::size_t k = i_ + ahead;
  return k < toks_.size() ? toks_[k] : toks_.back();
}

// Returns the current token and steps on, but stays on the last one, so repeated calls at the end
// keep returning it.
const Token& Parser::next() {
  const Token& t = toks_[i_];
  if (i_ + 1 < toks_.size()) ++i_;
  return t;
}

bool Parser::at_op(Op op, std::size_t ahead) const {
  const Token& t = peek(ahead);
  return t.type == Tok::Op && t.op == op;
}

bool Parser::at_kw(Kw kw, std::size_t ahead) const {
  const Token& t = peek(ahead);
  return t.type == Tok::Word && t.kw == kw;
}

bool Parser::accept_op(Op op) {
  if (!at_op(op)) return false;
  next();
  return true;
}

bool Parser::accept_kw(Kw kw) {
  if (!at_kw(kw)) return false;
  next();
  return true;
}

// Consumes the operator or throws: unexpected() ends in fail(), which does not return.
void Parser::expect_op(Op op, std::string_view what) {
  if (!accept_op(op)) unexpected(peek(), what);
}

void Parser::expect_kw(Kw kw) {
  if (!accept_kw(kw)) unexpected(peek(), keyword_text(kw));
}

// Only looks: the semicolon stays unread, and script() consumes it between statements.
bool Parser::at_statement_end() const {
  const Token& t = peek();
  return t.type == Tok::End || (t.type == Tok::Op && t.op == Op::Semicolon);
}

// Compares by text, for words that have no Kw of their own, such as MERGE or OPTION. A quoted
// identifier does not match, as its token type differs.
bool Parser::at_word(std::string_view upper, std::size_t ahead) const {
  const Token& t = peek(ahead);
  return t.type == Tok::Word && iequals(token_text(t), upper);
}

bool Parser::at_identifier(std::size_t ahead) const {
  const Token& t = peek(ahead);
  if (t.type == Tok::QuotedIdent) return true;
  return t.type == Tok::Word && !d_.is_reserved(t.kw);
}

// Reads a name: a quoted one is unwrapped by quoted_name, a bare one keeps its letter case. A word
// the dialect reserves is refused with an error that names what was expected.
std::string Parser::identifier(std::string_view what) {
  const Token& t = peek();
  if (t.type == Tok::QuotedIdent) return quoted_name(text_, next());
  if (t.type == Tok::Word && !d_.is_reserved(t.kw)) return std::string(token_text(next()));
  unexpected(t, what);
}

// Reads a dotted name part by part, so a.b.c gives a path of three; after a dot another name is
// required.
NodeP Parser::table_name() {
  auto table = std::make_shared<Table>();
  do {
    table->path.push_back(identifier("a table name"));
  } while (accept_op(Op::Dot));
  return table;
}

// Looks through any number of opening parentheses for the word that starts a query, without
// consuming anything: ((SELECT 1)) counts as a query, (a + 1) does not.
bool Parser::query_ahead() const {
  std::size_t k = 0;
  while (at_op(Op::LParen, k)) ++k;
  const Token& t = peek(k);
  if (t.type != Tok::Word) return false;
  return t.kw == Kw::SELECT || t.kw == Kw::WITH || (t.kw == Kw::SEL && d_.spec->sel_abbreviation);
}

// Throws at every error level. The soft problems gathered so far go into the same error, ahead of
// the fatal one, so they are not lost.
void Parser::fail(const Token& at, std::string description) {
  std::vector<ParseProblem> problems = std::move(soft_problems_);
  soft_problems_.clear();
  problems.push_back(problem_at(text_, at.pos, std::move(description)));
  throw ParseError(std::move(problems));
}

void Parser::unexpected(const Token& at, std::string_view expected) {
  // A character that forms no known operator is reported as such, since saying what was expected
  // instead would explain less.
  if (at.type == Tok::Op && at.op == Op::Other) {
    fail(at, "Unexpected character '" + std::string(token_text(at)) + "'");
  }
  std::string found = at.type == Tok::End ? "end of input" : "'" + std::string(token_text(at)) + "'";
  fail(at, "Expected " + std::string(expected) + " but found " + found);
}

// Records a problem that parsing can survive. Ignore drops it, Immediate throws it alone at once,
// and the other levels hold it until finish_statement.
void Parser::soft(const Token& at, std::string description) {
  if (level_ == ErrorLevel::Ignore) return;
  ParseProblem p = problem_at(text_, at.pos, std::move(description));
  if (level_ == ErrorLevel::Immediate) throw ParseError({std::move(p)});
  soft_problems_.push_back(std::move(p));
}

// Ends a statement: Raise throws what was collected, Warn logs it.
void Parser::finish_statement() {
  if (soft_problems_.empty()) return;
  std::vector<ParseProblem> problems = std::move(soft_problems_);
  soft_problems_.clear();
  if (level_ == ErrorLevel::Raise) throw ParseError(std::move(problems));
  // A collector given by the caller receives the problems; without one, Warn writes each to the
  // log.
  if (collected_) {
    collected_->insert(collected_->end(), std::make_move_iterator(problems.begin()),
                       std::make_move_iterator(problems.end()));
  } else if (level_ == ErrorLevel::Warn) {
    for (const auto& p : problems) {
      support::module_logger<"vastrel_zelto.sql">()->warn("{} (line {}, column {}): {}", p.description,
                                                          p.line, p.column, p.excerpt);
    }
  }
}

// Reads statements separated by semicolons into one entry each. An empty statement gives a null
// entry, so SELECT 1; yields the SELECT and then a null, while a text without tokens yields an
// empty list.
std::vector<NodeP> Parser::script() {
  std::vector<NodeP> out;
  if (peek().type == Tok::End) return out;
  // Holds the index of each statement's first token, in step with out, so that problems found
  // later by rewrite_script can be placed in the text.
  std::vector<std::size_t> starts;
  while (true) {
    starts.push_back(i_);
    const Token& start = peek();
    NodeP s = at_statement_end() ? nullptr : statement();
    if (s) skip_query_hints();
    // select_into clears into_ when it accepts the INTO. One still set here was read somewhere
    // that cannot create a table, such as a subquery.
    if (into_) fail(toks_[into_token_], "SELECT ... INTO is only allowed in the outermost query");
    if (!at_statement_end()) unexpected(peek(), "end of statement");
    if (s && d_.spec->rewrite) {
      std::vector<std::string> problems;
      // Without a schema the rewriter gets an empty set of column types.
      const ColumnTypes types = schema_ ? ColumnTypes(s, *schema_) : ColumnTypes();
      Rewriting rewriting{problems, types};
      s = d_.spec->rewrite(s, rewriting);
      // Rewriting works on nodes and not on tokens, so its problems are reported at the
      // statement's first token.
      for (auto& p : problems) soft(start, std::move(p));
    }
    // Comes after the rewrite so that problems from reading and from rewriting one statement are
    // reported together.
    finish_statement();
    out.push_back(std::move(s));
    if (peek().type == Tok::End) break;
    next();
  }
  if (d_.spec->rewrite_script) {
    std::vector<ScriptProblem> problems;
    // Runs once over the whole list, after each statement has had its own rewrite; its problems
    // need a further finish_statement to be raised or logged.
    d_.spec->rewrite_script(out, problems);
    for (auto& p : problems) soft(toks_[starts[p.statement]], std::move(p.text));
    finish_statement();
  }
  return out;
}

NodeP Parser::statement() {
  // Template blocks before a statement (a dbt config block) are read past; alone they stay verbatim.
  if (peek().type == Tok::Jinja) {
    std::size_t start = peek().pos;
    std::size_t k = 0;
    while (peek(k).type == Tok::Jinja) ++k;
    if (peek(k).type == Tok::End || (peek(k).type == Tok::Op && peek(k).op == Op::Semicolon)) {
      const Token& last = peek(k - 1);
      // Steps over the whole run of blocks. The text is cut from the source, from the first
      // block's start to the last one's end, so what stands between them is kept too.
      i_ += k;
      auto raw = std::make_shared<Jinja>();
      raw->text = std::string(text_.substr(start, last.pos + last.len - start));
      return raw;
    }
    // Read past them only when a statement follows; otherwise they start an expression.
    std::size_t save = i_;
    i_ += k;
    const Token& after = peek();
    bool statement_follows =
        query_ahead() || (after.type == Tok::Word &&
                          (after.kw == Kw::INSERT || after.kw == Kw::UPDATE || after.kw == Kw::DELETE ||
                           after.kw == Kw::TRUNCATE || is_command_word(token_text(after))));
    // Going back keeps the block as an operand: for {{ x }} + 1 it has to be read again by expr().
    if (!statement_follows) i_ = save;
  }
  if (d_.spec->sel_abbreviation && at_word("LOCKING")) locking_modifier();
  const Token& t = peek();
  if (query_ahead()) {
    // Reading the query sets into_ when it meets an INTO, and select_into then wraps the result in
    // a CreateTable.
    NodeP q = query();
    return into_ ? select_into(std::move(q)) : q;
  }
  if (t.type == Tok::Word) {
    // Teradata's abbreviations of INSERT, UPDATE and DELETE.
    if (d_.spec->sel_abbreviation) {
      // These three words are also in the command list, so in a dialect without the abbreviations
      // a statement starting with one is kept verbatim.
      if (at_word("INS")) return insert();
      if (at_word("UPD")) return update();
      if (at_word("DEL")) return delete_statement();
    }
    // MERGE is parsed only if INTO or a name follows; otherwise it falls through to the command
    // words below and is kept as text.
    if (at_word("MERGE") && (at_kw(Kw::INTO, 1) || at_identifier(1))) return merge();
    switch (t.kw) {
      case Kw::INSERT:
        return insert();
      case Kw::UPDATE: {
        // Teradata's atomic upsert, UPDATE ... ELSE INSERT ..., has no DuckDB form without a key.
        const std::size_t save = i_;
        // The ELSE INSERT shows only after the whole UPDATE has been read, so the position is
        // saved and command() reads the statement again from its start.
        NodeP u = update();
        if (!(at_kw(Kw::ELSE) && at_kw(Kw::INSERT, 1))) return u;
        i_ = save;
        soft(peek(), "UPDATE ... ELSE INSERT (an upsert) has no DuckDB equivalent; kept as written");
        return command();
      }
      case Kw::DELETE:
        return delete_statement();
      case Kw::TRUNCATE:
        return truncate();
      default:
        break;
    }
    // A null result means the form is not handled here, and control goes on to command(). That
    // reads from the current token, so these functions must leave the position unchanged when they
    // return null.
    if (at_word("CREATE")) {
      if (NodeP c = create_table()) return c;
    } else if (at_word("DROP")) {
      if (NodeP d = drop()) return d;
    } else if (t.kw == Kw::IF && d_.spec->object_id_guards) {
      if (NodeP d = guarded_drop()) return d;
    }
    if (is_command_word(token_text(t))) {
      if (iequals(token_text(t), "UPSERT")) {
        soft(t, "UPSERT has no DuckDB equivalent; kept as written");
      }
      return command();
    }
  }
  // Whatever is neither a query nor a known statement is read as an expression, so a lone a + b is
  // accepted.
  return expr();
}

void Parser::locking_modifier() {
  const Token& at = peek();
  std::size_t end = at.pos;
  while (peek().type != Tok::End && !at_statement_end()) {
    const bool mode = at_word("ACCESS") || at_word("READ") || at_word("WRITE") || at_word("EXCLUSIVE");
    end = peek().pos + peek().len;
    next();
    if (!mode) continue;
    // MODE and NOWAIT are each optional and are tried in this order after the mode word: for
    // LOCKING ROW FOR ACCESS MODE SELECT 1 reading stops in front of SELECT, which statement()
    // then parses.
    for (const char* word : {"MODE", "NOWAIT"}) {
      if (!at_word(word)) continue;
      end = peek().pos + peek().len;
      next();
    }
    break;
  }
  soft(at, std::string(text_.substr(at.pos, end - at.pos)) + " dropped; DuckDB has no use for it");
}

// SELECT ... INTO table: the query's result becomes a new table (a WITH before the SELECT comes along).
// The INTO must belong to the main SELECT: the query itself, a WITH's body or a set operation's first
// branch.
NodeP Parser::select_into(NodeP query) {
  const Node* main = query.get();
  // Goes down through WITH bodies and left operands to the SELECT that comes first. For WITH c AS
  // (...) SELECT a INTO t FROM c UNION SELECT ... that is the SELECT holding the INTO.
  while (main) {
    if (const auto* w = main->try_as<With>()) {
      main = w->body.get();
    } else if (const auto* o = main->try_as<SetOp>()) {
      main = o->left.get();
    } else {
      break;
    }
  }
  // Compares node identity: the INTO has to have been read in this very SELECT, so one in a later
  // branch or in a subquery is refused.
  if (main != into_select_)
    fail(toks_[into_token_], "SELECT ... INTO is only allowed in the outermost query");
  auto c = std::make_shared<CreateTable>();
  c->table = std::move(into_);
  c->query = std::move(query);
  // script() takes a remaining into_ as an error, so both fields are reset once the table has been
  // handed over.
  into_ = nullptr;
  into_select_ = nullptr;
  return c;
}

// T-SQL query hints, OPTION (MAXDOP 1, RECOMPILE), at the end of a statement: they only steer the plan.
bool Parser::at_query_hints() const {
  return d_.spec->table_hints && at_word("OPTION") && at_op(Op::LParen, 1);
}

// Recognises a hint written without WITH, as in FROM t (NOLOCK), by the first word in the
// parentheses, and consumes nothing.
bool Parser::at_bare_table_hint() const {
  static constexpr std::string_view kHints[] = {
      "NOLOCK",  "READUNCOMMITTED", "READCOMMITTED", "REPEATABLEREAD", "SERIALIZABLE", "HOLDLOCK",
      "UPDLOCK", "XLOCK",           "ROWLOCK",       "PAGLOCK",        "TABLOCK",      "TABLOCKX",
      "NOWAIT",  "READPAST",        "FASTFIRSTROW",  "INDEX",          "NOEXPAND",     "READCOMMITTEDLOCK",
  };
  if (!d_.spec->table_hints || !at_op(Op::LParen)) return false;
  for (std::string_view hint : kHints)
    if (at_word(hint, 1)) return hint != "INDEX" || at_op(Op::LParen, 2) || at_op(Op::Eq, 2);
  return false;
}

// Does nothing unless hints are ahead, so script() calls it after each statement that is not
// empty. The dropped text is quoted in the soft problem.
void Parser::skip_query_hints() {
  if (!at_query_hints()) return;
  const Token& at = peek();
  next();
  const std::size_t end = skip_parenthesised();
  soft(at, "Query hint " + std::string(text_.substr(at.pos, end - at.pos)) +
               " dropped; DuckDB has no use for it");
}

// Skips a balanced group and returns the text offset just behind it. Call it at the opening
// parenthesis: for (a (b)) the depth goes 1, 2, 1, 0. An unclosed group ends at the last token.
std::size_t Parser::skip_parenthesised() {
  int depth = 0;
  std::size_t end = peek().pos;
  do {
    if (at_op(Op::LParen)) ++depth;
    if (at_op(Op::RParen)) --depth;
    end = peek().pos + peek().len;
    next();
  } while (depth > 0 && peek().type != Tok::End);
  return end;
}

// CREATE [OR REPLACE] [EDITIONABLE] PROCEDURE / FUNCTION / TRIGGER / PACKAGE: a routine whose body may
// hold declarations and semicolons before its BEGIN.
bool Parser::creates_routine() const {
  if (!iequals(token_text(peek()), "CREATE")) return false;
  // Looks at up to five words after CREATE and gives up at the first token that is not a word.
  // CREATE OR REPLACE EDITIONABLE PROCEDURE matches at the fourth, while CREATE TABLE t ( stops at
  // the parenthesis.
  for (std::size_t k = 1; k <= 5; ++k) {
    const Token& t = peek(k);
    if (t.type != Tok::Word) return false;
    std::string_view w = token_text(t);
    if (iequals(w, "PROCEDURE") || iequals(w, "FUNCTION") || iequals(w, "TRIGGER") || iequals(w, "PACKAGE")) {
      return true;
    }
  }
  return false;
}

// Verbatim text up to the statement's end; BEGIN ... END blocks keep their inner semicolons.
NodeP Parser::command() {
  const Token& first = peek();
  std::size_t start = first.pos;
  std::size_t end = start;
  int depth = 0;
  bool pending_begin = false;  // DECLARE / CREATE PROCEDURE: declarations come before the BEGIN
  // A DECLARE followed by a parameter token is a single statement and opens no block. Otherwise
  // the block is counted as open from here, so the semicolons between declarations do not end the
  // command.
  if (first.kw == Kw::DECLARE && peek(1).type != Tok::Param) {
    depth = 1;
    pending_begin = true;
  }
  if (d_.spec->procedural_blocks && creates_routine()) {
    depth = 1;
    pending_begin = true;
  }
  Kw prev = Kw::None;
  while (true) {
    const Token& t = peek();
    if (t.type == Tok::End) break;
    // The test is <= 0 because a command may itself begin with END, which takes the depth to -1;
    // its semicolon must still end it.
    if (t.type == Tok::Op && t.op == Op::Semicolon && depth <= 0) break;
    if (t.type == Tok::Word) {
      switch (t.kw) {
        case Kw::BEGIN: {
          const Token& after = peek(1);
          // A BEGIN that starts a transaction has no matching END, so it must not raise the depth,
          // or the command would run on through the statements after it.
          bool transaction = after.type == Tok::End || (after.type == Tok::Op && after.op == Op::Semicolon) ||
                             after.kw == Kw::TRAN || after.kw == Kw::TRANSACTION || after.kw == Kw::WORK;
          if (transaction) break;
          if (pending_begin) {
            // This BEGIN belongs to the level already counted at the start. In DECLARE x INT;
            // BEGIN y; END; the depth stays 1 until END brings it to 0, and the last semicolon
            // ends the command.
            pending_begin = false;
          } else {
            ++depth;
          }
          break;
        }
        case Kw::CASE:
          // CASE is closed by an END as well, so it has to raise the depth; the CASE of END CASE
          // closes one and is left out.
          if (prev != Kw::END) ++depth;
          break;
        case Kw::IF:
        case Kw::LOOP:
          // END IF and END LOOP lower the depth through their END, so inside a block the opening
          // word raises it. The check of prev keeps the second word of such a pair from counting
          // as a new opening.
          if (depth > 0 && prev != Kw::END) ++depth;
          break;
        case Kw::END:
          --depth;
          break;
        default:
          break;
      }
      prev = t.kw;
    } else {
      // Anything that is not a word breaks the pair, so in END; IF the IF opens a new level.
      prev = Kw::None;
    }
    // Moves with each consumed token, so the text stops before the closing semicolon, which is
    // left for script().
    end = t.pos + t.len;
    next();
  }
  auto c = std::make_shared<Command>();
  c->text = std::string(trim(text_.substr(start, end - start)));
  return c;
}

}  // namespace vz::sql::detail
