/*
 * Renders the Jinja subset that dbt models use into plain SQL, in one pass over the template.
 * segments_of() cuts the text into plain pieces and blocks, render_template() walks them with a
 * stack of open ifs, and an Evaluator computes each block's expression as a Value that is then
 * printed. A block that fails throws RenderError, which render_template() catches so that the
 * block stays in the output as written. Project macros are not known to the Evaluator, so
 * expand_macro_calls() has to run on the text before it is rendered.
 */
#include "dbt_template_resolver.hpp"

#include <cctype>
#include <stdexcept>

#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt::testing {

namespace {

using Json = nlohmann::ordered_json;

// A block that cannot be rendered: what is wrong with it.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One piece of a template: text as it stands, or the inside of a "{{ }}", "{% %}" or "{# #}" block.
struct Segment {
  enum class Kind { kText, kExpression, kStatement, kComment };
  Kind kind = Kind::kText;
  std::string body{};        // the text, or the block's inside without its markers
  // A view into the template passed to segments_of(), so that text must outlive the segment.
  std::string_view raw{};    // the block as written
  bool trim_before = false;  // "{{-": the whitespace before the block goes
  bool trim_after = false;   // "-}}": the whitespace after the block goes
};

// Where the block that opens at `open` ends (just past its closing marker), skipping quoted text inside
// expressions and statements; npos when it never closes.
std::size_t block_end(std::string_view text, std::size_t open, char kind) {
  const std::string_view close = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
  if (kind == '#') {
    // The search starts past both characters of the marker, so the "#" of "{#}" cannot serve as
    // the closing one too.
    const auto at = text.find(close, open + 2);
    return at == std::string_view::npos ? at : at + 2;
  }
  char quote = 0;
  for (std::size_t i = open + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      // An escaped character is stepped over, so the \" in "a\"}}" does not end the quoted text.
      // Evaluator::string_literal() reads backslashes the same way, and the two must agree on
      // where a literal ends.
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (text.substr(i, 2) == close) {
      return i + 2;
    }
  }
  return std::string_view::npos;
}

// Splits a template into segments in the order of the text, then applies the whitespace marks.
// Empty text between two adjacent blocks gives no segment, and an empty template gives an empty
// list.
std::vector<Segment> segments_of(std::string_view text) {
  std::vector<Segment> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find('{', pos);
    // A "{" that opens no block, as in '{"a": 1}', is ordinary text, so the search moves on to the
    // next one.
    while (open != std::string_view::npos && open + 1 < text.size() && text[open + 1] != '{' &&
           text[open + 1] != '%' && text[open + 1] != '#')
      open = text.find('{', open + 1);
    const std::size_t end = open == std::string_view::npos || open + 1 >= text.size()
                                ? std::string_view::npos
                                : block_end(text, open, text[open + 1]);
    // With no further block, or one that never closes, everything from pos on becomes a single
    // text segment: "a {{ b" stays "a {{ b" and raises no error.
    if (end == std::string_view::npos) {
      out.push_back({.body = std::string(text.substr(pos))});
      break;
    }
    if (open > pos) out.push_back({.body = std::string(text.substr(pos, open - pos))});
    Segment block;
    const char kind = text[open + 1];
    block.kind = kind == '{'   ? Segment::Kind::kExpression
                 : kind == '%' ? Segment::Kind::kStatement
                               : Segment::Kind::kComment;
    block.raw = text.substr(open, end - open);
    // The 4 is the two markers of two characters each: "{{ x }}" is 7 long, which leaves the 3
    // characters " x ". block_end() looks for the close from open + 2, so a block is at least 4
    // long and this cannot go below zero.
    std::string_view inside = text.substr(open + 2, end - open - 4);
    if (!inside.empty() && inside.front() == '-') {
      block.trim_before = true;
      inside.remove_prefix(1);
    }
    // Tested after the leading "-" is removed, so the single dash of "{{-}}" counts only as the
    // mark before the block.
    if (!inside.empty() && inside.back() == '-') {
      block.trim_after = true;
      inside.remove_suffix(1);
    }
    block.body = std::string(inside);
    out.push_back(std::move(block));
    pos = end;
  }
  // Whitespace control strips the text on the marked side of a block.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].kind == Segment::Kind::kText) continue;
    if (out[i].trim_before && i > 0 && out[i - 1].kind == Segment::Kind::kText)
      out[i - 1].body = support::py::rstrip(out[i - 1].body);
    if (out[i].trim_after && i + 1 < out.size() && out[i + 1].kind == Segment::Kind::kText)
      out[i + 1].body = support::py::lstrip(out[i + 1].body);
  }
  return out;
}

