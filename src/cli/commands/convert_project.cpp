/*
 * Writes converted mappings to disk as a dbt or a Dataform project. Both writers first gather the
 * source tables and variables of all models, because the project files describe them once for the
 * whole run. The dbt writer also puts out models, snapshots, macros, procedure stubs, placeholders
 * for file sources and connection profiles, and ends with the README. The Dataform writer splits
 * the sources by folder and adds orchestration files. Much of what they need travels in each
 * model's JSON metadata, which is read defensively: missing or oddly typed entries are mostly
 * skipped.
 */
#include "cli/commands/convert_project.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/ingestion_placeholders.hpp"
#include "dataform/dataform_project.hpp"
#include "dbt/connection_profiles.hpp"
#include "dbt/project_writer.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace vz::cli::detail {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace inf::model;

namespace {

// A missing key, or a value that is not a boolean, counts as false; the text "true" does not set
// the flag.
bool flag(const Json& meta, const char* key) {
  const auto it = meta.find(key);
  return it != meta.end() && it->is_boolean() && it->get<bool>();
}

// Null becomes empty text, which callers treat as absent. Other values that are not strings are
// written as JSON, so the number 12 gives "12".
std::string text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.is_null() ? std::string() : value.dump();
}

// Every session of the export, folder sessions first, then those of workflows and worklets.
std::vector<const Session*> all_sessions(const PowermartAST& ast) {
  // The pointers refer into the syntax tree, which must stay alive and unchanged while the list is
  // in use.
  std::vector<const Session*> sessions;
  for (const auto& repository : ast.repositories) {
    for (const auto& folder : repository.folders) {
      for (const auto& session : folder.sessions) sessions.push_back(&session);
      for (const auto* workflows : {&folder.workflows, &folder.worklets})
        for (const auto& workflow : *workflows)
          for (const auto& session : workflow.sessions) sessions.push_back(&session);
    }
  }
  return sessions;
}

// The variables every model refers to, and the source tables every model reads; `defaults` (when given)
// receives the declared default of each variable that has one, the first model's value winning.
void collect_sources_and_variables(const std::vector<ConvertedMapping>& converted, dbt::SourceTables& sources,
                                   std::set<std::string>& variables,
                                   std::map<std::string, std::string>* defaults = nullptr) {
  for (const auto& item : converted) {
    for (const auto& model : item.models) {
      // Tables are kept as a set under the source's name, so a table read by several models is
      // declared once.
      for (const auto& source : model.sources) sources[source.name].insert(source.table);
      if (const auto it = model.meta.find("variables"); it != model.meta.end() && it->is_array())
        for (const auto& name : *it)
          if (name.is_string()) variables.insert(name.get<std::string>());
      // The Dataform writer passes no map for defaults, so this part serves the dbt project only.
      if (!defaults) continue;
      if (const auto it = model.meta.find("variable_defaults"); it != model.meta.end() && it->is_object())
        for (const auto& [name, value] : it->items())
          if (value.is_string()) defaults->try_emplace(name, value.get<std::string>());
    }
  }
}

// The macros of the mapplets the models call, one file per macro name (the first text wins: every
// instance of one mapplet gives the same macro).
void write_macros(const std::vector<ConvertedMapping>& converted, const fs::path& macros_dir) {
  // One set serves all models, so a macro name written for one mapping is known when the next is
  // handled.
  std::set<std::string> written;
  for (const auto& item : converted)
    for (const auto& model : item.models) dbt::write_macro_files(model, macros_dir, written);
}

