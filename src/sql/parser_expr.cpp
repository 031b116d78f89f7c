// Reading expressions: operators by precedence table, predicates, literals, functions and windows.
#include <algorithm>

#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/generator.hpp"
#include "sql/parser.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

// Binary operators: the token that spells them, the node they build and how tightly they bind.
struct InfixRow {
  // A row of the table sets either `op` or `kw` and leaves the other at None. The row that expr()
  // builds for a dialect's word operator leaves both at None, which does no harm as it is used
  // directly and not searched for.
  Op op;
  Kw kw;
  BinOp bin;
  // A higher number binds more tightly. expr() may replace it for the bitwise operators.
  int prec;
};

constexpr InfixRow kInfixRows[] = {
    {Op::None, Kw::OR, BinOp::Or, kPrecOr},
    {Op::None, Kw::AND, BinOp::And, kPrecAnd},
    {Op::Eq, Kw::None, BinOp::Eq, kPrecCmp},
    {Op::Neq, Kw::None, BinOp::Neq, kPrecCmp},
    {Op::Lt, Kw::None, BinOp::Lt, kPrecCmp},
    {Op::Le, Kw::None, BinOp::Lte, kPrecCmp},
    {Op::Gt, Kw::None, BinOp::Gt, kPrecCmp},
    {Op::Ge, Kw::None, BinOp::Gte, kPrecCmp},
    {Op::Concat, Kw::None, BinOp::Concat, kPrecConcat},
    {Op::Plus, Kw::None, BinOp::Add, kPrecAdd},
    {Op::Minus, Kw::None, BinOp::Sub, kPrecAdd},
    {Op::Star, Kw::None, BinOp::Mul, kPrecMul},
    {Op::Slash, Kw::None, BinOp::Div, kPrecMul},
    {Op::Percent, Kw::None, BinOp::Mod, kPrecMul},
    {Op::Ampersand, Kw::None, BinOp::BitAnd, kPrecConcat},
    {Op::Pipe, Kw::None, BinOp::BitOr, kPrecConcat},
};

// The row for a token, or nullptr when it is no operator of this table. The tests against None
// matter: without them a token whose own field is None would match the first row that leaves that
// field unset.
const InfixRow* infix_row(const Token& t) {
  for (const auto& row : kInfixRows) {
    if (t.type == Tok::Op && row.op != Op::None && t.op == row.op) return &row;
    if (t.type == Tok::Word && row.kw != Kw::None && t.kw == row.kw) return &row;
  }
  return nullptr;
}

// Date and time units that may follow an INTERVAL value.
bool is_interval_unit(std::string_view word) {
  static constexpr std::string_view kUnits[] = {
      "YEAR",   "YEARS",   "QUARTER",     "QUARTERS",     "MONTH",       "MONTHS",       "WEEK",
      "WEEKS",  "DAY",     "DAYS",        "HOUR",         "HOURS",       "MINUTE",       "MINUTES",
      "SECOND", "SECONDS", "MILLISECOND", "MILLISECONDS", "MICROSECOND", "MICROSECONDS",
  };
  // The word is put in upper case first, so units are recognised in any case; singular and plural
  // are listed separately.
  return std::find(std::begin(kUnits), std::end(kUnits), support::ascii::upper(word)) != std::end(kUnits);
}

template <class T>
std::shared_ptr<T> make() {
  return std::make_shared<T>();
}

// The bound seen from the other end of the partition. CurrentRow and an unset bound are their own
// mirror image.
BoundKind mirrored(BoundKind b) {
  switch (b) {
    case BoundKind::UnboundedPreceding:
      return BoundKind::UnboundedFollowing;
    case BoundKind::Preceding:
      return BoundKind::Following;
    case BoundKind::Following:
      return BoundKind::Preceding;
    case BoundKind::UnboundedFollowing:
      return BoundKind::UnboundedPreceding;
    default:
      return b;
  }
}

// The window with its order and frame reversed, so that a value function counting from the frame's
// last row (NTH_VALUE ... FROM LAST) can count from its first row instead.
NodeP reversed(const Window& w) {
  auto copy = std::make_shared<Window>(w);
  // Ascending and unstated directions become descending, and descending becomes ascending. NULLS
  // FIRST and NULLS LAST trade places, while an unstated null order stays unstated. An item that
  // is not an `Ordered` is a bare expression and gets wrapped.
  for (auto& item : copy->order_by) {
    const auto* o = item->try_as<Ordered>();
    auto flipped = make<Ordered>();
    flipped->operand = o ? o->operand : item;
    flipped->dir = o && o->dir == SortDir::Desc ? SortDir::Asc : SortDir::Desc;
    const NullsOrder nulls = o ? o->nulls : NullsOrder::None;
    flipped->nulls = nulls == NullsOrder::First  ? NullsOrder::Last
                     : nulls == NullsOrder::Last ? NullsOrder::First
                                                 : NullsOrder::None;
    item = std::move(flipped);
  }
  if (w.frame == FrameKind::None) {
    // With an order the frame runs from the partition's start to the current row's last peer.
    if (w.order_by.empty()) return copy;
    // The default frame, from the partition's start to the current row, written out in mirrored
    // form. It has to be spelled out because the default of the reversed window would again start
    // at the partition's start.
    copy->frame = FrameKind::Range;
    copy->start = BoundKind::CurrentRow;
    copy->end = BoundKind::UnboundedFollowing;
    return copy;
  }
  // A frame of one bound ends at the current row.
  const BoundKind end = w.end == BoundKind::None ? BoundKind::CurrentRow : w.end;
  // Start and end trade places as well as direction: ROWS BETWEEN 2 PRECEDING AND 1 FOLLOWING
  // becomes BETWEEN 1 PRECEDING AND 2 FOLLOWING, and ROWS 2 PRECEDING becomes BETWEEN CURRENT ROW
  // AND 2 FOLLOWING.
  copy->start = mirrored(end);
  copy->start_value = w.end == BoundKind::None ? nullptr : w.end_value;
  copy->end = mirrored(w.start);
  copy->end_value = w.start_value;
  return copy;
}

}  // namespace

