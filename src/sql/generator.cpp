/*
 * Turns a syntax tree into SQL text by appending to one output buffer. Generator::node is the
 * centre: it compares a node's precedence with what its place demands, adds parentheses if needed,
 * and calls the dialect's handler for that kind, which calls back into the generator for children.
 * The pretty flag and the indent are shared state: the layout methods read them, and a handler
 * that changes them must restore them. Identifiers, strings and types are spelled by the rules of
 * the dialect. generic_generators builds the default handler table once from the family fillers.
 */
#include "sql/generator.hpp"
#include "sql/tokenizer.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace vz::sql::detail {

namespace {

// An empty name is not plain, so ident writes it as a pair of quotes instead of nothing.
bool is_plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  if (!support::ascii::is_identifier_start(name[0])) return false;
  return std::all_of(name.begin(), name.end(), support::ascii::is_identifier_char);
}

bool is_query(const Node& n) {
  switch (n.kind()) {
    case Kind::Select:
    case Kind::SetOp:
    case Kind::With:
    case Kind::Values:
      return true;
    default:
      return false;
  }
}

}  // namespace

int precedence(BinOp op) {
  switch (op) {
    case BinOp::Or:
      return kPrecOr;
    case BinOp::And:
      return kPrecAnd;
    case BinOp::Eq:
    case BinOp::Neq:
    case BinOp::Lt:
    case BinOp::Lte:
    case BinOp::Gt:
    case BinOp::Gte:
    case BinOp::IsDistinctFrom:
    case BinOp::IsNotDistinctFrom:
      return kPrecCmp;
    // Concatenation and the bit operators share one level, so a mix of them is grouped by tree
    // shape: a & (b | c) keeps its parentheses because a right operand needs one level more.
    case BinOp::Concat:
    case BinOp::BitAnd:
    case BinOp::BitOr:
      return kPrecConcat;
    case BinOp::Add:
    case BinOp::Sub:
      return kPrecAdd;
    case BinOp::Mul:
    case BinOp::Div:
    case BinOp::Mod:
      return kPrecMul;
  }
  return kPrecAtom;
}

int precedence(const Node& node) {
  switch (node.kind()) {
    case Kind::Binary:
      return precedence(node.as<Binary>().op);
    case Kind::Unary:
      return node.as<Unary>().op == UnOp::Not ? kPrecNot : kPrecUnary;
    case Kind::IsNull:
    case Kind::In:
    case Kind::Between:
    case Kind::Like:
      return kPrecCmp;
    // A number stored with its sign binds like a unary minus: -5 as the operand of a method call,
    // which asks for kPrecAtom, comes out as (-5).
    case Kind::Number: {
      const auto& text = node.as<Number>().text;
      return !text.empty() && text[0] == '-' ? kPrecUnary : kPrecAtom;
    }
    case Kind::Raw:
    case Kind::Command:
    case Kind::Alias:
    case Kind::Lambda:
    case Kind::Select:
    case Kind::SetOp:
    case Kind::With:
    case Kind::Values:
    case Kind::Insert:
    case Kind::Update:
    case Kind::Delete:
    case Kind::Truncate:
    case Kind::CreateTable:
    case Kind::Drop:
    case Kind::Merge:
    case Kind::MergeWhen:
    case Kind::InsertAll:
      // Level 0 passes where no minimum is asked, as at the top of a statement, and gets
      // parentheses under any positive minimum.
      return kPrecRaw;
    default:
      return kPrecAtom;
  }
}

// The dialect is kept by reference and must outlive the generator. The reserve only saves early
// reallocations; the buffer still grows as needed.
Generator::Generator(const Dialect& dialect, bool pretty) : dialect_(dialect), pretty_(pretty) {
  out_.reserve(256);
}

void Generator::node(const NodeP& n, int min_prec) {
  if (!n) {
    text("NULL");
    return;
  }
  // With a + b (6) as an operand of * the minimum is 7, so it falls through to the parentheses; a
  // * b (7) under + needs 6 and is written bare.
  if (precedence(*n) >= min_prec) {
    dialect_.generators[static_cast<std::size_t>(n->kind())](*this, *n);
    return;
  }
  ch('(');
  if (is_query(*n)) {
    // A query used as an operand stays on one line even in pretty mode; flat puts the old layout
    // back afterwards.
    flat([&] { dialect_.generators[static_cast<std::size_t>(n->kind())](*this, *n); });
  } else {
    dialect_.generators[static_cast<std::size_t>(n->kind())](*this, *n);
  }
  ch(')');
}

void Generator::list(const std::vector<NodeP>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text(", ");
    node(items[i]);
  }
}

void Generator::item_block(std::string_view keyword, const std::vector<NodeP>& items) {
  text(keyword);
  if (!pretty_) {
    if (!items.empty()) ch(' ');
    list(items);
    return;
  }
  // In pretty mode each item starts on a fresh line, two blanks deeper than the keyword, and the
  // comma ends the line of every item but the last.
  indent_in();
  for (std::size_t i = 0; i < items.size(); ++i) {
    line_break();
    node(items[i]);
    if (i + 1 < items.size()) ch(',');
  }
  indent_out();
}

void Generator::nested_query(const NodeP& query) {
  ch('(');
  indent_in();
  line_break();
  node(query);
  // The indent is taken back before the break, so the closing parenthesis lines up with the
  // enclosing block and not with the query.
  indent_out();
  line_break();
  ch(')');
}