// A value of an expression.
struct Value {
  enum class Kind { kUndefined, kNone, kBool, kNumber, kText, kList, kRelation };
  Kind kind = Kind::kUndefined;
  bool flag = false;
  // For an undefined value this is the name that was looked up, which printed() puts in its error.
  std::string text{};  // a text, a number as written, a relation's name
  std::vector<Value> items{};
  bool exists = true;  // of a relation

  static Value none() { return {.kind = Kind::kNone}; }
  static Value boolean(bool b) { return {.kind = Kind::kBool, .flag = b}; }
  static Value of_text(std::string s) { return {.kind = Kind::kText, .text = std::move(s)}; }
  static Value relation(std::string name, bool exists) {
    return {.kind = Kind::kRelation, .text = std::move(name), .exists = exists};
  }

  bool truthy() const {
    switch (kind) {
      case Kind::kBool:
        return flag;
      case Kind::kNumber:
        // Works on the number as written: "0", "-0" and "0.00" hold nothing but these characters
        // and are false, while "0.5" is true because of its 5.
        return text.find_first_not_of("0.-") != std::string::npos;
      case Kind::kText:
        return !text.empty();
      case Kind::kList:
        return !items.empty();
      case Kind::kRelation:
        return true;
      case Kind::kUndefined:
      case Kind::kNone:
        return false;
    }
    return false;
  }

  std::string printed() const {
    switch (kind) {
      case Kind::kNone:
        return "None";
      case Kind::kBool:
        return flag ? "True" : "False";
      case Kind::kNumber:
      case Kind::kText:
      case Kind::kRelation:
        return text;
      case Kind::kList: {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
          out += (i ? ", " : "") + support::jinja_string_literal(items[i].printed());
        return out + "]";
      }
      case Kind::kUndefined:
        break;
    }
    // Using an undefined name is no error until it is printed. That lets a condition test it, or a
    // conditional discard it, without failing the block.
    throw RenderError("'" + text + "' is undefined");
  }

  Json json() const {
    switch (kind) {
      case Kind::kBool:
        return flag;
      case Kind::kNumber:
        // A number without a "." becomes a JSON integer and one with it a double: "12" gives 12
        // and "1.50" gives 1.5.
        return text.find('.') == std::string::npos ? Json(std::stoll(text)) : Json(std::stod(text));
      case Kind::kText:
      case Kind::kRelation:
        return text;
      case Kind::kList: {
        Json list = Json::array();
        for (const auto& item : items) list.push_back(item.json());
        return list;
      }
      case Kind::kNone:
      case Kind::kUndefined:
        break;
    }
    return nullptr;
  }

  bool operator==(const Value& other) const {
    // There is no conversion between kinds, so '1' == 1 is false, as in Python.
    if (kind != other.kind) return false;
    return kind == Kind::kBool ? flag == other.flag : text == other.text;
  }
};

// The cast matters: std::isalnum is undefined for negative values, which a plain char can hold for
// bytes outside ASCII.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Evaluates one expression of a block, left to right, as Jinja does for the forms listed in the header.
class Evaluator {
 public:
  Evaluator(std::string_view text, const RenderContext& context, Json& config)
      : text_(text), context_(context), config_(config) {}

  // Evaluates everything from pos_ to the end and accepts no leftovers: "a b" fails with
  // "unexpected 'b'". After leading_name() has taken a statement's tag, it evaluates the rest,
  // such as the condition of an "if".
  Value whole() {
    Value value = expression();
    skip_space();
    if (pos_ != text_.size()) throw RenderError("unexpected '" + std::string(text_.substr(pos_)) + "'");
    return value;
  }