// Precedence climbing: reads one operand, then takes operators as long as they bind at least as
// tightly as `min_prec`. Callers pass a level to say where reading must stop; 0 reads a whole
// expression.
NodeP Parser::expr(int min_prec) {
  // Counts one level of nesting until this call returns, by whichever way it returns.
  DepthGuard guard(*this);
  // Operators of one precedence chain in this loop (left-associative): a long chain of terms is read
  // without nesting, and only real nesting (parentheses, operands of higher precedence) counts against
  // the depth limit.
  NodeP left = unary();
  while (true) {
    // Each branch below tests its level before it reads a token or moves `left`, because leaving
    // the loop must hand back `left` whole and the operator unread for an outer call.
    const Token& t = peek();
    NodeP built;
    InfixRow word_row{};
    const InfixRow* row = infix_row(t);
    if (!row && t.type == Tok::Word && !d_.spec->word_operators.empty()) {
      // The word is compared in upper case, so the names in the dialect's list have to be in upper
      // case to match.
      const std::string word = support::ascii::upper(token_text(t));
      for (const auto& [name, op] : d_.spec->word_operators) {
        if (name != word) continue;
        word_row = {Op::None, Kw::None, op, precedence(op)};
        row = &word_row;
      }
    }
    if (row) {
      // Dialects with `additive_bitwise` put & and | on the level of + and -, so `a + b & c` is
      // read there from left to right as (a + b) & c.
      const bool bitwise = row->bin == BinOp::BitAnd || row->bin == BinOp::BitOr;
      const int prec = bitwise && d_.spec->additive_bitwise ? kPrecAdd : row->prec;
      // In `a * b + c` the right operand of * is read with a minimum above *, so it stops here at
      // + and returns b; the outer loop then adds c to the product.
      if (prec < min_prec) break;
      next();
      auto b = make<Binary>();
      b->op = row->bin;
      b->left = std::move(left);
      // One level higher than the operator itself keeps equal operators left-associative: `a - b -
      // c` reads b alone here, and the loop builds (a - b) - c.
      b->right = expr(prec + 1);
      built = std::move(b);
    } else if (at_op(Op::Caret) && d_.spec->additive_bitwise) {
      // T-SQL's exclusive or, at the level of + and -.
      if (kPrecAdd < min_prec) break;
      next();
      auto f = make<Func>();
      f->name = "XOR";
      f->args = {std::move(left), expr(kPrecAdd + 1)};
      built = std::move(f);
    } else if (at_op(Op::Caret) || at_op(Op::DoubleStar)) {
      // A power, binding more tightly than * and /.
      if (kPrecUnary < min_prec) break;
      next();
      auto c = std::make_shared<Call>(Kind::Power);
      // The right operand is read at the same level, not one above, which makes powers group from
      // the right: 2 ^ 3 ^ 2 is 2 ^ (3 ^ 2).
      c->args = {std::move(left), expr(kPrecUnary)};
      built = std::move(c);
    } else if (d_.spec->spark_operators && kPrecCmp >= min_prec && at_word("RLIKE")) {
      next();
      auto c = std::make_shared<Call>(Kind::RegexpLike);
      c->args = {std::move(left), expr(kPrecCmp + 1)};
      built = std::move(c);
    } else if (d_.spec->spark_operators && kPrecMul >= min_prec && at_word("DIV")) {
      // a DIV b: the division without a remainder.
      next();
      auto f = make<Func>();
      f->name = "DIVIDE";
      f->args = {std::move(left), expr(kPrecMul + 1)};
      built = std::move(f);
    } else if (kPrecCmp >= min_prec && t.type == Tok::Word &&
               (t.kw == Kw::IS || t.kw == Kw::IN || t.kw == Kw::BETWEEN || t.kw == Kw::LIKE ||
                t.kw == Kw::ILIKE ||
                (t.kw == Kw::NOT &&
                 (at_kw(Kw::IN, 1) || at_kw(Kw::BETWEEN, 1) || at_kw(Kw::LIKE, 1) || at_kw(Kw::ILIKE, 1))))) {
      // The condition above has looked one word past NOT, so a NOT that starts something else,
      // such as a column's NOT NULL, ends the expression instead of failing.
      if (accept_kw(Kw::IS)) {
        built = is_test(std::move(left));
      } else {
        bool negated = accept_kw(Kw::NOT);
        if (accept_kw(Kw::IN)) {
          auto x = make<In>();
          x->negated = negated;
          x->subject = std::move(left);
          expect_op(Op::LParen, "'('");
          // The same parenthesis opens a subquery or a list of values; one look ahead decides
          // which of the two fields is filled.
          if (query_ahead()) {
            x->query = query();
          } else {
            x->items = expr_list();
          }
          expect_op(Op::RParen, "')'");
          built = std::move(x);
        } else if (accept_kw(Kw::BETWEEN)) {
          auto x = make<Between>();
          x->negated = negated;
          x->subject = std::move(left);
          // The lower bound stops below the level of AND, so that the AND between the bounds is
          // not taken for a logical one. In `x BETWEEN 1 AND 5 AND y` the upper bound likewise
          // stops after 5, and the second AND joins y.
          x->low = expr(kPrecCmp + 1);
          expect_kw(Kw::AND);
          x->high = expr(kPrecCmp + 1);
          built = std::move(x);
        } else {
          const LikeOp op = next().kw == Kw::ILIKE ? LikeOp::ILike : LikeOp::Like;
          built = like_patterns(std::move(left), op, negated);
        }
      }
    } else {
      break;
    }
    left = std::move(built);
  }
  return left;
}

// The rest of `subject [NOT] LIKE pattern [ESCAPE e]`, after LIKE; `LIKE ANY (p, q)` matches one of the
// patterns and `LIKE ALL (p, q)` every one, as an OR or AND of single LIKEs (NOT LIKE ALL: none).
NodeP Parser::like_patterns(NodeP subject, LikeOp op, bool negated) {
  // ANY, SOME and ALL count as quantifiers when a parenthesis follows; otherwise the word is left
  // to be read as part of a pattern.
  const bool any = (at_word("ANY") || at_word("SOME")) && at_op(Op::LParen, 1);
  const bool all = at_kw(Kw::ALL) && at_op(Op::LParen, 1);
  std::vector<NodeP> patterns;
  if (any || all) {
    next();
    next();
    patterns = expr_list();
    expect_op(Op::RParen, "')'");
  } else {
    patterns.push_back(expr(kPrecCmp + 1));
  }
  // An ESCAPE after a list of patterns applies to each of them. The subject and the escape are one
  // shared node under all the LIKEs built below, so a later step must copy rather than change them
  // in place.
  NodeP escape = accept_kw(Kw::ESCAPE) ? expr(kPrecCmp + 1) : nullptr;
  NodeP out;
  for (auto& pattern : patterns) {
    auto x = make<Like>();
    x->op = op;
    x->negated = negated;
    x->subject = subject;
    x->pattern = std::move(pattern);
    x->escape = escape;
    // The NOT belongs to each LIKE: NOT LIKE ALL holds when the subject matches none of the patterns.
    out = !out ? NodeP(std::move(x)) : binary(all ? BinOp::And : BinOp::Or, std::move(out), std::move(x));
  }
  return out;
}

// The rest of `left IS [NOT] ...`, after IS: NULL, TRUE, FALSE, UNKNOWN or DISTINCT FROM an operand.
NodeP Parser::is_test(NodeP left) {
  // The NOT is read before the kind of test is known: for DISTINCT FROM it picks the opposite
  // operator, for the other tests it becomes a flag.
  const bool negated = accept_kw(Kw::NOT);
  if (accept_kw(Kw::DISTINCT)) {
    expect_kw(Kw::FROM);
    auto b = make<Binary>();
    b->op = negated ? BinOp::IsNotDistinctFrom : BinOp::IsDistinctFrom;
    b->left = std::move(left);
    b->right = expr(kPrecCmp + 1);
    return b;
  }
  auto x = make<IsNull>();
  x->negated = negated;
  x->operand = std::move(left);
  const Token& t = peek();
  if (t.type == Tok::Word && t.kw == Kw::NULL_) {
    x->value = IsValue::Null;
  } else if (t.type == Tok::Word && t.kw == Kw::TRUE) {
    x->value = IsValue::True;
  } else if (t.type == Tok::Word && t.kw == Kw::FALSE) {
    // UNKNOWN is compared as text, unlike NULL, TRUE and FALSE, which are matched by their
    // keyword.
    x->value = IsValue::False;
  } else if (t.type == Tok::Word && support::ascii::upper(token_text(t)) == "UNKNOWN") {
    x->value = IsValue::Unknown;
  } else {
    unexpected(t, "NULL, TRUE, FALSE, UNKNOWN or DISTINCT FROM");
  }
  next();
  return x;
}

