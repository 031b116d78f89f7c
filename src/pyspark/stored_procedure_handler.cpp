// The Stored Procedure: never translated. Every instance gets a stub notebook to write the call in; a
// connected normal procedure stands in the flow with NULL outputs, a pre- or post-load procedure is a
// step before or after the flow, and an unconnected one is only called from expressions (":SP.name").
#include <fmt/format.h>

#include "core/audit_grading.hpp"

#include "codegen/indented_writer.hpp"
#include "inf/reader/transformation_facts.hpp"
#include "pyspark/pyspark_generator.hpp"
#include "pyspark/python_forms.hpp"
#include "support/file_names.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

// Writes the stub file first, whatever the kind of procedure, and then decides how the instance
// shows up in the notebook itself. Only a procedure standing in the flow gets a table; the other
// kinds leave just a comment.
void PySparkGenerator::handle_stored_procedure(const GraphNode& node) {
  const auto* transformation = inf::reader::transformation_of(node);
  const inf::reader::StoredProcedureFacts& facts =
      *facts_->transformations().stored_procedure(node.instance_name);
  // The declared procedure name wins; the transformation's name is the fallback.
  const std::string procedure = facts.procedure_name.value_or(node.transformation_name);
  // The same name serves for the function in the stub, for the stub's file and for the comments
  // that point to it, so a change here must suit all three.
  const std::string function = "sp_" + support::identifier_form(support::py::lower(procedure));
  const std::string kind = facts.procedure_type.value_or("Normal");

  // The stub notebook.
  std::vector<std::string> inputs, outputs;
  if (transformation)
    for (const auto& field : transformation->fields) {
      const std::string_view type = field.port_type.text();
      const std::string text = field.name + " (" + field.datatype + ")";
      // OUTPUT is tested first, so a port that is both input and output is listed once, among the
      // outputs.
      if (type.find("OUTPUT") != std::string_view::npos)
        outputs.push_back(text);
      else if (type.find("INPUT") != std::string_view::npos)
        inputs.push_back(text);
    }
  // A writer of its own keeps the stub's text and indentation apart from the notebook's.
  codegen::IndentedWriter stub;
  // Text placed inside a Python string goes through escaped_form, while text in a comment goes
  // through comment_form.
  stub.line("\"\"\"Stored procedure stub: " + support::escaped_form(procedure) + "\"\"\"");
  stub.comment("TODO: Implement stored procedure call");
  stub.comment("Procedure: " + support::comment_form(procedure));
  stub.comment("Called by: " + support::comment_form(mapping_.name));
  if (!inputs.empty()) stub.comment("Input ports: " + support::comment_form(join(inputs, ", ")));
  if (!outputs.empty()) stub.comment("Output ports: " + support::comment_form(join(outputs, ", ")));
  stub.blank();
  stub.blank();
  // The body raises, so calling a stub that nobody has filled in stops the run instead of passing
  // as success.
  stub.block("def " + function + "(fc):", [&] {
    stub.line("raise NotImplementedError(\"Stored procedure " + support::escaped_form(procedure) +
              " requires manual implementation\")");
  });
  stub.blank();
  extra_files_.push_back(
      {"notebooks/stubs/" + support::portable_file_name(function) + ".py", stub.render(), mapping_.name});

  node_comment(node, "Stored Procedure " + procedure);
  // Having any upstream counts as being in the flow.
  const bool connected = !facts_->upstreams(node.instance_name).empty();
  const std::string type = support::py::lower(kind);
  // Kept for the audit entry when no table is bound; the branch for connected procedures replaces
  // it with the generated line.
  std::string code = "# SP stub: " + procedure;
  // The kind is tested along with the connection, so a pre- or post-load procedure is treated as a
  // step even when it has upstreams. The search is for a part of the text: "Source Pre Load"
  // matches "pre load" once in lower case.
  if (connected && type.find("pre load") == std::string::npos &&
      type.find("post load") == std::string::npos) {
    std::vector<std::string> nulls;
    if (transformation)
      for (const auto& field : transformation->fields)
        if (is_output_port(field))
          nulls.push_back(support::py::repr(support::py::lower(field.name)) + ": None");
    writer_.comment("its outputs are NULL until the call is written in stubs/" + function + ".py");
    // The input rows pass through with their columns, and each output port is added as None, so
    // later nodes can still refer to it.
    code = bind(node, input_ports_table(node) + ".with_columns({" + join(nulls, ", ") + "})");
    warnings_.push_back(
        fmt::format("Stored Procedure '{}': calls {} — stub generated, its outputs are NULL, "
                    "implement manually",
                    node.instance_name, procedure));
  } else if (type.find("pre load") != std::string::npos || type.find("post load") != std::string::npos) {
    // The kind is known to be one of the two here, so failing the first search means post-load.
    writer_.comment(std::string(type.find("pre load") != std::string::npos ? "runs before" : "runs after") +
                    " the flow (" + support::comment_form(kind) + "): write the call in stubs/" + function +
                    ".py");
    warnings_.push_back(fmt::format("Stored Procedure '{}': {} step {} — stub generated, implement manually",
                                    node.instance_name, kind, procedure));
  } else {
    // No table is bound and no warning is added for this case.
    writer_.comment("called from expressions only");
  }
  writer_.blank();
  // Graded as a stub in every case, since no branch writes the actual call.
  record_audit(node, code, std::string(core::kStub));
}

}  // namespace vz::pyspark
