#include "dbt/session_hooks.hpp"

#include <optional>

#include "dbt/template_text.hpp"
#include "sql/api.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::dbt {

namespace {

namespace model = inf::model;

const support::Regex& param_pattern() {
  static const support::Regex pattern(R"(\$\$(\w+))");
  return pattern;
}

// The statements of one pre or post SQL value, in order, parameters translated. The value is cut at the
// semicolons outside its strings and comments; a value the SQL tokenizer cannot read (an unclosed quote)
// stays one statement.
void append_statements(std::string_view value, std::vector<std::string>& out) {
  std::vector<std::string> statements;
  try {
    statements = sql::split_statements(value);
  } catch (const sql::ParseError&) {
    if (!support::py::is_blank(value)) statements.push_back(support::py::strip(value));
  }
  for (const auto& statement : statements) out.push_back(translate_param_refs(statement));
}

// The non-blank values of "Pre SQL" and "Post SQL" among `attributes`; a later one wins.
template <typename Attr>
std::pair<std::optional<std::string>, std::optional<std::string>> pre_post(
    const std::vector<Attr>& attributes) {
  std::pair<std::optional<std::string>, std::optional<std::string>> found;
  for (const auto& attribute : attributes) {
    if (support::py::strip(attribute.value).empty()) continue;
    if (attribute.name == "Pre SQL") found.first = attribute.value;
    if (attribute.name == "Post SQL") found.second = attribute.value;
  }
  return found;
}

void add(const std::pair<std::optional<std::string>, std::optional<std::string>>& values,
         SessionHooks& hooks) {
  if (values.first) append_statements(*values.first, hooks.pre_hooks);
  if (values.second) append_statements(*values.second, hooks.post_hooks);
}

// A Jinja string literal holding `sql` (hook text, which dbt renders again when it runs the hook).
std::string jinja_string(std::string_view sql) { return support::jinja_string_literal(sql, '"'); }

std::string hook_argument(std::string_view key, const std::vector<std::string>& statements) {
  if (statements.size() == 1) return std::string(key) + "=" + jinja_string(statements.front());
  std::string out = std::string(key) + "=[";
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i > 0) out += ", ";
    out += jinja_string(statements[i]);
  }
  return out + "]";
}

}  // namespace

std::string translate_param_refs(std::string_view sql) {
  return template_text(param_pattern().sub(sql, [](const support::Match& match) {
    return template_code("{{ var(\"" + std::string(match[1]) + "\") }}");
  }));
}

SessionHooks extract_hooks(const model::Session& session, const model::Mapping* mapping) {
  SessionHooks hooks;
  add(pre_post(session.attributes), hooks);
  if (mapping == nullptr) {
    for (const auto& inst : session.transformation_insts) add(pre_post(inst.attributes), hooks);
    return hooks;
  }
  for (const auto& instance : mapping->instances) {
    std::pair<std::optional<std::string>, std::optional<std::string>> values;
    // The mapping's value: on the instance, else on the mapping's own transformation.
    values = pre_post(instance.table_attributes);
    if (!values.first && !values.second) {
      for (const auto& transformation : mapping->transformations) {
        if (transformation.name == instance.transformation_name) {
          values = pre_post(transformation.table_attributes);
          break;
        }
      }
    }
    // The session's setting for the instance overrides the mapping's, value by value.
    for (const auto& inst : session.transformation_insts) {
      if (inst.sinstance_name != instance.name) continue;
      auto session_values = pre_post(inst.attributes);
      if (session_values.first) values.first = session_values.first;
      if (session_values.second) values.second = session_values.second;
    }
    add(values, hooks);
  }
  return hooks;
}

void inject_hooks_into_config(DbtModel& model, const SessionHooks& hooks) {
  if (hooks.empty()) return;
  std::vector<std::string> parts;
  if (!hooks.pre_hooks.empty()) parts.push_back(hook_argument("pre_hook", hooks.pre_hooks));
  if (!hooks.post_hooks.empty()) parts.push_back(hook_argument("post_hook", hooks.post_hooks));
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;

  const std::string fresh = "{{ config(" + joined + ") }}";
  if (model.config_block.empty()) {
    model.config_block = fresh;
    return;
  }
  const std::string trimmed = support::py::rstrip(model.config_block);
  if (trimmed.size() >= 4 && trimmed.ends_with(") }}")) {
    auto head = support::py::rstrip(trimmed.substr(0, trimmed.size() - 4));
    model.config_block = head + (head.ends_with("(") ? "" : ", ") + joined + ") }}";
  } else {
    model.config_block += "\n" + fresh;
  }
}

}  // namespace vz::dbt