// Reads the prefix operators and, when there are none, a primary with its suffixes. Operands come
// from expr() with a minimum level, so an operator that binds more loosely is left for the
// caller's loop.
NodeP Parser::unary() {
  const Token& t = peek();
  if (t.type == Tok::Word && t.kw == Kw::NOT) {
    next();
    auto u = make<Unary>();
    u->op = UnOp::Not;
    // NOT takes in comparisons but not AND: `NOT a = b AND c` is read as (NOT (a = b)) AND c.
    u->operand = expr(kPrecNot);
    return u;
  }
  if (t.type == Tok::Word && t.kw == Kw::PRIOR && d_.spec->hierarchical_queries) {
    next();
    auto u = make<Unary>();
    u->op = UnOp::Prior;
    u->operand = expr(kPrecUnary);
    return u;
  }
  // CONNECT_BY_ROOT x: the value of x at the root of the row's hierarchy.
  if (d_.spec->hierarchical_queries && at_word("CONNECT_BY_ROOT") &&
      (peek(1).type == Tok::Word || peek(1).type == Tok::QuotedIdent || at_op(Op::LParen, 1))) {
    next();
    auto u = make<Unary>();
    u->op = UnOp::ConnectByRoot;
    u->operand = expr(kPrecUnary);
    return u;
  }
  if (at_op(Op::Minus)) {
    next();
    auto u = make<Unary>();
    u->op = UnOp::Neg;
    // Powers and the suffixes read by postfix() bind more tightly than the sign: -2 ^ 2 is -(2 ^
    // 2) and -5::INT is -(5::INT).
    u->operand = expr(kPrecUnary);
    return u;
  }
  if (at_op(Op::Plus)) {
    next();
    // A plus sign leaves no node in the tree.
    return expr(kPrecUnary);
  }
  if (at_op(Op::Tilde)) {
    next();
    auto u = make<Unary>();
    u->op = UnOp::BitNot;
    u->operand = expr(kPrecUnary);
    return u;
  }
  return postfix(primary());
}

// Applies what may follow a value, wrapping the operand from the inside out: Teradata phrases
// first, then methods, `::` casts and DB2 durations. Because casts loop, `x::TEXT::INT` converts
// to TEXT and then to INT.
NodeP Parser::postfix(NodeP operand) {
  if (at_attribute_phrase()) operand = attribute_phrases(std::move(operand));
  // T-SQL methods on a value: (SELECT ... FOR XML PATH(''), TYPE).value('.', 'NVARCHAR(MAX)').
  while (d_.spec->method_calls && at_op(Op::Dot) && peek(1).type == Tok::Word && at_op(Op::LParen, 2) &&
         (operand->is<Subquery>() || operand->is<Paren>() || operand->is<MethodCall>())) {
    // The result is itself a MethodCall, which the loop condition admits, so chained methods are
    // read one after the other. On a plain column the dot belongs to its name and is handled by
    // name_chain().
    operand = method_call(std::move(operand));
  }
  while (at_op(Op::DoubleColon)) {
    next();
    auto c = make<Cast>();
    c->operand = std::move(operand);
    c->type = data_type();
    operand = std::move(c);
  }
  // DB2's labeled durations: CURRENT DATE - 7 DAYS.
  while (d_.spec->labeled_durations && peek().type == Tok::Word && is_interval_unit(token_text(peek()))) {
    auto iv = make<Interval>();
    iv->value = std::move(operand);
    iv->unit = support::ascii::upper(token_text(next()));
    // Units are stored in the singular, 7 DAYS as DAY. Cutting the last letter is enough because
    // none of the singular units in the list ends in S.
    if (iv->unit.back() == 'S') iv->unit.pop_back();
    operand = std::move(iv);
  }
  return operand;
}

// Reads one operand without suffixes. Numbers, parameters and Jinja blocks keep the text as
// written, so a long number loses no digits. A token that starts no operand leaves the switch and
// is reported at the end.
NodeP Parser::primary() {
  const Token& t = peek();
  switch (t.type) {
    case Tok::Number: {
      auto n = make<Number>();
      n->text = std::string(token_text(next()));
      if (n->text.front() == '$') n->text.erase(0, 1);  // T-SQL's money literal
      return n;
    }
    case Tok::String: {
      auto s = make<String>();
      s->value = string_value(text_, next());
      return s;
    }
    case Tok::Param: {
      auto p = make<Parameter>();
      p->text = std::string(token_text(next()));
      return p;
    }
    case Tok::Jinja: {
      auto j = make<Jinja>();
      j->text = std::string(token_text(next()));
      return j;
    }
    case Tok::QuotedIdent:
      return name_chain();
    case Tok::Word:
      // Lambdas are tried first, since their parameters would otherwise be read as columns.
      // lambda() reads nothing when it returns nullptr, so word_primary() starts at the same word.
      if (NodeP l = lambda()) return l;
      return word_primary();
    case Tok::Op:
      if (t.op == Op::LParen) return paren_primary();
      if (t.op == Op::Star) {
        next();
        auto star = make<Star>();
        star_exclusions(*star);
        return star;
      }
      break;
    case Tok::End:
      break;
  }
  unexpected(t, "an expression");
}

// lambda a, b: body (DuckDB) or a -> body (Spark); nullptr, nothing read, for anything else.
NodeP Parser::lambda() {
  auto l = make<Lambda>();
  // `k` is the offset of a parameter name, and each round skips a name and its comma. For `LAMBDA
  // a, b: a + b` it goes from 1 to 3, and the colon is then found at offset 4. Looking ahead like
  // this keeps LAMBDA usable as an ordinary name.
  std::size_t k = 1;
  while (at_word("LAMBDA") && at_identifier(k) && at_op(Op::Comma, k + 1)) k += 2;
  if (at_word("LAMBDA") && at_identifier(k) && at_op(Op::Colon, k + 1)) {
    next();
    do {
      l->params.push_back(identifier("a parameter name"));
    } while (accept_op(Op::Comma));
    expect_op(Op::Colon, "':'");
  } else if (d_.spec->tokens.backtick_identifiers && at_identifier() && at_op(Op::Minus, 1) &&
             at_op(Op::Gt, 2) && peek(1).pos + 1 == peek(2).pos) {
    // The arrow arrives as two tokens, a minus and a greater-than, which the condition requires to
    // touch in the text. This form takes a single parameter.
    l->params.push_back(identifier("a parameter name"));
    next();
    next();
  } else {
    return nullptr;
  }
  l->body = expr();
  return l;
}

