/*
 * Collects a target's load settings, first the SQL texts from the scope, then, given a session,
 * the row treatment and the option flags of the instance's writer.
 */
#include "inf/reader/load_facts.hpp"

#include "support/text.hpp"

namespace vz::inf::reader {

LoadFacts read_load_facts(const AttributeScope& scope) {
  LoadFacts facts;
  facts.pre_sql = table_attribute(scope, "Pre SQL");
  facts.post_sql = table_attribute(scope, "Post SQL");
  if (!scope.session) return facts;
  if (const auto* treat = last_attribute(scope.session->attributes, "Treat source rows as"))
    facts.treat_source_rows_as = support::py::strip(treat->value);
  for (const auto& extension : scope.session->session_extensions) {
    if (extension.sinstance_name != scope.instance || extension.type != "WRITER") continue;
    // An option the writer does not list reads as false, just like one that is not YES.
    const auto yes = [&](std::string_view name) {
      const auto* found = last_attribute(extension.attributes, name);
      return found && is_yes(found->value);
    };
    facts.truncate = yes("Truncate target table option");
    facts.insert = yes("Insert");
    facts.update_as_update = yes("Update as Update");
    facts.update_as_insert = yes("Update as Insert");
    facts.update_else_insert = yes("Update else Insert");
    facts.delete_rows = yes("Delete");
    // The first matching writer decides; a later one for the same instance is not merged in.
    break;
  }
  return facts;
}

}  // namespace vz::inf::reader
