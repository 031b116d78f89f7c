// Turns a dbt model file into plain SQL for a test engine, as dbt's Jinja renders it: config blocks
// recorded and dropped, source() and ref() replaced by table names, var() by a value, `this`,
// load_relation(this) and is_incremental() as the run finds the model's relation, {% if %} blocks
// decided, and calls of the project's macros by their bodies.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dbt/dbt_model.hpp"

namespace vz::dbt::testing {

/// Where the resolved names point: a schema (with its ".") written before each quoted name, empty
/// for none.
struct TemplateTargets {
  std::string source_schema{};  ///< before the table of "{{ source(...) }}"
  std::string model_schema{};   ///< before the model of "{{ ref(...) }}"
  std::string model_prefix{};   ///< before the model's name, inside its quotes
  /// The value of each var() by name, as the project declares it; a var it lacks is the literal.
  const std::map<std::string, std::string>* vars = nullptr;
};

/// What a model's templates read when they are rendered for one run.
struct RenderContext {
  TemplateTargets targets{};
  /// The relation `this` names; none when it is not known, which prints "{{ this }}" as written.
  std::optional<std::string> this_relation{};
  /// Whether the relation of `this` exists: load_relation(this) is none when it does not.
  bool this_exists = false;
  /// What is_incremental() says.
  bool is_incremental = false;
  /// The value of a var() that `targets.vars` lacks; none makes such a var an error.
  std::optional<std::string> missing_var{};
};

/// A rendered template.
struct RenderedTemplate {
  std::string text{};
  /// The keyword arguments of its config() calls (texts, lists, booleans, numbers), a later call's
  /// value winning.
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  /// The first block that could not be rendered (it stays in the text as written); empty when none.
  std::string error{};
};

/// `text` rendered as dbt's Jinja renders a model, snapshot or hook: "{# #}" comments go,
/// "{% if %}"/"{% elif %}"/"{% else %}"/"{% endif %}" keep the branch their condition picks, snapshot
/// tags go, and "{{ }}" prints its expression. Expressions: text literals, lists, true/false/none,
/// `this`, source('s', 't'), ref('m'), var('x'), load_relation(rel), is_incremental(), config(...) (which
/// prints nothing), `not`, `and`, `or`, `is [not] none`, `==`, `!=` and `a if c else b`; whitespace control
/// ("{%-", "-%}") strips as Jinja does.
RenderedTemplate render_template(std::string_view text, const RenderContext& context);

/// `name` as a double-quoted SQL identifier.
std::string quoted_identifier(std::string_view name);

/// `model_text` rendered as a first run sees it: "{{ config(...) }}" removed, "{{ source('s', 't') }}" as
/// "t" (quoted), "{{ ref('m') }}" as "m" (quoted), "{{ var('x') }}" as its value or `var_literal`, the
/// model's own relation ("{{ this if load_relation(this) is not none else '...' }}") as the text after
/// "else", is_incremental() false; a snapshot block keeps only its query.
std::string resolve_dbt_templates(std::string_view model_text, std::string_view var_literal = "2000-01-01",
                                  const TemplateTargets& targets = {});

/// Macro name to its macro file text ("{% macro name(a, b) %}" ... "{% endmacro %}").
using MacroFiles = std::map<std::string, std::string>;

/// The macro files of a model's "macro_outputs" meta.
MacroFiles macro_files(const dbt::ModelMeta& meta);

/// The body of a macro file with each parameter reference replaced by the argument at the parameter's
/// position, as dbt renders a call; the text unchanged when it is no macro file.
std::string expand_macro(std::string_view macro_file, const std::vector<std::string>& arguments);

/// `model_text` with every call of one of `macros` ("{{ name('a', 'b') }}") replaced by the macro's
/// expanded body.
std::string expand_macro_calls(std::string_view model_text, const MacroFiles& macros);

}  // namespace vz::dbt::testing
