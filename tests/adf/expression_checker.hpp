// A checker of the Data Factory expressions a pipeline holds: "@" and one function call whose arguments
// are calls, quoted texts, numbers or literals, with property accessors after a call; or a TODO
// placeholder, which stops validation.
#pragma once

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "adf/condition_expressions.hpp"
#include "adf/resource_names.hpp"

namespace vz::adf::test {

/// Why `text` is not a valid expression of the functions we write; none when it is.
inline std::optional<std::string> expression_error(std::string_view text) {
  static const std::set<std::string, std::less<>> kFunctions{
      "and",   "or",      "not",  "equals",   "less",        "lessOrEquals", "greater", "greaterOrEquals",
      "float", "toUpper", "trim", "contains", "createArray", "pipeline"};
  struct Reader {
    std::string_view s;
    std::size_t pos = 0;
    std::optional<std::string> error{};

    void blanks() {
      while (pos < s.size() && s[pos] == ' ') ++pos;
    }
    bool fail(std::string what) {
      if (!error) error = what + " at " + std::to_string(pos) + " of " + std::string(s);
      return false;
    }
    static bool word_char(char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }
    std::string word() {
      const std::size_t start = pos;
      while (pos < s.size() && word_char(s[pos])) ++pos;
      return std::string(s.substr(start, pos - start));
    }
    bool value() {
      blanks();
      if (pos >= s.size()) return fail("missing value");
      if (s[pos] == '\'') {
        for (++pos; pos < s.size(); ++pos)
          if (s[pos] == '\'') {
            if (pos + 1 < s.size() && s[pos + 1] == '\'') {
              ++pos;
              continue;
            }
            ++pos;
            return true;
          }
        return fail("unclosed text");
      }
      if (std::isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '-') {
        ++pos;
        while (pos < s.size() && (std::isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '.')) ++pos;
        return true;
      }
      const std::string name = word();
      if (name.empty()) return fail("unexpected character");
      if (name == "true" || name == "false" || name == "null") return true;
      if (!kFunctions.contains(name)) return fail("unknown function " + name);
      blanks();
      if (pos >= s.size() || s[pos] != '(') return fail("missing (");
      ++pos;
      blanks();
      if (pos < s.size() && s[pos] == ')') {
        ++pos;
      } else {
        for (;;) {
          if (!value()) return false;
          blanks();
          if (pos < s.size() && s[pos] == ',') {
            ++pos;
            continue;
          }
          if (pos < s.size() && s[pos] == ')') {
            ++pos;
            break;
          }
          return fail("missing , or )");
        }
      }
      while (pos < s.size() && s[pos] == '.') {
        ++pos;
        if (word().empty()) return fail("missing property name");
      }
      return true;
    }
  };
  if (!text.starts_with('@')) return "no leading @: " + std::string(text);
  Reader reader{text.substr(1)};
  if (!reader.value()) return reader.error;
  reader.blanks();
  if (reader.pos != reader.s.size()) return "text after the expression: " + std::string(text);
  return std::nullopt;
}

/// Every problem with the expressions under `value`: each {"value", "type": "Expression"} object and
/// each text that begins with "@" must be a valid expression or a TODO placeholder.
inline void collect_expression_errors(const Json& value, std::vector<std::string>& errors) {
  const auto check = [&](const std::string& text) {
    if (is_todo_expression(text)) return;
    if (auto error = expression_error(text)) errors.push_back(*error);
  };
  if (value.is_object()) {
    if (value.value("type", "") == "Expression") {
      const auto found = value.find("value");
      if (found == value.end() || !found->is_string())
        errors.push_back("an expression without a text value: " + value.dump());
      else
        check(found->get<std::string>());
    }
    for (const auto& item : value) collect_expression_errors(item, errors);
  } else if (value.is_array()) {
    for (const auto& item : value) collect_expression_errors(item, errors);
  } else if (value.is_string() && value.get_ref<const std::string&>().starts_with('@')) {
    check(value.get<std::string>());
  }
}

}  // namespace vz::adf::test