// One stub per stored procedure, naming every mapping that calls it.
void write_procedure_stubs(const std::vector<ConvertedMapping>& converted, const fs::path& stubs_dir) {
  std::map<std::string, Json> stubs;  // procedure name -> the first stub, calls merged
  for (const auto& item : converted) {
    for (const auto& model : item.models) {
      // Reject models are passed over, so a procedure named only in their metadata gets no stub
      // here.
      if (is_reject_model(model)) continue;
      const auto it = model.meta.find("sp_stubs");
      if (it == model.meta.end() || !it->is_array()) continue;
      for (const auto& stub : *it) {
        const std::string name = text_of(stub.value("procedure_name", Json()));
        if (name.empty()) continue;
        // The first stub seen for a name supplies all details; later ones add only their callers.
        // If m_a and then m_b call the same procedure, the file lists "m_a, m_b".
        auto [entry, inserted] = stubs.try_emplace(name, stub);
        if (inserted) continue;
        // Indexing creates a null entry when the key is missing, so anything that is not an array
        // is replaced by an empty one before callers are appended.
        Json& callers = entry->second["called_from_mappings"];
        if (!callers.is_array()) callers = Json::array();
        for (const auto& caller : stub.value("called_from_mappings", Json::array()))
          if (std::find(callers.begin(), callers.end(), caller) == callers.end()) callers.push_back(caller);
      }
    }
  }
  // Files are written only after all mappings have been read, since any later mapping may still
  // add a caller.
  for (const auto& [name, stub] : stubs)
    support::write_text_file(stubs_dir / (dbt::file_stem(name) + ".sql"), stored_procedure_stub_text(stub));
}

// Parts without text are left out together with their separators. An input port gives, for
// example, "--   IN_ID integer <- SRC_ID", or just "--   IN_ID" when only the name is known.
std::string port_line(const Json& port, const char* link_key, const char* arrow) {
  std::string line = "--   " + text_of(port.value("name", Json()));
  if (const auto type = text_of(port.value("datatype", Json())); !type.empty()) line += " " + type;
  if (const auto link = text_of(port.value(link_key, Json())); !link.empty())
    line += std::string(arrow) + link;
  return line;
}

}  // namespace

bool is_snapshot(const dbt::DbtModel& model) { return flag(model.meta, "is_snapshot"); }
bool is_reject_model(const dbt::DbtModel& model) { return flag(model.meta, "is_reject_model"); }

// Builds a stub made of SQL comments, with a section only for details that have text. The name and
// transformation line and the closing advice are always present.
std::string stored_procedure_stub_text(const Json& stub) {
  std::vector<std::string> lines;
  lines.push_back("-- TODO: implement stored procedure " + text_of(stub.value("procedure_name", Json())) +
                  " (transformation " + text_of(stub.value("transformation_name", Json())) + ")");
  std::vector<std::string> callers;
  for (const auto& caller : stub.value("called_from_mappings", Json::array()))
    callers.push_back(text_of(caller));
  if (!callers.empty())
    lines.push_back("-- Called from mappings: " + fmt::format("{}", fmt::join(callers, ", ")));
  for (const auto& [key, label] :
       {std::pair{"database_type", "Database type"}, std::pair{"connection_name", "Connection"},
        std::pair{"procedure_type", "Runs"}})
    if (const auto value = text_of(stub.value(key, Json())); !value.empty())
      lines.push_back(fmt::format("-- {}: {}", label, value));
  if (const auto call = text_of(stub.value("call_text", Json())); !call.empty()) {
    lines.push_back("-- Call:");
    // The call may span several lines, and each needs its own comment marker or the rest would be
    // read as SQL.
    for (const auto& line : support::py::splitlines(call)) lines.push_back("--   " + line);
  }
  // Inputs show where a value comes from and outputs where it goes, so the two differ in the key
  // read and in the arrow's direction.
  for (const auto& [key, title, link, arrow] :
       {std::tuple{"input_ports", "-- Inputs:", "source", " <- "},
        std::tuple{"output_ports", "-- Outputs:", "target", " -> "}}) {
    // The default covers a missing key only; a key present with null or another type is caught by
    // the array test.
    const auto ports = stub.value(key, Json::array());
    if (!ports.is_array() || ports.empty()) continue;
    lines.push_back(title);
    for (const auto& port : ports) lines.push_back(port_line(port, link, arrow));
  }
  lines.push_back("-- Rewrite the procedure's logic for the target platform (a dbt macro or model) and");
  lines.push_back("-- replace the call in the models that use it.");
  return fmt::format("{}\n", fmt::join(lines, "\n"));
}

