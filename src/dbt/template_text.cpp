/*
 * Keeps template code apart from export data inside one string by putting a NUL before and after
 * each code block. Callers mark blocks with template_code, may change the data around them with
 * rewrite_data, and make the final text with template_text, which drops the marks. The order
 * matters, since after template_text code and data can no longer be told apart.
 */
#include "dbt/template_text.hpp"

#include <algorithm>
#include <array>

#include "support/text.hpp"

namespace vz::dbt {

namespace {

constexpr char kMark = '\0';

}  // namespace

std::string template_code(std::string_view code) {
  std::string out;
  out.reserve(code.size() + 2);
  out.push_back(kMark);
  // A mark inside the code would end the block early and swap code and data in the rest of the
  // text.
  for (const char c : code)
    if (c != kMark) out.push_back(c);
  out.push_back(kMark);
  return out;
}

namespace {

// Calls `on_piece(piece, is_code)` for each piece of `marked` in order: data and code alternate, data
// first (an empty piece where two blocks meet).
template <typename OnPiece>
void for_each_piece(std::string_view marked, OnPiece on_piece) {
  // Each mark flips the state: "a", mark, "b", mark, "c" gives data "a", code "b", data "c". Text
  // that starts with a block yields an empty data piece first.
  bool code = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(marked.find(kMark, start), marked.size());
    on_piece(marked.substr(start, end - start), code);
    if (end == marked.size()) return;
    code = !code;
    start = end + 1;
  }
}

}  // namespace

std::string template_text(std::string_view marked) {
  std::string out;
  out.reserve(marked.size() + marked.size() / 8);
  for_each_piece(marked, [&](std::string_view piece, bool code) {
    if (code)
      out.append(piece);
    else
      out += support::jinja_text_form(piece);
  });
  return out;
}

std::string rewrite_data(std::string_view marked,
                         const std::function<std::string(std::string_view)>& rewrite) {
  std::string out;
  out.reserve(marked.size());
  for_each_piece(marked, [&](std::string_view piece, bool code) {
    if (code) {
      // The marks are put back so that the result can be rewritten again or passed to
      // template_text.
      out.push_back(kMark);
      out.append(piece);
      out.push_back(kMark);
    } else {
      out += rewrite(piece);
    }
  });
  return out;
}

namespace {

void to_template_values(nlohmann::ordered_json& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    text = template_text(text);
  } else if (value.is_structured()) {
    // Iterating a JSON object visits its values only, which leaves the keys untouched.
    for (auto& item : value) to_template_values(item);
  }
}

}  // namespace

nlohmann::ordered_json template_values(const nlohmann::ordered_json& document) {
  // The explicit copy is a temporary, so this call picks the overload that changes its argument.
  return template_values(nlohmann::ordered_json(document));
}

nlohmann::ordered_json template_values(nlohmann::ordered_json&& document) {
  to_template_values(document);
  return std::move(document);
}

std::string jinja_name(std::string_view name) {
  // Words the template language reads as operators, literals or tests.
  static constexpr std::array<std::string_view, 14> kReserved = {"and",  "or",   "not",    "in",     "is",
                                                                 "if",   "else", "true",   "false",  "none",
                                                                 "loop", "self", "caller", "varargs"};
  // Lower-casing comes first so that "LOOP" is caught as reserved and becomes "loop_"; "2nd Order"
  // becomes "_2nd_order". Shortening comes last so that the added underscores count towards the
  // length.
  std::string out = support::identifier_form(support::py::lower(name));
  if (out.empty() || (out.front() >= '0' && out.front() <= '9')) out.insert(out.begin(), '_');
  if (std::find(kReserved.begin(), kReserved.end(), out) != kReserved.end()) out += '_';
  return support::bounded_name(out);
}

}  // namespace vz::dbt