  // The first name of a statement ("if", "endif", ...), consumed.
  std::string leading_name() {
    // Finding no name is not an error here: the result is empty and pos_ has moved only over
    // spaces. primary() relies on that to report the stray character.
    skip_space();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  bool keyword(std::string_view word) {
    skip_space();
    if (text_.substr(pos_, word.size()) != word) return false;
    // The word must end here, otherwise "or" would match the start of "order".
    if (pos_ + word.size() < text_.size() && is_name_char(text_[pos_ + word.size()])) return false;
    pos_ += word.size();
    return true;
  }

  // Unlike keyword() it checks no boundary, so "=" also matches the first half of "==".
  // arguments() has to allow for that.
  bool symbol(std::string_view sym) {
    skip_space();
    if (text_.substr(pos_, sym.size()) != sym) return false;
    pos_ += sym.size();
    return true;
  }

  void expect(std::string_view sym) {
    if (!symbol(sym)) throw RenderError("expected '" + std::string(sym) + "'");
  }

  Value expression() {
    Value value = or_expression();
    if (!keyword("if")) return value;
    const Value condition = or_expression();
    // The else part is a full expression again, so "a if c else b if d else e" groups to the
    // right, as "a if c else (b if d else e)".
    Value otherwise = keyword("else") ? expression() : Value::none();
    return condition.truthy() ? value : otherwise;
  }

  Value or_expression() {
    Value value = and_expression();
    while (keyword("or")) {
      Value right = and_expression();
      // The result is an operand and not a boolean, as in Python: '' or 'x' gives 'x'. The right
      // side is parsed before this test, since pos_ must pass it either way.
      if (!value.truthy()) value = std::move(right);
    }
    return value;
  }

  Value and_expression() {
    Value value = not_expression();
    while (keyword("and")) {
      Value right = not_expression();
      if (value.truthy()) value = std::move(right);
    }
    return value;
  }

  Value not_expression() {
    // "not" binds looser than a comparison, so "not a == b" means "not (a == b)".
    if (keyword("not")) return Value::boolean(!not_expression().truthy());
    return comparison();
  }

  Value comparison() {
    Value value = primary();
    if (keyword("is")) {
      const bool negated = keyword("not");
      if (!keyword("none") && !keyword("None")) throw RenderError("only 'is [not] none' is known");
      // The comparison with negated flips the answer for "is not": for a text, false != true gives
      // true. An undefined value is not none, so "is none" is false for it.
      return Value::boolean((value.kind == Value::Kind::kNone) != negated);
    }
    if (symbol("==")) return Value::boolean(value == primary());
    if (symbol("!=")) return Value::boolean(!(value == primary()));
    return value;
  }

  // Expects pos_ on the opening quote and leaves it just past the closing one.
  std::string string_literal() {
    const char quote = text_[pos_++];
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != quote) {
      char c = text_[pos_++];
      // Apart from \n and \t, an escaped character stands for itself, so \' adds a quote without
      // ending the literal.
      if (c == '\\' && pos_ < text_.size()) {
        c = text_[pos_++];
        if (c == 'n') c = '\n';
        if (c == 't') c = '\t';
      }
      out += c;
    }
    if (pos_ >= text_.size()) throw RenderError("unclosed text literal");
    ++pos_;
    return out;
  }