// Handles words with a meaning of their own, then falls back to a name. Each case checks what
// follows the word; when that does not fit, it breaks out and the word may still be a timestamp
// word, a column or a call, unless the dialect reserves it.
NodeP Parser::word_primary() {
  const Token& t = peek();
  bool call_follows = at_op(Op::LParen, 1);
  switch (t.kw) {
    case Kw::NULL_:
      next();
      return make<NullLit>();
    case Kw::TRUE:
    case Kw::FALSE: {
      auto b = make<Boolean>();
      b->value = next().kw == Kw::TRUE;
      return b;
    }
    case Kw::CASE:
      return case_expr();
    case Kw::CAST:
    case Kw::TRY_CAST:
      if (call_follows) return cast_expr();
      break;
    case Kw::EXTRACT:
      // EXTRACT(unit FROM x); any other EXTRACT(...) is an ordinary call.
      if (call_follows && at_kw(Kw::FROM, 3)) return extract_expr();
      break;
    case Kw::EXISTS:
      if (call_follows) {
        next();
        // The two reads pass EXISTS and its parenthesis.
        next();
        auto e = make<Exists>();
        e->query = query();
        expect_op(Op::RParen, "')'");
        return e;
      }
      break;
    case Kw::INTERVAL: {
      const Token& v = peek(1);
      // A string, a number or a parenthesis must follow; before anything else INTERVAL is treated
      // as a name.
      if (v.type == Tok::String || v.type == Tok::Number || call_follows) return interval_expr();
      break;
    }
    case Kw::DATE:
    case Kw::TIMESTAMP:
    case Kw::TIME:
      if (peek(1).type == Tok::String) {
        auto l = make<TypedLiteral>();
        // The type comes from the keyword and so in one spelling, whatever case the text used. It
        // must be read before the value, as both statements advance the position.
        l->type = std::string(keyword_text(next().kw));
        l->value = string_value(text_, next());
        return l;
      }
      // Teradata's DATE and TIME alone: the current date and time.
      if (d_.spec->format_phrases && t.kw != Kw::TIMESTAMP && !call_follows && !at_op(Op::Dot, 1)) {
        // The condition above excludes a following parenthesis, which makes a call, and a
        // following dot, which makes the word a qualifier.
        auto c = make<Current>();
        c->which = next().kw == Kw::DATE ? CurrentKind::Date : CurrentKind::Time;
        return c;
      }
      break;
    case Kw::CURRENT_DATE:
    case Kw::CURRENT_TIME:
    case Kw::CURRENT_TIMESTAMP:
      if (!call_follows) {
        auto c = make<Current>();
        Kw kw = next().kw;
        c->which = kw == Kw::CURRENT_DATE   ? CurrentKind::Date
                   : kw == Kw::CURRENT_TIME ? CurrentKind::Time
                                            : CurrentKind::Timestamp;
        return c;
      }
      break;
    case Kw::CURRENT:
      if (d_.spec->current_with_space &&
          (at_kw(Kw::DATE, 1) || at_kw(Kw::TIMESTAMP, 1) || at_kw(Kw::TIME, 1))) {
        next();
        auto c = make<Current>();
        Kw kw = next().kw;
        c->which = kw == Kw::DATE   ? CurrentKind::Date
                   : kw == Kw::TIME ? CurrentKind::Time
                                    : CurrentKind::Timestamp;
        return c;
      }
      break;
    default:
      break;
  }
  if (!call_follows && !at_op(Op::Dot, 1) && t.type == Tok::Word && !d_.spec->timestamp_words.empty()) {
    const std::string word = support::ascii::upper(token_text(t));
    for (std::string_view w : d_.spec->timestamp_words) {
      // As with the word operators, the dialect's list has to be in upper case for a word to
      // match.
      if (w == word) {
        next();
        return make<Current>();
      }
    }
  }
  if (d_.is_reserved(t.kw)) {
    // LEFT and RIGHT are join words but also functions, as in LEFT(s, 3). They skip the function
    // table and stay calls by name. `t` is still the word after next(), as token references
    // outlive the step.
    if (call_follows && (t.kw == Kw::LEFT || t.kw == Kw::RIGHT)) {
      next();
      return function_call(support::ascii::upper(token_text(t)), false);
    }
    unexpected(t, "an expression");
  }
  return name_chain();
}

// name[.name...] as a column, `t.*`, or a function call when a parenthesis follows.
NodeP Parser::name_chain() {
  const Token& first = peek();
  std::vector<std::string> parts;
  // True for a single unquoted word. This decides whether a call may be looked up as a built-in
  // and whether the word may stand for a function written without parentheses.
  bool plain = first.type == Tok::Word;
  parts.push_back(first.type == Tok::QuotedIdent ? quoted_name(text_, first)
                                                 : std::string(token_text(first)));
  std::size_t end = first.pos + first.len;
  next();
  while (at_op(Op::Dot)) {
    if (at_op(Op::Star, 1)) {
      next();
      next();
      auto s = make<Star>();
      s->qualifier = std::move(parts);
      star_exclusions(*s);
      return s;
    }
    const Token& part = peek(1);
    // A dot before anything but a name is left unread for the caller.
    if (part.type != Tok::Word && part.type != Tok::QuotedIdent) break;
    next();
    parts.push_back(part.type == Tok::QuotedIdent ? quoted_name(text_, part) : std::string(token_text(part)));
    end = part.pos + part.len;
    next();
    plain = false;
  }
  // In Teradata's dialect `price (FORMAT '...')` is a column with a phrase, not a call, and is
  // left to postfix(). For a call the name is cut from the text from first to last part, so quotes
  // and dots stay as written.
  if (at_op(Op::LParen) && !at_attribute_phrase()) {
    return function_call(std::string(text_.substr(first.pos, end - first.pos)), plain);
  }
  // USER, LOCALTIMESTAMP, ... alone call the function: kept as the word, never written as a column.
  if (plain && is_niladic_function(parts.back())) {
    auto k = make<Keyword>();
    k->word = std::move(parts.back());
    return k;
  }
  // The last part is the column, the parts before it the qualifier: a.b.c gives the name c and the
  // qualifier a, b. Oracle's outer join mark, when it follows, is kept as a flag.
  auto c = make<Column>();
  c->name = std::move(parts.back());
  parts.pop_back();
  c->qualifier = std::move(parts);
  if (accept_op(Op::OuterJoin)) c->outer_join_mark = true;
  return c;
}

// `* EXCLUDE (a, b)`, or `* EXCEPT (a, b)` as Spark writes it: the columns a star leaves out.
void Parser::star_exclusions(Star& star) {
  const bool exclude = at_word("EXCLUDE") || (d_.spec->tokens.backtick_identifiers && at_kw(Kw::EXCEPT));
  // The whole shape is checked before anything is read, because EXCEPT also joins two queries. In
  // `SELECT * EXCEPT (SELECT ...` the word after the parenthesis is reserved, so the star ends
  // here and EXCEPT is left for the query reader.
  if (!exclude || !at_op(Op::LParen, 1) || !(peek(2).type == Tok::Word || peek(2).type == Tok::QuotedIdent) ||
      d_.is_reserved(peek(2).kw)) {
    return;
  }
  next();
  star.excluded = name_list();
}

