// Text of dbt files in the making: export data with our own template code marked inside it, and the
// file text made from it, in which Jinja runs only our code and prints every piece of export data.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vz::dbt {

/// `code` (a block of our own: "{{ source(...) }}", "{% macro ... %}") marked as template code inside
/// text that is otherwise data. The marks are NUL characters, which no export holds (XML cannot carry
/// them); code that holds one loses it.
std::string template_code(std::string_view code);

/// The text of a dbt file from marked text: the marked blocks as they are, every other piece in the
/// form Jinja prints literally (support::jinja_text_form).
std::string template_text(std::string_view marked);

/// Marked text with every data piece (the text between marked blocks) replaced by `rewrite(piece)`;
/// the blocks stay marked as they are.
std::string rewrite_data(std::string_view marked,
                         const std::function<std::string(std::string_view)>& rewrite);

/// A copy of `document` (a YAML file of the project, which dbt renders value by value) with every text
/// value as template_text makes it (printed literally but for the template code marked in it); keys stay
/// as they are.
nlohmann::ordered_json template_values(const nlohmann::ordered_json& document);
/// The same, changing `document` itself instead of a copy.
nlohmann::ordered_json template_values(nlohmann::ordered_json&& document);

/// A name of the export as a Jinja name (a macro or one of its parameters): lower case, every character
/// outside [a-z0-9_] as "_", "_" before a leading digit and after a word Jinja reserves; shortened when
/// too long for a file name (support::bounded_name).
std::string jinja_name(std::string_view name);

}  // namespace vz::dbt
