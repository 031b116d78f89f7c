/*
 * Turns the text of a workflow link condition into a Python test on a task's "_ok" flag. Each
 * reader trims the condition, then tries the status patterns, which ignore letter case and must
 * reach the end of the text. The captured task name goes through safe_varname, so flag names
 * follow its identifier rule.
 */
#include "orchestration/generator_support.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::orchestration {

namespace py = vz::support::py;
using vz::support::Regex;

namespace {

const Regex& success_test() {
  static const Regex kRe(R"(\$(\w+)\.(?:Prev)?(?:Task)?Status\s*=\s*SUCCEEDED\s*$)", Regex::kIgnoreCase);
  return kRe;
}
const Regex& failure_test() {
  static const Regex kRe(R"(\$(\w+)\.(?:Prev)?(?:Task)?Status\s*=\s*FAILED\s*$)", Regex::kIgnoreCase);
  return kRe;
}
const Regex& either_test() {
  static const Regex kRe(R"(\$(\w+)\.(?:Prev)?(?:Task)?Status\s*=\s*(?:SUCCEEDED|FAILED)\s*$)",
                         Regex::kIgnoreCase);
  return kRe;
}

}  // namespace

std::string safe_varname(std::string_view name) {
  std::string text = py::strip(name);
  const std::size_t first = text.find_first_not_of('$');
  // A name that is empty or all "$" gives an empty identifier; substr with npos would throw.
  // "$s_Load-Orders (2)" ends as "s_load_orders_2".
  text = py::lower(first == std::string::npos ? std::string_view() : std::string_view(text).substr(first));
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = py::next_code_point(text, pos);
    if (c == U' ' || c == U'-' || c == U'_')
      out += '_';
    else if (py::isalnum(c))
      out.append(text, start, pos - start);
  }
  return out;
}

std::string translate_condition(std::string_view condition) {
  const std::string text = py::strip(condition);
  if (text.empty()) return "True";
  if (const auto m = success_test().match(text)) return safe_varname((*m)[1]) + "_ok";
  if (const auto m = failure_test().match(text)) return "not " + safe_varname((*m)[1]) + "_ok";
  // "$s_a.Status = SUCCEEDED AND $n > 5" lands here, leaving the link open; is_complex_condition
  // returns true for such text.
  return "True";
}

bool is_complex_condition(std::string_view condition) {
  const std::string text = py::strip(condition);
  if (text.empty()) return false;
  return !either_test().match(text).has_value();
}

namespace detail {

bool tests_source_status(std::string_view condition, std::string_view source, bool succeeded) {
  const std::string text = py::strip(condition);
  const auto m = (succeeded ? success_test() : failure_test()).match(text);
  // Compares whole names with letter case ignored, not their safe_varname forms.
  return m && py::upper((*m)[1]) == py::upper(source);
}

}  // namespace detail

}  // namespace vz::orchestration