NodeP Parser::method_call(NodeP operand) {
  next();  // .
  auto m = make<MethodCall>();
  m->operand = std::move(operand);
  m->name = std::string(token_text(next()));
  expect_op(Op::LParen, "'('");
  if (!at_op(Op::RParen)) m->args = expr_list();
  expect_op(Op::RParen, "')'");
  return m;
}

// A parenthesis opens a subquery, a tuple or a grouped expression. Grouping keeps its own `Paren`
// node, so the tree records that it was written. set_list() also uses this for the left side of
// `(b, c) = (query)`.
NodeP Parser::paren_primary() {
  next();  // (
  if (query_ahead()) {
    auto s = make<Subquery>();
    s->query = query();
    expect_op(Op::RParen, "')'");
    return s;
  }
  NodeP first = expr();
  if (accept_op(Op::Comma)) {
    auto t = make<Tuple>();
    t->items.push_back(std::move(first));
    auto rest = expr_list();
    for (auto& r : rest) t->items.push_back(std::move(r));
    expect_op(Op::RParen, "')'");
    return t;
  }
  expect_op(Op::RParen, "')'");
  auto p = make<Paren>();
  p->inner = std::move(first);
  return p;
}

// The calls that standard SQL writes with words between their arguments: TRIM([BOTH | LEADING |
// TRAILING] [chars] FROM s), POSITION(part IN s), SUBSTRING(s FROM start [FOR length]), and T-SQL's
// PARSE(s AS type [USING culture]); nullptr (nothing read) for a call written otherwise.
NodeP Parser::keyword_call(std::string_view name) {
  const std::string upper = support::ascii::upper(name);
  auto call = [](std::string_view function, std::vector<NodeP> args) {
    auto f = make<Func>();
    f->name = std::string(function);
    f->args = std::move(args);
    return f;
  };
  // Reading back to the parenthesis when the call is written otherwise, without the problems found.
  const std::size_t save = i_;
  // Operands read before the call turns out to be written otherwise may have added soft problems.
  // They are cut off again, because the ordinary reading goes over the same operands and would
  // report them twice.
  const std::size_t problems = soft_problems_.size();
  auto written_otherwise = [&]() -> NodeP {
    i_ = save;
    soft_problems_.resize(problems);
    return nullptr;
  };
  next();  // (
  if (upper == "TRIM") {
    std::string_view function = "TRIM";
    if (at_word("LEADING") || at_word("TRAILING") || at_word("BOTH")) {
      // The side becomes a function of its own: TRIM(LEADING 'x' FROM s) is built as LTRIM(s,
      // 'x').
      const std::string side = support::ascii::upper(token_text(next()));
      function = side == "LEADING" ? "LTRIM" : side == "TRAILING" ? "RTRIM" : "TRIM";
    } else if (!query_ahead() && !at_kw(Kw::FROM)) {
      // TRIM(s) or TRIM(chars FROM s): a FROM must follow the first operand.
      NodeP first = expr();
      if (accept_op(Op::RParen)) return call(function, {std::move(first)});
      // A comma after the first operand, as in TRIM(s, 'x'), leads back to the ordinary reading of
      // arguments.
      if (!accept_kw(Kw::FROM)) return written_otherwise();
      NodeP subject = expr();
      expect_op(Op::RParen, "')'");
      // The operands change places: SQL writes the characters first, the function takes the text
      // first.
      return call(function, {std::move(subject), std::move(first)});
    }
    NodeP chars = at_kw(Kw::FROM) ? nullptr : expr();
    expect_kw(Kw::FROM);
    NodeP subject = expr();
    expect_op(Op::RParen, "')'");
    if (!chars) return call(function, {std::move(subject)});
    return call(function, {std::move(subject), std::move(chars)});
  }
  if (upper == "POSITION") {
    // Reading above the level of comparisons stops at IN, which would otherwise be taken for the
    // predicate. POSITION('b' IN 'abc') becomes INSTR('abc', 'b').
    NodeP part = expr(kPrecCmp + 1);
    if (!accept_kw(Kw::IN)) return written_otherwise();
    NodeP subject = expr();
    expect_op(Op::RParen, "')'");
    return call("INSTR", {std::move(subject), std::move(part)});
  }
  if (upper == "SUBSTRING" || upper == "SUBSTR") {
    NodeP subject = expr();
    if (!accept_kw(Kw::FROM)) return written_otherwise();
    // The braces evaluate from left to right, so the subject is moved in before the start is read.
    // SUBSTRING(s FROM 2 FOR 3) becomes SUBSTRING(s, 2, 3); without FOR there are two arguments.
    std::vector<NodeP> args{std::move(subject), expr()};
    if (accept_kw(Kw::FOR)) args.push_back(expr());
    expect_op(Op::RParen, "')'");
    return call("SUBSTRING", std::move(args));
  }
  if ((upper == "PARSE" || upper == "TRY_PARSE") && d_.spec->convert_type_first) {
    auto c = make<Cast>();
    c->operand = expr();
    expect_kw(Kw::AS);
    c->type = data_type();
    if (accept_kw(Kw::USING)) expr();  // the culture: texts are read as the default one reads them
    expect_op(Op::RParen, "')'");
    c->try_cast = upper == "TRY_PARSE";
    return c;
  }
  return written_otherwise();
}

