/*
 * Gathers what the models of a conversion contribute to the shared project files, lists the
 * sessions of an export, and renders a stored procedure as a stub of SQL comments.
 * collect_project_parts passes every model through add_parts into one ProjectParts, where
 * conflicting schemas and defaults are settled by the first model met, so the order of the
 * mappings matters. In the stub, text from the export goes through comment() before it joins a
 * line, which keeps it from breaking out of the "--" prefix.
 */
#include "convert/project_parts.hpp"

#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dbt/template_text.hpp"
#include "support/text.hpp"

namespace vz::convert {

using Json = nlohmann::ordered_json;

namespace {

// Export text in a comment line of a stub: one line, printed literally by Jinja should the stub be moved
// among the models.
std::string comment(std::string_view text) { return support::jinja_text_form(support::comment_form(text)); }

// An absent or null value becomes empty text, which port_line takes as "leave this out"; a number
// or other non-string is shown as its JSON text.
std::string text_of(const Json& value) {
  if (value.is_string()) return comment(value.get<std::string>());
  return value.is_null() ? std::string() : comment(value.dump());
}

// With the name AMT, datatype decimal, link_key "source" holding IN_AMT and the arrow " <- ", the
// line reads "--   AMT decimal <- IN_AMT". `port` must be a JSON object, as value() throws on
// other types.
std::string port_line(const Json& port, const char* link_key, const char* arrow) {
  std::string line = "--   " + text_of(port.value("name", Json()));
  if (const auto type = text_of(port.value("datatype", Json())); !type.empty()) line += " " + type;
  if (const auto link = text_of(port.value(link_key, Json())); !link.empty())
    line += std::string(arrow) + link;
  return line;
}

}  // namespace

namespace {

void add_parts(const dbt::DbtModel& model, ProjectParts& parts) {
  for (const auto& source : model.sources) {
    parts.sources[source.name].insert(source.table);
    // try_emplace keeps the first schema recorded for a source name; since the literal one is
    // tried first, it also wins over a variable on the same source.
    if (!source.schema.empty()) parts.schemas.try_emplace(source.name, source.schema);
    // A schema a parameter names is read where dbt reads the project's vars.
    if (!source.schema_variable.empty())
      parts.schemas.try_emplace(
          source.name,
          dbt::template_code("{{ var(" + support::jinja_string_literal(source.schema_variable) + ") }}"));
  }
  parts.variables.insert(model.meta.variables.begin(), model.meta.variables.end());
  // A variable without a default appears in `variables` alone, and a later model's different
  // default is ignored.
  for (const auto& [name, value] : model.meta.variable_defaults) parts.defaults.try_emplace(name, value);
}

}  // namespace

ProjectParts collect_project_parts(const std::vector<TranslatedMapping>& mappings) {
  ProjectParts parts;
  for (const auto& item : mappings)
    for (const auto& model : item.models) add_parts(model, parts);
  return parts;
}

// The pointers refer into `ast`, which must outlive the result and stay unmodified. The order
// applies within each folder: one folder's workflow and worklet sessions come before the next
// folder's own.
std::vector<const inf::model::Session*> all_sessions(const inf::model::PowermartAST& ast) {
  std::vector<const inf::model::Session*> sessions;
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) {
      for (const auto& session : folder.sessions) sessions.push_back(&session);
      for (const auto* workflows : {&folder.workflows, &folder.worklets})
        for (const auto& workflow : *workflows)
          for (const auto& session : workflow.sessions) sessions.push_back(&session);
    }
  return sessions;
}

std::string stored_procedure_stub_text(const dbt::StoredProcStub& stub) {
  std::vector<std::string> lines;
  lines.push_back("-- TODO: implement stored procedure " + comment(stub.procedure_name) +
                  " (transformation " + comment(stub.transformation_name) + ")");
  // The names are joined first and escaped as one text, so the whole list stays on one comment
  // line.
  if (!stub.called_from_mappings.empty())
    lines.push_back(fmt::format("-- Called from mappings: {}",
                                comment(fmt::format("{}", fmt::join(stub.called_from_mappings, ", ")))));
  // The pairs hold pointers to optional fields, so the first `*` reaches the optional and the
  // second its text; unset and empty values both get no line.
  for (const auto& [value, label] :
       {std::pair{&stub.database_type, "Database type"}, std::pair{&stub.connection_name, "Connection"},
        std::pair{&stub.procedure_type, "Runs"}})
    if (*value && !(*value)->empty()) lines.push_back(fmt::format("-- {}: {}", label, comment(**value)));
  if (stub.call_text && !stub.call_text->empty()) {
    lines.push_back("-- Call:");
    // The call is split before comment() is applied, because that makes its argument a single line
    // and the call's own line breaks would be lost.
    for (const auto& line : support::py::splitlines(*stub.call_text))
      lines.push_back("--   " + comment(line));
  }
  // Each tuple ties a port list to the JSON key of its link and the arrow's direction; an empty
  // list drops its title as well.
  for (const auto& [ports, title, link, arrow] :
       {std::tuple{&stub.input_ports, "-- Inputs:", "source", " <- "},
        std::tuple{&stub.output_ports, "-- Outputs:", "target", " -> "}}) {
    if (ports->empty()) continue;
    lines.push_back(title);
    for (const auto& port : *ports) lines.push_back(port_line(port, link, arrow));
  }
  lines.push_back("-- Rewrite the procedure's logic for the target platform (a dbt macro or model) and");
  lines.push_back("-- replace the call in the models that use it.");
  return fmt::format("{}\n", fmt::join(lines, "\n"));
}

}  // namespace vz::convert
