// Oracle's text functions that DuckDB spells differently or lacks, which Teradata shares: REPLACE
// without a replacement, LPAD and RPAD without a fill, LENGTHB, INITCAP, and the REGEXP_ family with its
// position, occurrence and match flags.
#include <string>

#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/dialects/oracle_forms.hpp"

namespace vz::sql::detail::oracle {

namespace {

bool is_one(const NodeP& node) { return is_number_literal(node, "1"); }

bool is_zero(const NodeP& node) { return is_number_literal(node, "0"); }

// The match flags of a regular-expression function as DuckDB's options: i (ignore case) and c (respect
// it); nullopt, reported, for flags DuckDB reads otherwise (n, m, x) or flags that are not a literal.
std::optional<std::string> match_options(FunctionCall& call, std::size_t index) {
  if (call.args.size() <= index) return std::string();
  const String* flags = literal_text(call.args[index]);
  if (!flags) {
    call.report(std::string(call.name) + "'s match flags are not a literal; kept as written");
    return std::nullopt;
  }
  std::string out;
  for (char c : flags->value) {
    if (c != 'i' && c != 'c') {
      call.report(std::string(call.name) + " match flag '" + std::string(1, c) +
                  "' has no DuckDB equivalent; kept as written");
      return std::nullopt;
    }
    out = std::string(1, c);  // the last of i and c wins, as in the source databases
  }
  return out;
}

// The text searched from `position` on (the whole text from 1).
NodeP searched(const NodeP& text, const NodeP& position) {
  if (!position || is_one(position)) return text;
  return func("SUBSTR", {text, position});
}

// A call with DuckDB's options appended when there are some.
NodeP with_options(std::string_view name, std::vector<NodeP> args, const std::string& options) {
  if (!options.empty()) args.push_back(string(options));
  return func(name, std::move(args));
}

}  // namespace

// REPLACE(text, search[, replacement]): without a replacement the search text is removed.
NodeP read_replace(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  return func("REPLACE", {call.args[0], call.args[1], string("")});
}

// LPAD(text, length[, fill]) and RPAD: blanks when no fill is given.
NodeP read_pad(FunctionCall& call) {
  if (call.args.size() != 2) return nullptr;
  return func(call.name, {call.args[0], call.args[1], string(" ")});
}

// LENGTHB(text): the length in bytes.
NodeP read_lengthb(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  return func("STRLEN", call.args);
}

// INITCAP(text): each word's first letter in capitals, the others in small letters; words are runs of
// letters and digits.
NodeP read_initcap(FunctionCall& call) {
  if (call.args.size() != 1) return nullptr;
  auto word = std::make_shared<Lambda>();
  word->params = {"w"};
  word->body = concat(upper(func("LEFT", {column("w"), integer(1)})),
                      lower(func("SUBSTRING", {column("w"), integer(2)})));
  NodeP runs = func("REGEXP_EXTRACT_ALL", {call.args[0], string("[0-9\\pL]+|[^0-9\\pL]+")});
  return func("ARRAY_TO_STRING", {func("LIST_TRANSFORM", {std::move(runs), std::move(word)}), string("")});
}

// REGEXP_LIKE(text, pattern[, flags]).
NodeP read_regexp_like(FunctionCall& call) {
  if (call.args.size() < 2 || call.args.size() > 3) {
    call.report(arity_problem(call, "2 or 3 arguments"));
    return nullptr;
  }
  if (call.args.size() == 2) return regexp_like(call.args[0], call.args[1]);
  const auto options = match_options(call, 2);
  if (!options) return nullptr;
  return with_options("REGEXP_MATCHES", {call.args[0], call.args[1]}, *options);
}

// REGEXP_SUBSTR(text, pattern[, position[, occurrence[, flags[, group]]]]): the occurrence-th match from
// the position on, NULL when there is none (DuckDB's REGEXP_EXTRACT gives empty text).
NodeP read_regexp_substr(FunctionCall& call) {
  if (call.args.size() < 2 || call.args.size() > 6) {
    call.report(arity_problem(call, "2 to 6 arguments"));
    return nullptr;
  }
  const auto options = match_options(call, 4);
  if (!options) return nullptr;
  NodeP text = searched(call.args[0], call.args.size() > 2 ? call.args[2] : nullptr);
  NodeP group = call.args.size() > 5 ? call.args[5] : integer(0);
  const NodeP occurrence = call.args.size() > 3 ? call.args[3] : nullptr;
  NodeP found;
  if (!occurrence || is_one(occurrence)) {
    found = with_options("REGEXP_EXTRACT", {std::move(text), call.args[1], std::move(group)}, *options);
  } else {
    found =
        func("LIST_EXTRACT",
             {with_options("REGEXP_EXTRACT_ALL", {std::move(text), call.args[1], std::move(group)}, *options),
              occurrence});
  }
  return func("NULLIF", {std::move(found), string("")});
}

// REGEXP_INSTR(text, pattern[, position[, 1[, 0[, flags]]]]): where the first match from the position on
// starts, 0 when there is none: one more than the length of the shortest text before a match. Only a
// literal pattern, the first occurrence and the match's start are carried over.
NodeP read_regexp_instr(FunctionCall& call) {
  if (call.args.size() < 2 || call.args.size() > 7) {
    call.report(arity_problem(call, "2 to 7 arguments"));
    return nullptr;
  }
  const String* pattern = literal_text(call.args[1]);
  if (!pattern || (call.args.size() > 3 && !is_one(call.args[3])) ||
      (call.args.size() > 4 && !is_zero(call.args[4])) || call.args.size() > 6) {
    call.report(std::string(call.name) +
                " of a pattern that is not a literal, a later occurrence or the match's end has no DuckDB "
                "equivalent; kept as written");
    return nullptr;
  }
  const auto options = match_options(call, 5);
  if (!options) return nullptr;
  const NodeP position = call.args.size() > 2 ? call.args[2] : integer(1);
  NodeP text = searched(call.args[0], position);
  NodeP before = with_options("REGEXP_EXTRACT",
                              {text, string("^((?s:.)*?)(?:" + pattern->value + ")"), integer(1)}, *options);
  NodeP at = add(length(std::move(before)), is_one(position) ? integer(1) : position);
  return case_when({{with_options("REGEXP_MATCHES", {text, call.args[1]}, *options), std::move(at)},
                    {is_not_null(call.args[0]), integer(0)}});
}

// REGEXP_COUNT(text, pattern[, position[, flags]]): the number of matches from the position on.
NodeP read_regexp_count(FunctionCall& call) {
  if (call.args.size() < 2 || call.args.size() > 4) {
    call.report(arity_problem(call, "2 to 4 arguments"));
    return nullptr;
  }
  const auto options = match_options(call, 3);
  if (!options) return nullptr;
  NodeP text = searched(call.args[0], call.args.size() > 2 ? call.args[2] : nullptr);
  return func("LEN",
              {with_options("REGEXP_EXTRACT_ALL", {std::move(text), call.args[1], integer(0)}, *options)});
}

// REGEXP_REPLACE(text, pattern[, replacement[, position[, occurrence[, flags]]]]): every match (occurrence
// 0) or the first (1) from the position on replaced; without a replacement the matches are removed.
NodeP read_regexp_replace(FunctionCall& call) {
  if (call.args.size() < 2 || call.args.size() > 6) {
    call.report(arity_problem(call, "2 to 6 arguments"));
    return nullptr;
  }
  const NodeP occurrence = call.args.size() > 4 ? call.args[4] : integer(0);
  if (!is_zero(occurrence) && !is_one(occurrence)) {
    call.report(std::string(call.name) + " of a later occurrence has no DuckDB equivalent; kept as written");
    return nullptr;
  }
  const auto options = match_options(call, 5);
  if (!options) return nullptr;
  const NodeP position = call.args.size() > 3 ? call.args[3] : nullptr;
  NodeP text = searched(call.args[0], position);
  // A NULL replacement removes the matches, as the empty text does.
  NodeP replacement = call.args.size() > 2 ? coalesce({call.args[2], string("")}) : string("");
  if (call.args.size() > 2 && call.args[2]->is<String>()) replacement = call.args[2];
  NodeP replaced;
  if (is_zero(occurrence) && options->empty()) {
    replaced = regexp_replace(std::move(text), call.args[1], std::move(replacement));
  } else {
    // The options always written out, so that the first match's replacement reads back as itself.
    replaced = func("REGEXP_REPLACE", {std::move(text), call.args[1], std::move(replacement),
                                       string((is_zero(occurrence) ? "g" : "") + *options)});
  }
  if (!position || is_one(position)) return replaced;
  return func("CONCAT",
              {func("SUBSTR", {call.args[0], integer(1), sub(position, integer(1))}), std::move(replaced)});
}

}  // namespace vz::sql::detail::oracle