// Reads the arguments from the opening parenthesis, then the clauses tied to the call, and builds
// a node in one of three ways: by the dialect's function row, as a typed `Call`, or as a `Func`
// under its own name when no row fits. The name must have been read just before, as problems are
// reported at the token behind the position.
NodeP Parser::function_call(std::string name, bool builtin_lookup) {
  const Token& at = i_ > 0 ? toks_[i_ - 1] : peek();  // the (last part of the) name
  if (builtin_lookup) {
    static constexpr std::string_view kKeywordCalls[] = {"TRIM",   "POSITION", "SUBSTRING",
                                                         "SUBSTR", "PARSE",    "TRY_PARSE"};
    for (std::string_view k : kKeywordCalls) {
      if (!support::ascii::iequals(name, k)) continue;
      if (NodeP special = keyword_call(name)) return function_suffixes(std::move(special));
      break;
    }
  }
  expect_op(Op::LParen, "'('");
  FunctionCall call;
  call.name = name;
  if (accept_kw(Kw::DISTINCT)) {
    call.distinct = true;
  } else {
    accept_kw(Kw::ALL);
  }
  if (at_op(Op::Star) && at_op(Op::RParen, 1)) {
    // The star is read here directly and not as an expression, so COUNT(*) gets one plain `Star`
    // argument.
    next();
    call.args.push_back(make<Star>());
  } else if (d_.spec->convert_type_first && builtin_lookup && at_op(Op::Comma, data_type_length()) &&
             (support::ascii::iequals(name, "CONVERT") || support::ascii::iequals(name, "TRY_CONVERT"))) {
    // CONVERT(type, value[, style]): the type travels as a CAST of nothing.
    auto type = make<Cast>();
    // The condition has already measured the type and found a comma right behind it.
    // CONVERT(VARCHAR(10), x) has four tokens before that comma, while in CONVERT(a.b, c) a dot
    // follows the first word, so it is read as an ordinary call.
    type->type = data_type();
    call.args.push_back(std::move(type));
    expect_op(Op::Comma, "','");
    for (auto& a : expr_list()) call.args.push_back(std::move(a));
  } else if (!at_op(Op::RParen)) {
    call.args = expr_list();
  }
  // An ordered aggregate, STRING_AGG(x, sep ORDER BY y): the order travels as WITHIN GROUP.
  std::vector<NodeP> order_in_call;
  if (at_kw(Kw::ORDER) && at_kw(Kw::BY, 1)) {
    next();
    next();
    order_in_call = order_items();
  }
  // The treatment is accepted inside the parentheses here and behind them further down. When both
  // are written, the later one decides, so RESPECT NULLS behind the call clears an earlier IGNORE.
  bool ignore_nulls = at_null_treatment() && support::ascii::upper(token_text(peek())) == "IGNORE";
  if (at_null_treatment()) {
    next();
    next();
  }
  expect_op(Op::RParen, "')'");
  // Oracle's NTH_VALUE(x, n) FROM FIRST | FROM LAST, before the null treatment and OVER.
  bool from_last = false;
  // FROM after a call is normally the query's own clause. It is taken as part of the call when
  // FIRST or LAST follows and then OVER or a null treatment, so a table named `first` still works.
  if (at_kw(Kw::FROM) && (at_kw(Kw::FIRST, 1) || at_kw(Kw::LAST, 1)) &&
      (at_kw(Kw::OVER, 2) || at_null_treatment(2))) {
    next();
    from_last = next().kw == Kw::LAST;
  }
  if (at_null_treatment()) {
    ignore_nulls = support::ascii::upper(token_text(peek())) == "IGNORE";
    next();
    next();
  }
  NodeP filter;
  // FILTER is compared as text and needs `(WHERE` behind it, which leaves the word free to be an
  // alias.
  if (peek().type == Tok::Word && support::ascii::upper(token_text(peek())) == "FILTER" &&
      at_op(Op::LParen, 1) && at_kw(Kw::WHERE, 2)) {
    next();
    next();
    next();
    filter = expr();
    expect_op(Op::RParen, "')'");
  }
  NodeP node;
  // A qualified name is looked up too: tables list only the packaged functions they mean
  // (DBMS_RANDOM.VALUE).
  if (builtin_lookup || name.find('.') != std::string::npos) {
    auto it = d_.functions.find(support::ascii::upper(name));
    if (it != d_.functions.end()) {
      const FunctionRow& row = it->second;
      // Such a row does nothing on purpose: `node` stays null and the call is built by name below.
      if (!row.build && row.kind == Kind::Func) {
        // Listed to stay anonymous in this dialect.
      } else if (row.build) {
        // One list serves all calls of the parser. That works because the arguments, with any
        // calls nested in them, have been read by now and their problems already reported.
        call_problems_.clear();
        call.problems = &call_problems_;
        node = row.build(call);
        for (auto& p : call_problems_) soft(at, std::move(p));
      } else {
        int n = static_cast<int>(call.args.size());
        // A negative maximum means no upper limit. With a number of arguments outside the range,
        // the call is not the function the row describes and keeps its name.
        if (n >= row.min_args && (row.max_args < 0 || n <= row.max_args)) {
          auto c = std::make_shared<Call>(row.kind);
          // Copied, not moved: when the call carries an ORDER BY, the node made here is set aside
          // and the arguments are used once more below.
          c->args = call.args;
          c->distinct = call.distinct;
          node = std::move(c);
        }
      }
    }
  }
  if (from_last) {
    // FROM LAST is carried out by reversing the window, so there must be one, and the function
    // must be one without a typed node of its own. The test for OVER with its parenthesis also
    // ensures that function_suffixes() returns a `Window`.
    if (node || !order_in_call.empty() || !at_kw(Kw::OVER) || !at_op(Op::LParen, 1)) {
      fail(at, "FROM LAST needs a value function with OVER");
    }
    auto f = make<Func>();
    f->name = std::move(name);
    f->args = std::move(call.args);
    f->ignore_nulls = ignore_nulls;
    return reversed(function_suffixes(std::move(f))->as<Window>());
  }
  // An ORDER BY among the arguments wins over a node from the table. STRING_AGG(x, ',' ORDER BY y)
  // becomes a `WithinGroup` around STRING_AGG(x, ',') ordered by y, and an OVER behind it wraps
  // that in turn.
  if (!node || !order_in_call.empty()) {
    auto f = make<Func>();
    f->name = std::move(name);
    f->args = std::move(call.args);
    f->distinct = call.distinct;
    f->ignore_nulls = ignore_nulls;
    f->filter = std::move(filter);
    if (order_in_call.empty()) return function_suffixes(std::move(f));
    auto w = make<WithinGroup>();
    w->function = std::move(f);
    w->order_by = std::move(order_in_call);
    return function_suffixes(std::move(w));
  }
  // The node came from the table without these clauses, so they are added to a copy. A `Call` can
  // take the filter but not IGNORE NULLS; what cannot be attached is reported and the node goes on
  // without it.
  if (filter || ignore_nulls) {
    if (const auto* f = node->try_as<Func>()) {
      auto copy = std::make_shared<Func>(*f);
      copy->ignore_nulls = ignore_nulls;
      copy->filter = std::move(filter);
      node = std::move(copy);
    } else if (const auto* c = node->try_as<Call>(); c && !ignore_nulls) {
      auto copy = std::make_shared<Call>(*c);
      copy->filter = std::move(filter);
      node = std::move(copy);
    } else {
      soft(at, "IGNORE NULLS or FILTER cannot be kept on " + name);
    }
  }
  return function_suffixes(std::move(node));
}

// WITHIN GROUP (ORDER BY ..), KEEP (DENSE_RANK FIRST|LAST ORDER BY ..) and OVER (..) after a call.
NodeP Parser::function_suffixes(NodeP call) {
  // Each suffix wraps the call read so far, in the order they are written, so KEEP followed by
  // OVER gives a window around the `Keep`. Each is recognised by two tokens; OVER without a
  // parenthesis is left unread.
  if (at_kw(Kw::WITHIN) && at_kw(Kw::GROUP, 1)) {
    next();
    next();
    expect_op(Op::LParen, "'('");
    expect_kw(Kw::ORDER);
    expect_kw(Kw::BY);
    auto w = make<WithinGroup>();
    w->function = std::move(call);
    w->order_by = order_items();
    expect_op(Op::RParen, "')'");
    call = std::move(w);
  }
  if (at_kw(Kw::KEEP) && at_op(Op::LParen, 1)) {
    next();
    next();
    expect_kw(Kw::DENSE_RANK);
    auto k = make<Keep>();
    if (accept_kw(Kw::LAST)) {
      k->last = true;
    } else {
      expect_kw(Kw::FIRST);
    }
    expect_kw(Kw::ORDER);
    expect_kw(Kw::BY);
    k->function = std::move(call);
    k->order_by = order_items();
    expect_op(Op::RParen, "')'");
    call = std::move(k);
  }
  if (at_kw(Kw::OVER) && at_op(Op::LParen, 1)) return window_spec(std::move(call));
  return call;
}