  Value primary() {
    skip_space();
    if (pos_ >= text_.size()) throw RenderError("expression ends early");
    const char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      Value value = expression();
      expect(")");
      return value;
    }
    if (c == '[') {
      ++pos_;
      Value list{.kind = Value::Kind::kList};
      // Testing for "]" before each item accepts both an empty list and a trailing comma, as in
      // ['a',].
      while (!symbol("]")) {
        list.items.push_back(expression());
        if (!symbol(",")) {
          expect("]");
          break;
        }
      }
      return list;
    }
    if (c == '\'' || c == '"') return Value::of_text(string_literal());
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      const std::size_t start = pos_++;
      while (pos_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
        ++pos_;
      // The digits are kept as written, so 1.50 prints as 1.50 and not as 1.5.
      return {.kind = Value::Kind::kNumber, .text = std::string(text_.substr(start, pos_ - start))};
    }
    const std::string name = leading_name();
    if (name.empty()) throw RenderError(std::string("unexpected '") + c + "'");
    // Only the "(" tells a call from a name. symbol() skips spaces first, so "ref ('m')" is a call
    // too.
    if (symbol("(")) return call(name);
    return named(name);
  }

  Value named(const std::string& name) {
    if (name == "none" || name == "None") return Value::none();
    if (name == "true" || name == "True") return Value::boolean(true);
    if (name == "false" || name == "False") return Value::boolean(false);
    if (name == "execute") return Value::boolean(true);
    if (name == "this" && context_.this_relation)
      return Value::relation(*context_.this_relation, context_.this_exists);
    // An unknown name, or "this" when the context names no relation, gives an undefined value
    // instead of an error.
    return {.kind = Value::Kind::kUndefined, .text = name};
  }

  // The arguments of a call whose "(" is consumed, through its ")": positional ones, then keywords.
  std::pair<std::vector<Value>, std::vector<std::pair<std::string, Value>>> arguments() {
    std::vector<Value> positional;
    std::vector<std::pair<std::string, Value>> keywords;
    while (!symbol(")")) {
      skip_space();
      const std::size_t start = pos_;
      const std::string name = leading_name();
      // One "=" marks a keyword argument and a second makes it a comparison: in "x == 'a'" both
      // match, so the else branch rewinds to the start and reads the whole argument as a
      // positional expression.
      if (!name.empty() && symbol("=") && !symbol("=")) {
        keywords.emplace_back(name, expression());
      } else {
        pos_ = start;
        positional.push_back(expression());
      }
      if (!symbol(",")) {
        expect(")");
        break;
      }
    }
    return {std::move(positional), std::move(keywords)};
  }

  // The reference returned points into args, so it is valid only as long as that vector is.
  static const std::string& text_argument(const std::vector<Value>& args, std::size_t i,
                                          const std::string& function) {
    if (i >= args.size() || args[i].kind != Value::Kind::kText)
      throw RenderError(function + "() takes text arguments");
    return args[i].text;
  }

  Value call(const std::string& name) {
    auto [args, keywords] = arguments();
    const TemplateTargets& targets = context_.targets;
    if (name == "config") {
      // Assigning by key lets a later call override an earlier one. The empty text returned below
      // makes the block print nothing.
      for (const auto& [key, value] : keywords) config_[key] = value.json();
      return Value::of_text("");
    }
    // The table is the second argument: with the schema "raw.", source('s', 't') becomes raw."t".
    if (name == "source")
      return Value::relation(targets.source_schema + quoted_identifier(text_argument(args, 1, name)), true);
    if (name == "ref")
      return Value::relation(
          targets.model_schema + quoted_identifier(targets.model_prefix + text_argument(args, 0, name)),
          true);
    // The order of precedence is the project's value, then the default given in the call, then the
    // context's missing_var; with none of them the block fails.
    if (name == "var") {
      const std::string& variable = text_argument(args, 0, name);
      if (targets.vars)
        if (const auto found = targets.vars->find(variable); found != targets.vars->end())
          return Value::of_text(found->second);
      if (args.size() > 1) return args[1];
      if (context_.missing_var) return Value::of_text(*context_.missing_var);
      throw RenderError("var('" + variable + "') is not declared");
    }
    if (name == "load_relation") {
      // An undefined argument counts as a missing relation, so "load_relation(this) is not none"
      // is simply false when the context does not name "this".
      if (args.empty() || args[0].kind == Value::Kind::kUndefined) return Value::none();
      return args[0].kind == Value::Kind::kRelation && !args[0].exists ? Value::none() : args[0];
    }
    if (name == "is_incremental") return Value::boolean(context_.is_incremental);
    throw RenderError("unknown function " + name + "()");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  const RenderContext& context_;
  Json& config_;
};

// One open "{% if %}": whether its parent block renders, whether a branch was taken, whether the current
// branch renders.
struct Branch {
  bool parent = true;
  bool taken = false;
  bool active = true;
};

}  // namespace

// Goes through the segments once, adding to the output as it goes. Only the innermost Branch is
// consulted, because each one carries in parent whether everything around it renders.
RenderedTemplate render_template(std::string_view text, const RenderContext& context) {
  RenderedTemplate out;
  std::vector<Branch> branches;
  const auto keep_as_written = [&](const Segment& segment, const std::string& why) {
    out.text += segment.raw;
    // Only the first failure is reported, though each failing block is kept in the text.
    if (out.error.empty()) out.error = std::string(segment.raw) + ": " + why;
  };
  for (const auto& segment : segments_of(text)) {
    const bool active = branches.empty() || branches.back().active;
    switch (segment.kind) {
      case Segment::Kind::kText:
        if (active) out.text += segment.body;
        break;
      case Segment::Kind::kComment:
        break;
      case Segment::Kind::kExpression:
        // Blocks in a branch that was not picked are not evaluated at all, so their config() calls
        // are not recorded and they cannot fail.
        if (!active) break;
        try {
          // The value is complete before anything is appended, so a failing block leaves no
          // partial output ahead of its raw text.
          out.text += Evaluator(segment.body, context, out.config).whole().printed();
        } catch (const RenderError& e) {
          keep_as_written(segment, e.what());
        }
        break;
      case Segment::Kind::kStatement: {
        Evaluator statement(segment.body, context, out.config);
        const std::string tag = statement.leading_name();
        try {
          if (tag == "if") {
            // Inside a branch that does not render the condition is not evaluated, but the if is
            // still pushed so that its own endif has something to pop.
            const bool holds = active && statement.whole().truthy();
            branches.push_back({active, holds, holds});
          } else if (tag == "elif" && !branches.empty()) {
            Branch& branch = branches.back();
            // The condition is evaluated only while no branch was taken. If it throws, the branch
            // keeps its state, which is inactive at that point.
            branch.active = branch.parent && !branch.taken && statement.whole().truthy();
            branch.taken = branch.taken || branch.active;
          } else if (tag == "else" && !branches.empty()) {
            Branch& branch = branches.back();
            branch.active = branch.parent && !branch.taken;
            branch.taken = true;
          } else if (tag == "endif" && !branches.empty()) {
            branches.pop_back();
          } else if (tag != "snapshot" && tag != "endsnapshot" && active) {
            keep_as_written(segment, "unknown statement");
          }
        } catch (const RenderError& e) {
          // A failed condition still opens a branch, one not taken, so the matching endif pairs up
          // and a following else renders.
          if (tag == "if") branches.push_back({active, false, false});
          keep_as_written(segment, e.what());
        }
        break;
      }
    }
  }
  if (!branches.empty() && out.error.empty()) out.error = "{% if %} without {% endif %}";
  return out;
}