void write_dbt_target(const std::vector<ConvertedMapping>& converted, const PowermartAST& ast,
                      const fs::path& output_dir, const std::string& project_name, std::size_t warnings) {
  fs::create_directories(output_dir);
  // All four directories are made up front, so they exist even when the export has nothing to put
  // in them.
  for (const char* dir : {"models", "snapshots", "macros", "stubs"}) fs::create_directories(output_dir / dir);

  long long models = 0;
  for (const auto& item : converted) {
    for (const auto& model : item.models) {
      // Snapshots belong in their own directory and are written here as plain SQL, without passing
      // through write_dbt_model.
      if (is_snapshot(model)) {
        support::write_text_file(output_dir / "snapshots" / (dbt::file_stem(model.name) + ".sql"), model.sql);
      } else {
        dbt::write_dbt_model(model, output_dir);
      }
      // Snapshots and reject models count as well, so the README's number can exceed that of the
      // files under models.
      ++models;
    }
  }
  write_macros(converted, output_dir / "macros");
  write_procedure_stubs(converted, output_dir / "stubs");
  // File sources are taken from the export's folders, not from the converted models, so one that
  // no mapping reads still gets a placeholder.
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders)
      for (const auto& source : folder.sources)
        if (core::is_file_based_source(*source)) core::generate_ingestion_placeholder(*source, output_dir);

  dbt::SourceTables sources;
  std::set<std::string> variables;
  std::map<std::string, std::string> defaults;
  collect_sources_and_variables(converted, sources, variables, &defaults);
  dbt::write_sources_yml(output_dir, sources);
  dbt::write_dbt_project_yml(output_dir, project_name, variables, defaults);
  support::write_text_file(output_dir / "profiles_snippet.yml",
                           dbt::generate_profiles_snippet(dbt::collect_connections(all_sessions(ast))));
  // The README comes last: a project without it was not finished.
  dbt::write_readme(output_dir, {{"files", 1},
                                 {"mappings", static_cast<long long>(converted.size())},
                                 {"models", models},
                                 {"warnings", static_cast<long long>(warnings)}});
}

void write_dataform_target(const std::vector<ConvertedMapping>& converted, const PowermartAST& ast,
                           const fs::path& output_dir, const std::string& project_name) {
  dbt::SourceTables sources;
  std::set<std::string> variables;
  collect_sources_and_variables(converted, sources, variables);
  // A declaration's database is its folder's name, so each folder's tables are declared apart.
  bool written = false;
  for (const auto& repository : ast.repositories) {
    for (const auto& folder : repository.folders) {
      // Sources are looked up by the folder's name in lower case: folder SALES takes the tables
      // gathered under "sales". A folder without an entry is skipped.
      const auto it = sources.find(support::py::lower(folder.name));
      if (it == sources.end()) continue;
      dataform::write_dataform_project(output_dir, {{it->first, it->second}}, variables, folder.name);
      // Removing the entry keeps a second folder of the same lower-case name from writing it
      // again, and leaves only unmatched sources after the loop.
      sources.erase(it);
      written = true;
    }
  }
  // Sources that match no folder are written without a folder name. The call is also made when no
  // folder matched at all, so even a run without sources gets its project files.
  if (!written || !sources.empty()) dataform::write_dataform_project(output_dir, sources, variables);
  const auto orchestration = output_dir / "orchestration";
  support::write_text_file(orchestration / "cloud_workflow.yaml", dataform::generate_cloud_workflow(), true);
  support::write_text_file(
      orchestration / ("dag_" + dbt::file_stem(support::py::lower(project_name)) + ".py"),
      dataform::generate_airflow_dataform_dag(project_name), true);
}

}  // namespace vz::cli::detail