NodeP Parser::window_spec(NodeP function) {
  next();  // OVER
  expect_op(Op::LParen, "'(' after OVER");
  auto w = make<Window>();
  w->function = std::move(function);
  if (accept_kw(Kw::PARTITION)) {
    expect_kw(Kw::BY);
    w->partition_by = expr_list();
  }
  if (accept_kw(Kw::ORDER)) {
    expect_kw(Kw::BY);
    w->order_by = order_items();
  }
  const Token& f = peek();
  if (f.type == Tok::Word && (f.kw == Kw::ROWS || f.kw == Kw::RANGE || f.kw == Kw::GROUPS)) {
    next();
    // With a single bound just the start is filled; reversed() reads the unset end as the current
    // row.
    w->frame = f.kw == Kw::ROWS ? FrameKind::Rows : f.kw == Kw::RANGE ? FrameKind::Range : FrameKind::Groups;
    if (accept_kw(Kw::BETWEEN)) {
      frame_bound(w->start, w->start_value);
      expect_kw(Kw::AND);
      frame_bound(w->end, w->end_value);
    } else {
      frame_bound(w->start, w->start_value);
    }
  }
  expect_op(Op::RParen, "')'");
  return w;
}

void Parser::frame_bound(BoundKind& kind, NodeP& value) {
  if (accept_kw(Kw::UNBOUNDED)) {
    if (accept_kw(Kw::PRECEDING)) {
      kind = BoundKind::UnboundedPreceding;
    } else {
      expect_kw(Kw::FOLLOWING);
      kind = BoundKind::UnboundedFollowing;
    }
    return;
  }
  if (accept_kw(Kw::CURRENT)) {
    expect_kw(Kw::ROW);
    kind = BoundKind::CurrentRow;
    return;
  }
  // The offset is read above the level of AND, so that in `BETWEEN 2 PRECEDING AND 1 FOLLOWING`
  // the AND stays for window_spec().
  value = expr(kPrecAnd + 1);
  if (accept_kw(Kw::PRECEDING)) {
    kind = BoundKind::Preceding;
  } else {
    expect_kw(Kw::FOLLOWING);
    kind = BoundKind::Following;
  }
}

NodeP Parser::case_expr() {
  next();  // CASE
  auto c = make<Case>();
  // `CASE x WHEN` compares x with each branch; in `CASE WHEN` the operand stays null and the
  // branches are conditions.
  if (!at_kw(Kw::WHEN)) c->operand = expr();
  if (!at_kw(Kw::WHEN)) unexpected(peek(), "WHEN");
  while (accept_kw(Kw::WHEN)) {
    // Conditions and results alternate in one flat list: WHEN 1 THEN 'a' WHEN 2 THEN 'b' gives 1,
    // 'a', 2, 'b'. Code that walks it has to go in steps of two.
    c->branches.push_back(expr());
    expect_kw(Kw::THEN);
    c->branches.push_back(expr());
  }
  if (accept_kw(Kw::ELSE)) c->else_value = expr();
  expect_kw(Kw::END);
  return c;
}

NodeP Parser::cast_expr() {
  auto c = make<Cast>();
  c->try_cast = next().kw == Kw::TRY_CAST;
  expect_op(Op::LParen, "'('");
  c->operand = expr();
  expect_kw(Kw::AS);
  c->type = data_type();
  NodeP formatted;
  if (d_.spec->format_phrases && at_word("FORMAT") && peek(1).type == Tok::String) {
    const Token& at = next();
    formatted = converted_in_format(c->operand, c->type, string_value(text_, next()), at);
  }
  expect_op(Op::RParen, "')'");
  // A conversion that uses the format replaces the cast altogether; without one the plain cast is
  // returned.
  return formatted ? formatted : c;
}

// A conversion with a FORMAT phrase: text read as a date or time in the format, a date or time written
// as text in it; nullptr (a plain conversion) for a format of numbers or one without an equivalent,
// reported.
NodeP Parser::converted_in_format(const NodeP& value, const DataType& type, const std::string& format,
                                  const Token& at) {
  const std::string oracle = teradata_format_to_oracle(format);
  // The type name has already been through data_type(), so these are the names after the dialect's
  // mapping.
  const bool to_date = type.name == "DATE" || type.name.starts_with("TIMESTAMP") || type.name == "TIME";
  const bool to_text = type.name == "VARCHAR" || type.name == "CHAR" || type.name == "TEXT";
  if (oracle.empty() || !(to_date || to_text)) {
    soft(at, "FORMAT '" + format + "' dropped; the value is converted without it");
    return nullptr;
  }
  if (to_date) {
    NodeP read = sql::call(Kind::ToDate, {value, string(oracle)});
    // The parsed value is returned as it is for TIMESTAMP; the other names, such as DATE or TIME,
    // get a cast on top.
    return type.name == "TIMESTAMP" ? read : cast(std::move(read), type.name);
  }
  NodeP text = func("STRFTIME", {value, string(oracle_format_to_strftime(oracle))});
  // A length made of digits cuts the written text: VARCHAR(10) keeps its first 10 characters. A
  // word such as MAX sets no limit.
  if (!type.args.empty() && type.args[0].find_first_not_of("0123456789") == std::string::npos)
    text = func("LEFT", {std::move(text), number(type.args[0])});
  return text;
}

// True at a Teradata phrase in parentheses after a value: (FORMAT '..'), (TITLE '..'), (NAMED n), or a
// data type to convert to, alone or with a FORMAT.
bool Parser::at_attribute_phrase() const {
  // name_chain() uses this to tell a phrase from a call and postfix() to find phrases, so both
  // must agree on it. A type missing from the list below makes `name (type)` a call.
  if (!d_.spec->format_phrases || !at_op(Op::LParen) || peek(1).type != Tok::Word) return false;
  if (at_word("FORMAT", 1) || at_word("TITLE", 1)) return peek(2).type == Tok::String;
  if (at_word("NAMED", 1)) return at_identifier(2);
  static constexpr std::string_view kTypes[] = {"DATE",    "TIME",    "TIMESTAMP", "CHAR",   "CHARACTER",
                                                "VARCHAR", "INTEGER", "INT",       "BIGINT", "SMALLINT",
                                                "BYTEINT", "DECIMAL", "NUMBER",    "FLOAT",  "NUMERIC"};
  for (std::string_view t : kTypes)
    if (at_word(t, 1)) return at_op(Op::Comma, 2) || at_op(Op::RParen, 2) || at_op(Op::LParen, 2);
  return false;
}

// value (type, FORMAT '..') (TITLE '..') (NAMED n) ...: each phrase in turn. A FORMAT alone changes only how
// a value is shown, until a conversion to text that follows writes it in that format.
NodeP Parser::attribute_phrases(NodeP value) {
  std::string pending_format;
  const Token* format_at = nullptr;
  std::string name;
  // Each round reads one parenthesised phrase, whose parts are separated by commas. A phrase with
  // a type converts the value so far; one without leaves the value as it is.
  while (at_attribute_phrase()) {
    next();  // (
    std::optional<DataType> type;
    std::string format;
    do {
      if (at_word("FORMAT")) {
        // The token is stored together with the format, so it is set whenever a non-empty format
        // reaches converted_in_format() below.
        format_at = &next();
        format = string_value(text_, next());
      } else if (at_word("TITLE")) {
        next();
        next();
      } else if (at_word("NAMED")) {
        next();
        name = identifier("a name");
      } else {
        type = data_type();
      }
    } while (accept_op(Op::Comma));
    expect_op(Op::RParen, "')'");
    if (!type) {
      if (!format.empty()) pending_format = std::move(format);
      continue;
    }
    // In `d (FORMAT '...') (CHAR(10))` the second phrase has a type but no format and takes the
    // one waiting. A format of its own goes first. Either way the waiting one is used up by this
    // conversion.
    if (format.empty()) format = std::move(pending_format);
    pending_format.clear();
    NodeP formatted = format.empty() ? nullptr : converted_in_format(value, *type, format, *format_at);
    value = formatted ? formatted : cast(std::move(value), type->name, type->args);
  }
  // The name is applied last, so it covers the value after all conversions, wherever NAMED stood.
  // If it was written twice, the later name holds.
  return name.empty() ? value : alias(std::move(value), name);
}