std::string quoted_identifier(std::string_view name) {
  // A quote inside the name is doubled, as SQL requires: a"b becomes "a""b".
  return "\"" + support::py::replace(name, "\"", "\"\"") + "\"";
}

std::string resolve_dbt_templates(std::string_view model_text, std::string_view var_literal,
                                  const TemplateTargets& targets) {
  // missing_var is always set, so an undeclared var() does not fail here. "this" stays unset,
  // which makes "{{ this if load_relation(this) is not none else 'x' }}" print x: the condition is
  // false and the undefined value is never printed. Only the text is returned, so a caller that
  // needs the config or the error must use render_template().
  return render_template(model_text, {.targets = targets, .missing_var = std::string(var_literal)}).text;
}

MacroFiles macro_files(const dbt::ModelMeta& meta) {
  MacroFiles files;
  // When two outputs share a macro name, the later one wins.
  for (const auto& macro : meta.macro_outputs) files[macro.macro_name] = macro.macro_sql;
  return files;
}

std::string expand_macro(std::string_view macro_file, const std::vector<std::string>& arguments) {
  // Group 1 is the parameter list and group 2 the body. The body usually spans lines, which is why
  // "." has to match newlines.
  static const support::Regex macro(R"(\{% macro \w+\(([^)]*)\) %\}\n(.*)\n\{% endmacro %\}\n?)",
                                    support::Regex::kDotAll);
  static const support::Regex param(R"(\w+)");
  static const support::Regex reference(R"(\{\{\s*(\w+)\s*\}\})");
  const auto match = macro.match(macro_file);
  if (!match) return std::string(macro_file);
  std::map<std::string, std::string> values;
  const auto params = param.findall((*match)[1]);
  // Pairs by position up to the shorter list. A parameter without an argument gets no entry, so
  // its references stay as written, and surplus arguments are ignored.
  for (std::size_t i = 0; i < params.size() && i < arguments.size(); ++i) values[params[i]] = arguments[i];
  // With x bound to name, "trim({{ x }})" becomes "trim(name)". The pattern takes a bare name
  // only, so any other block in the body is left for the renderer.
  return reference.sub((*match)[2], [&](const support::Match& m) {
    const auto it = values.find(std::string(m[1]));
    return it == values.end() ? std::string(m[0]) : it->second;
  });
}

std::string expand_macro_calls(std::string_view model_text, const MacroFiles& macros) {
  if (macros.empty()) return std::string(model_text);
  static const support::Regex call(R"(\{\{\s*(\w+)\(([^)]*)\)\s*\}\})");
  // Captures what stands between single quotes, without the quotes, so 'a' reaches the macro body
  // as a bare a, which can be a column name.
  static const support::Regex argument(R"('([^']*)')");
  return call.sub(model_text, [&](const support::Match& m) {
    const auto file = macros.find(std::string(m[1]));
    // A call that names no known macro, such as "{{ source('s', 't') }}", is put back unchanged
    // for render_template() to handle.
    return file == macros.end() ? std::string(m[0]) : expand_macro(file->second, argument.findall(m[2]));
  });
}

}  // namespace vz::dbt::testing