void Generator::table_factor(const NodeP& factor) {
  // A derived table is laid out here and not through its handler, so that its query can span
  // lines. Its column names follow the alias, as in (query) AS t (a, b). Any other factor, null
  // included, goes to node.
  if (factor && factor->kind() == Kind::Subquery) {
    const auto& s = factor->as<Subquery>();
    nested_query(s.query);
    if (!s.alias.empty()) {
      text(" AS ");
      ident(s.alias);
    }
    if (!s.columns.empty()) {
      ch(' ');
      names(s.columns);
    }
    return;
  }
  node(factor);
}

void Generator::ident(std::string_view name, bool quote) {
  if (!quote && is_plain_identifier(name) && !dialect_.must_quote_word(name)) {
    out_ += name;
    return;
  }
  quoted(name, dialect_.tokens().backtick_identifiers ? '`' : '"');
}

void Generator::path(const std::vector<std::string>& parts) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) ch('.');
    ident(parts[i]);
  }
}

void Generator::names(const std::vector<std::string>& names) {
  ch('(');
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) text(", ");
    ident(names[i]);
  }
  ch(')');
}

void Generator::string_literal(std::string_view value) {
  // Without backslash escapes a quote is doubled, giving 'it''s'; with them both quotes and
  // backslashes get a backslash, giving 'it\'s'.
  if (!dialect_.tokens().backslash_escapes) return quoted(value, '\'');
  ch('\'');
  for (char c : value) {
    if (c == '\\' || c == '\'') ch('\\');
    ch(c);
  }
  ch('\'');
}

void Generator::quoted(std::string_view value, char quote) {
  ch(quote);
  const bool templates = dialect_.tokens().jinja;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A template block read from model text is rendered before the SQL is read: its quotes stay single.
    // Every other brace is data, its quotes doubled like any other.
    if (value[i] == detail::kTemplateMark) {
      // The marks come in pairs around a block and are not written themselves. If the closing mark
      // is missing, find returns npos and min cuts it to the end of the value, so the rest counts
      // as the block.
      const std::size_t end = std::min(value.find(detail::kTemplateMark, i + 1), value.size());
      for (const char c : value.substr(i + 1, end - i - 1)) {
        if (!templates && c == quote) ch(quote);
        ch(c);
      }
      // Stops on the closing mark; the loop's own increment then steps over it.
      i = end;
      continue;
    }
    if (value[i] == quote) ch(quote);
    ch(value[i]);
  }
  ch(quote);
}

void Generator::data_type(const DataType& type) {
  DataType spelled = type;
  auto it = dialect_.write_types.find(type.name);
  if (it != dialect_.write_types.end()) {
    // A respell function wins over a plain new name, since it sees the whole type and may change
    // the arguments too. With neither set, or with no entry for the name, the type keeps its own
    // spelling.
    if (it->second.respell) {
      spelled = it->second.respell(type);
    } else if (!it->second.to.empty()) {
      spelled.name = std::string(it->second.to);
    }
  }
  // Type names read as words are in capitals (DOUBLE, TIMESTAMP WITH TIME ZONE); a name read quoted in
  // another case stays quoted.
  const bool words =
      !spelled.name.empty() && std::all_of(spelled.name.begin(), spelled.name.end(), [](char c) {
        return support::ascii::is_upper(c) || support::ascii::is_digit(c) || c == '_' || c == ' ';
      });
  if (words) {
    text(spelled.name);
  } else {
    quoted(spelled.name, '"');
  }
  if (!spelled.args.empty()) {
    ch('(');
    for (std::size_t i = 0; i < spelled.args.size(); ++i) {
      if (i) text(", ");
      text(spelled.args[i]);
    }
    ch(')');
  }
}

void Generator::unit(const NodeP& u) {
  if (u) {
    switch (u->kind()) {
      case Kind::Keyword:
        return text(u->as<Keyword>().word);
      case Kind::String:
        return text(u->as<String>().value);
      // Just the column's name is written; a qualifier would be dropped. A string loses its
      // quotes, so 'day' becomes day.
      case Kind::Column:
        return text(u->as<Column>().name);
      default:
        break;
    }
  }
  node(u, kPrecAtom);
}

void Generator::clause_break() {
  // The blank keeps neighbouring clauses apart in flat mode. line_break writes nothing there, so
  // it fits only where no separator is needed, such as after an opening parenthesis.
  if (!pretty_) {
    ch(' ');
    return;
  }
  line_break();
}

void Generator::line_break() {
  if (!pretty_) return;
  ch('\n');
  out_.append(static_cast<std::size_t>(indent_), ' ');
}

void render_call(Generator& g, std::string_view name, const std::vector<NodeP>& args, bool distinct) {
  // The name goes out as given, without the quoting that ident would apply.
  g.text(name);
  g.ch('(');
  if (distinct) g.text("DISTINCT ");
  g.list(args);
  g.ch(')');
}

const std::array<GenHandler, kKindCount>& generic_generators() {
  // Built on the first call and shared afterwards. The check makes a node kind without a handler
  // fail here, with its name in the message, and not later as a call through an empty entry.
  static const HandlerTable table = [] {
    HandlerTable t;
    add_literal_generators(t);
    add_expression_generators(t);
    add_function_generators(t);
    add_query_generators(t);
    add_statement_generators(t);
    add_definition_generators(t);
    for (std::size_t k = 0; k < kKindCount; ++k) {
      if (!t[k]) {
        throw std::logic_error("no SQL generator for node kind " +
                               std::string(kind_name(static_cast<Kind>(k))));
      }
    }
    return t;
  }();
  return table;
}

}  // namespace vz::sql::detail