NodeP Parser::extract_expr() {
  next();  // EXTRACT
  expect_op(Op::LParen, "'('");
  // The unit may be a word or a string; both end up as an upper-case word, so EXTRACT('year' FROM
  // x) and EXTRACT(YEAR FROM x) build the same node.
  const Token& u = peek();
  auto unit = make<Keyword>();
  if (u.type == Tok::Word) {
    unit->word = support::ascii::upper(token_text(next()));
  } else if (u.type == Tok::String) {
    unit->word = support::ascii::upper(string_value(text_, next()));
  } else {
    unexpected(u, "a date part");
  }
  expect_kw(Kw::FROM);
  auto e = make<Extract>();
  e->unit = std::move(unit);
  e->operand = expr();
  expect_op(Op::RParen, "')'");
  return e;
}

NodeP Parser::interval_expr() {
  next();  // INTERVAL
  auto iv = make<Interval>();
  if (at_op(Op::LParen)) {
    next();
    iv->value = expr();
    expect_op(Op::RParen, "')'");
  } else {
    // A bare primary, without suffixes, so that postfix() cannot take the unit as a DB2 duration
    // and a following operator stays outside the interval. The unit stays unset when no unit word
    // follows, as in INTERVAL '3 days'.
    iv->value = primary();
  }
  const Token& u = peek();
  if (u.type == Tok::Word && is_interval_unit(token_text(u)))
    iv->unit = support::ascii::upper(token_text(next()));
  return iv;
}

// Reads a type name with its second word, parameters and time zone, then maps it through the
// dialect. Unquoted and bracketed names are put in upper case, other quoted names keep their
// spelling.
DataType Parser::data_type() {
  const Token& t = peek();
  if (t.type != Tok::Word && t.type != Tok::QuotedIdent) unexpected(t, "a data type");
  DataType type;
  // T-SQL scripts bracket type names ([int], [nvarchar](50)); they name the same types.
  const bool quoted = t.type == Tok::QuotedIdent && t.quote != Quote::Bracket;
  type.name = quoted
                  ? quoted_name(text_, t)
                  : support::ascii::upper(t.type == Tok::QuotedIdent ? quoted_name(text_, t) : token_text(t));
  next();
  auto word_is = [&](std::string_view w) {
    return peek().type == Tok::Word && support::ascii::upper(token_text(peek())) == w;
  };
  if (type.name == "DOUBLE" && word_is("PRECISION")) {
    next();
    type.name = "DOUBLE";
  } else if ((type.name == "CHARACTER" || type.name == "CHAR") && word_is("VARYING")) {
    next();
    type.name = "VARCHAR";
  }
  if (accept_op(Op::LParen)) {
    while (true) {
      const Token& a = peek();
      if (a.type == Tok::Number || a.type == Tok::Word || (a.type == Tok::Op && a.op == Op::Star)) {
        // Parameters are kept as text: DECIMAL(10, 2) gives "10" and "2", and words such as MAX or
        // a star pass unchanged.
        type.args.emplace_back(token_text(next()));
      } else {
        unexpected(a, "a type parameter");
      }
      // Oracle length semantics: VARCHAR2(10 CHAR), VARCHAR2(10 BYTE).
      if (word_is("CHAR") || word_is("BYTE")) next();
      if (!accept_op(Op::Comma)) break;
    }
    expect_op(Op::RParen, "')'");
  }
  if ((type.name == "TIMESTAMP" || type.name == "TIME") && at_kw(Kw::WITH) && word_is("WITH")) {
    // WITH may also begin a clause behind the type, so the position is restored unless TIME ZONE
    // follows. The zone stands after the precision but joins the name: TIMESTAMP(6) WITH TIME ZONE
    // keeps 6 as its parameter.
    std::size_t save = i_;
    next();
    bool local = word_is("LOCAL");
    if (local) next();
    if (word_is("TIME")) {
      next();
      if (word_is("ZONE")) {
        next();
        type.name += local ? " WITH LOCAL TIME ZONE" : " WITH TIME ZONE";
      } else {
        i_ = save;
      }
    } else {
      i_ = save;
    }
  }
  // The lookup uses the assembled name, time zone included, so the table needs a separate entry
  // for each such form. A row either rebuilds the whole type, parameters included, or replaces the
  // name and keeps the parameters.
  auto it = d_.read_types.find(type.name);
  if (it == d_.read_types.end()) return type;
  if (it->second.respell) return it->second.respell(type);
  type.name = std::string(it->second.to);
  return type;
}

std::optional<DataType> Parser::leading_type() {
  if (peek().type != Tok::Word && peek().type != Tok::QuotedIdent) return std::nullopt;
  // data_type() reports a malformed type by throwing; here that is an expected answer and becomes
  // nullopt.
  try {
    return data_type();
  } catch (const ParseError&) {
    return std::nullopt;
  }
}

// IGNORE NULLS / RESPECT NULLS of a value window function.
bool Parser::at_null_treatment(std::size_t ahead) const {
  // Both words are required, so a name such as `ignore` on its own is not taken for a null
  // treatment.
  return at_kw(Kw::NULLS, ahead + 1) && (at_word("IGNORE", ahead) || at_word("RESPECT", ahead));
}

// The number of tokens a data type spans from here (name, a second word, parameters), without reading.
std::size_t Parser::data_type_length() const {
  std::size_t k = 0;
  // Zero means that no type can start here; function_call() then looks for its comma at the
  // current token and finds none.
  if (peek().type != Tok::Word && peek().type != Tok::QuotedIdent) return 0;
  ++k;
  if (peek(k).type == Tok::Word && !at_op(Op::LParen, k) && !at_op(Op::Comma, k)) ++k;  // DOUBLE PRECISION
  if (at_op(Op::LParen, k)) {
    while (peek(k).type != Tok::End && !at_op(Op::RParen, k)) ++k;
    // Counts the closing parenthesis: DECIMAL(10, 2) spans six tokens, so a comma behind it is at
    // offset 6.
    ++k;
  }
  return k;
}

std::vector<NodeP> Parser::expr_list() {
  std::vector<NodeP> items;
  // At least one expression is required. Callers that allow an empty list, such as function_call()
  // and method_call(), test for the closing parenthesis first.
  items.push_back(expr());
  while (accept_op(Op::Comma)) items.push_back(expr());
  return items;
}

}  // namespace vz::sql::detail
