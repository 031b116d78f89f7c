/*
 * Turns SQL text into statement trees and trees back into SQL, looking up the dialect by name on
 * each call. The parser builds the trees and a generator writes them; `transpile` chains the two,
 * and `parse_one` narrows a script to its first statement. Problems are thrown, logged or
 * collected depending on the error level and the overload used. A tree may be null, so the
 * functions here test for that before using one. `split_statements` needs only the tokenizer and
 * keeps each statement's original text.
 */
#include "sql/api.hpp"

#include "sql/generator.hpp"
#include "sql/parser.hpp"
#include "sql/tokenizer.hpp"
#include "support/logging.hpp"

namespace vz::sql {

std::vector<std::string> split_statements(std::string_view sql, std::string_view dialect) {
  std::vector<std::string> statements;
  // Trims the piece and drops it when nothing but whitespace is left, so "a;; b" gives "a" and
  // "b".
  const auto add = [&](std::size_t from, std::size_t to) {
    std::string_view piece = sql.substr(from, to - from);
    const std::size_t first = piece.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return;
    piece = piece.substr(first, piece.find_last_not_of(" \t\r\n\v\f") - first + 1);
    statements.emplace_back(piece);
  };
  std::size_t start = 0;
  // Splitting on tokens rather than characters leaves alone a semicolon that is part of a longer
  // token, such as a quoted text. For "a; b" the semicolon at 1 yields "a", and the next piece
  // starts at 2.
  for (const auto& token : detail::tokenize(sql, detail::get_dialect(dialect))) {
    if (token.type != detail::Tok::Op || token.op != detail::Op::Semicolon) continue;
    add(start, token.pos);
    start = token.pos + token.len;
  }
  // The last statement needs no closing semicolon; without any semicolon this is the whole text.
  add(start, sql.size());
  return statements;
}

std::vector<NodeP> parse(std::string_view sql, std::string_view dialect, ErrorLevel level) {
  const auto& d = detail::get_dialect(dialect);
  return detail::Parser(sql, d, level).script();
}

// The level is fixed at Warn, and the parser gets the caller's list to put its problems in.
std::vector<NodeP> parse(std::string_view sql, std::string_view dialect, std::vector<ParseProblem>& problems,
                         const Schema* schema) {
  const auto& d = detail::get_dialect(dialect);
  return detail::Parser(sql, d, ErrorLevel::Warn, &problems, schema).script();
}

namespace {

// The first statement of a script; several are a problem handled as `level` says (`collected` takes it
// at Warn when given).
NodeP first_statement(std::vector<NodeP> statements, std::string_view sql, ErrorLevel level,
                      std::vector<ParseProblem>* collected) {
  // Null statements are neither returned nor counted, so a script with no others gives null and no
  // problem.
  NodeP first;
  std::size_t count = 0;
  for (auto& s : statements) {
    if (!s) continue;
    if (!first) first = s;
    ++count;
  }
  if (count > 1) {
    // The problem is placed at 1, 1 whatever statement is surplus, with at most the first 60 bytes
    // of the script as excerpt.
    ParseProblem p{"Expected one statement but found " + std::to_string(count), 1, 1,
                   std::string(sql.substr(0, 60))};
    if (level == ErrorLevel::Immediate || level == ErrorLevel::Raise) throw ParseError({std::move(p)});
    // A given list takes precedence over the log. At any level that does not throw, the first
    // statement is still returned.
    if (collected) {
      collected->push_back(std::move(p));
    } else if (level == ErrorLevel::Warn) {
      support::module_logger<"vastrel_zelto.sql">()->warn("{}: {}", p.description, p.excerpt);
    }
  }
  return first;
}

}  // namespace

NodeP parse_one(std::string_view sql, std::string_view dialect, ErrorLevel level) {
  return first_statement(parse(sql, dialect, level), sql, level, nullptr);
}

NodeP parse_one(std::string_view sql, std::string_view dialect, std::vector<ParseProblem>& problems,
                const Schema* schema) {
  return first_statement(parse(sql, dialect, problems, schema), sql, ErrorLevel::Warn, &problems);
}

std::string render(const NodeP& node, std::string_view dialect, bool pretty) {
  // The writer is looked up before the null test, so the dialect name is resolved even when the
  // result is empty.
  const auto& d = detail::get_writer(dialect);
  if (!node) return {};
  detail::Generator g(d, pretty);
  g.node(node);
  return g.take();
}

std::vector<std::string> transpile(std::string_view sql, std::string_view read, std::string_view write,
                                   bool pretty, ErrorLevel level) {
  const auto& writer = detail::get_writer(write);
  std::vector<std::string> out;
  for (const auto& statement : parse(sql, read, level)) {
    if (!statement) continue;
    // A new generator per statement keeps one statement's output out of the next; null statements
    // leave no entry, so positions may differ from the parsed list.
    detail::Generator g(writer, pretty);
    g.node(statement);
    out.push_back(g.take());
  }
  return out;
}

NodeP where_and(const NodeP& query, std::string_view condition) {
  NodeP tree;
  try {
    // A condition that fails to parse, or that yields no statement, is joined to the query as raw
    // text instead of being lost.
    tree = parse_one(condition);
  } catch (const ParseError&) {
    tree = nullptr;
  }
  return where_and(query, tree ? tree : raw(condition));
}

std::string text_form(const NodeP& node) { return render(node); }

}  // namespace vz::sql
