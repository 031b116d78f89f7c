// T-SQL string forms read as DuckDB forms: STUFF, and the row concatenation that FOR XML PATH('')
// makes (the classic STUFF((SELECT ',' + x ... FOR XML PATH('')), 1, 1, '')) as STRING_AGG.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "sql/builders.hpp"
#include "sql/dialect_helpers.hpp"
#include "sql/dialects/tsql_forms.hpp"
#include "support/ascii.hpp"

namespace vz::sql::detail::tsql {

namespace {

using support::ascii::iequals;

// What FOR XML writes for the characters XML text cannot hold as they are.
constexpr std::array<std::pair<char, std::string_view>, 4> kEntities = {{
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'\r', "&#x0D;"},
}};

std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto* entity =
        std::find_if(kEntities.begin(), kEntities.end(), [c](const auto& e) { return e.first == c; });
    if (entity == kEntities.end()) {
      out += c;
    } else {
      out += entity->second;
    }
  }
  return out;
}

// The text as FOR XML writes it into its result: the characters XML escapes replaced by entities.
NodeP entitized(NodeP text) {
  for (const auto& [c, entity] : kEntities) {
    NodeP character = c == '\r' ? func("CHR", {integer(13)}) : string(std::string(1, c));
    text = func("REPLACE", {std::move(text), std::move(character), string(entity)});
  }
  return text;
}

// FOR XML PATH('') with or without ", TYPE", blanks aside.
bool is_path_concat(std::string_view clause, bool typed) {
  std::string compact;
  for (char c : clause) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += support::ascii::to_upper(c);
  }
  return compact == (typed ? "FORXMLPATH(''),TYPE" : "FORXMLPATH('')");
}

// A query whose rows FOR XML PATH('') concatenates: one unnamed column (or one named text()), no
// grouping or row limit. With TYPE and .value('.', 'text type') the values are not entitized.
struct XmlConcat {
  const Select* select = nullptr;
  NodeP item;
  bool typed = false;
};

std::optional<XmlConcat> xml_concat(const NodeP& node) {
  XmlConcat out;
  const Node* query = node.get();
  if (const auto* m = node ? node->try_as<MethodCall>() : nullptr) {
    const auto* path = m->args.size() == 2 ? m->args[0]->try_as<String>() : nullptr;
    const auto* type = m->args.size() == 2 ? m->args[1]->try_as<String>() : nullptr;
    if (!iequals(m->name, "value") || !path || path->value != "." || !type ||
        support::ascii::upper(type->value).find("CHAR") == std::string::npos) {
      return std::nullopt;
    }
    out.typed = true;
    query = m->operand.get();
  }
  const auto* sq = query ? query->try_as<Subquery>() : nullptr;
  const auto* s = sq && sq->alias.empty() && sq->query ? sq->query->try_as<Select>() : nullptr;
  if (!s || !is_path_concat(s->for_output, out.typed) || s->items.size() != 1 || !s->group_by.empty() ||
      s->having || s->qualify || s->limit || s->offset || s->sample || s->connect_by) {
    return std::nullopt;
  }
  out.select = s;
  out.item = s->items[0];
  if (const auto* a = out.item->try_as<Alias>()) {
    // A named column becomes an XML element; text() and * name none.
    if (a->name != "text()" && a->name != "*") return std::nullopt;
    out.item = a->operand;
  } else if (out.item->is<Column>() || out.item->is<Star>()) {
    return std::nullopt;
  }
  return out;
}

// (SELECT STRING_AGG(value, separator ORDER BY ...) FROM ...): the concatenation as an aggregate.
NodeP string_agg_query(const XmlConcat& c, NodeP value, NodeP separator) {
  auto f = std::make_shared<Func>();
  f->name = "STRING_AGG";
  f->args = {std::move(value), std::move(separator)};
  f->distinct = c.select->distinct;
  NodeP aggregate = f;
  if (!c.select->order_by.empty()) {
    auto w = std::make_shared<WithinGroup>();
    w->function = std::move(f);
    for (const auto& item : c.select->order_by) {
      // ORDER BY 1 names the concatenated column.
      const auto* o = item->try_as<Ordered>();
      const auto* n = o && o->operand ? o->operand->try_as<Number>() : nullptr;
      if (n && n->text == "1") {
        auto copy = std::make_shared<Ordered>(*o);
        copy->operand = c.item;
        w->order_by.push_back(std::move(copy));
      } else {
        w->order_by.push_back(item);
      }
    }
    aggregate = std::move(w);
  }
  auto select = std::make_shared<Select>(*c.select);
  select->items = {std::move(aggregate)};
  select->order_by.clear();
  select->for_output.clear();
  select->distinct = false;
  auto sq = std::make_shared<Subquery>();
  sq->query = std::move(select);
  return sq;
}

// 'sep' + x + ...: the leading string literal and the rest of the concatenation (which stays text).
std::optional<std::pair<std::string, NodeP>> leading_literal(const NodeP& node) {
  const auto* b = node->try_as<Binary>();
  if (!b || (b->op != BinOp::Add && b->op != BinOp::Concat)) return std::nullopt;
  if (const auto* s = b->left->try_as<String>()) return std::pair{s->value, b->right};
  auto inner = leading_literal(b->left);
  if (!inner) return std::nullopt;
  return std::pair{inner->first, concat(inner->second, b->right)};
}

std::size_t characters(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool is_string(const NodeP& node, std::string_view value) {
  const auto* s = node ? node->try_as<String>() : nullptr;
  return s && s->value == value;
}

}  // namespace

NodeP xml_path_aggregate(const NodeP& node) {
  auto c = xml_concat(node);
  if (!c) return nullptr;
  return string_agg_query(*c, c->typed ? c->item : entitized(c->item), string(""));
}

// STUFF(text, start, count, insert): the count characters from start replaced by insert; NULL for a
// start outside the text or a negative count. STUFF over a FOR XML PATH('') concatenation of
// separator + value that cuts the first separator is the values joined by the separator.
NodeP read_stuff(FunctionCall& call) {
  if (call.args.size() != 4) {
    call.report(arity_problem(call, "4 arguments"));
    return nullptr;
  }
  const NodeP& text = call.args[0];
  const NodeP& start = call.args[1];
  const NodeP& count = call.args[2];
  const NodeP& insert = call.args[3];
  const auto* n = count ? count->try_as<Number>() : nullptr;
  const bool cuts_front = is_number_literal(start, "1") && is_string(insert, "") && n &&
                          n->text.size() < 10 && n->text.find_first_not_of("0123456789") == std::string::npos;
  if (auto c = cuts_front ? xml_concat(text) : std::nullopt) {
    if (auto split = leading_literal(c->item)) {
      const std::string separator = c->typed ? split->first : xml_escaped(split->first);
      if (std::to_string(characters(separator)) == n->text) {
        return string_agg_query(*c, c->typed ? split->second : entitized(split->second), string(separator));
      }
    }
  }
  if (cuts_front) {
    return case_when(
        {{gte(length(text), integer(1)), func("SUBSTRING", {text, integer(std::stoll(n->text) + 1)})}});
  }
  NodeP inside = and_(gte(start, integer(1)), lte(start, length(text)));
  NodeP changed = func("CONCAT", {func("SUBSTRING", {text, integer(1), sub(start, integer(1))}), insert,
                                  func("SUBSTRING", {text, add(start, count)})});
  return case_when({{and_(std::move(inside), gte(count, integer(0))), std::move(changed)}});
}

}  // namespace vz::sql::detail::tsql
