/*
 * Walks an export down to its transformations and replaces nothing but the parsed results beside
 * each text, adding a warning where parsing fails. For SQL the parser also needs a database type,
 * which infer_dialect works out from the sources, targets and connectors around the
 * transformation. Only transformations inside a mapping have that surrounding wiring; those of a
 * folder or a mapplet are passed without a mapping and get the simpler fallbacks. Blank texts are
 * skipped without a warning, and their earlier results stay untouched.
 */
#include "inf/parser/expression_enricher.hpp"

#include <algorithm>

#include "inf/parser/sql_attribute_parser.hpp"
#include "inf/reader/table_attributes.hpp"
#include "inf/reader/transformation_kind.hpp"
#include "support/text.hpp"

namespace vz::inf::parser {
namespace {

// Absent text counts as blank, so a caller may dereference the optional once this returns false.
bool is_blank(const std::optional<std::string>& text) { return !text || support::py::is_blank(*text); }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Builds for example "Expression parse failed: m_load.EXP_calc.OUT: " followed by at most 80
// characters of the text, which keeps a long SQL statement from flooding the warnings.
std::string failure(std::string_view what, std::string_view context, std::string_view separator,
                    std::string_view name, std::string_view text) {
  std::string out(what);
  out.append(context).append(separator).append(name).append(": ");
  out.append(support::py::truncate_chars(text, 80));
  return out;
}

}  // namespace

namespace {

// The value of the definition's own setting `name` as every setting is read, empty when unset.
std::string_view own_attribute(const model::Transformation& transformation, std::string_view name) {
  // An unset attribute and one set to nothing look the same to the caller. The view points into
  // the transformation.
  const auto* attribute = reader::last_attribute(transformation.table_attributes, name);
  return attribute ? std::string_view(attribute->value) : std::string_view();
}

// The mapping's source that its source-definition instance `name` stands for, or none.
const model::Source* instance_source(const model::Mapping& mapping, std::string_view name) {
  for (const auto& instance : mapping.instances) {
    if (instance.name != name || support::py::lower(instance.transformation_type) != "source definition")
      continue;
    // An instance may be named differently from the definition it stands for; without a definition
    // name its own name is the key.
    const std::string& key =
        instance.transformation_name.empty() ? instance.name : instance.transformation_name;
    for (const auto& source : mapping.sources)
      if (source && source->name == key) return source.get();
  }
  // Also reached when an instance matched but no source of the mapping bears its key.
  return nullptr;
}

// The database types of the sources that the mapping's instances of the qualifier read: those its
// instances name as associated, and those that connect to them.
std::vector<std::string_view> qualifier_source_types(const model::Transformation& qualifier,
                                                     const model::Mapping& mapping) {
  // One type per link, not per source: a source that is both associated and connected is listed
  // twice, and a source without a type adds an empty string.
  std::vector<std::string_view> types;
  for (const auto& instance : mapping.instances) {
    if (instance.transformation_name != qualifier.name) continue;
    for (const auto& associated : instance.associated_source_instances)
      if (const auto* source = instance_source(mapping, associated)) types.push_back(source->database_type);
    for (const auto& connector : mapping.connectors)
      if (connector.to_instance == instance.name)
        if (const auto* source = instance_source(mapping, connector.from_instance))
          types.push_back(source->database_type);
  }
  return types;
}

// The folder's targets that the mapping's target-definition instances name.
std::vector<const model::Target*> mapping_targets(const model::Mapping& mapping,
                                                  const model::Folder& folder) {
  // The pointers refer to elements of folder.targets, so they hold only while that vector is not
  // changed.
  std::vector<const model::Target*> targets;
  for (const auto& instance : mapping.instances) {
    if (support::py::lower(instance.transformation_type) != "target definition") continue;
    const std::string& key =
        instance.transformation_name.empty() ? instance.name : instance.transformation_name;
    for (const auto& target : folder.targets)
      if (target.name == key) targets.push_back(&target);
  }
  return targets;
}

}  // namespace

std::string infer_dialect(const model::Transformation& transformation, const model::Folder& folder,
                          const model::Mapping* mapping) {
  if (transformation.type == model::TransformationType::SOURCE_QUALIFIER) {
    if (mapping)
      if (const auto types = qualifier_source_types(transformation, *mapping); !types.empty())
        return std::string(sources_database_type(types));
    for (const auto& source : folder.sources)
      if (source && !source->database_type.empty()) return source->database_type;
  } else if (mapping && reader::is_lookup_type(transformation.type.text())) {
    std::vector<const model::Source*> sources;
    for (const auto& source : mapping->sources) sources.push_back(source.get());
    // No answer falls through to the default below, and an answer with an empty type becomes
    // "Oracle" here, so the parser is not handed an empty name from this branch.
    if (const auto type = lookup_database_type(own_attribute(transformation, "Lookup table name"),
                                               own_attribute(transformation, "Connection Information"),
                                               sources, mapping_targets(*mapping, folder)))
      return type->empty() ? "Oracle" : std::string(*type);
  }
  return "Oracle";
}

namespace detail {

void enrich_transformation(model::Transformation& tx, const model::Folder& folder, std::string_view context,
                           std::vector<std::string>& warnings, const model::Mapping* mapping) {
  for (model::TransformField& port : tx.fields) {
    if (is_blank(port.expression_raw)) continue;
    port.expression_ast = parse_expression(*port.expression_raw);
    if (!port.expression_ast)
      warnings.push_back(failure("Expression parse failed: ", context, ".", port.name, *port.expression_raw));
  }
  // The ".GROUP." separator tells a group's warning from that of a port with the same name.
  for (model::Group& group : tx.groups) {
    if (is_blank(group.expression_raw)) continue;
    group.expression_ast = parse_expression(*group.expression_raw);
    if (!group.expression_ast)
      warnings.push_back(
          failure("Expression parse failed: ", context, ".GROUP.", group.name, *group.expression_raw));
  }
  for (model::TableAttribute& attr : tx.table_attributes) {
    if (!listed(EXPR_ATTRIBUTES, attr.name) || support::py::is_blank(attr.value)) continue;
    // Cleared first, so that a failed parse cannot leave a result from an earlier run beside the
    // text.
    attr.value_parsed = std::monostate{};
    if (ExprTree tree = parse_expression(attr.value))
      attr.value_parsed = std::move(tree);
    else
      warnings.push_back(failure("Expression parse failed: ", context, ".", attr.name, attr.value));
  }
  // A second loop over the same attributes, so a transformation's expression warnings all come
  // before its SQL warnings.
  for (model::TableAttribute& attr : tx.table_attributes) {
    if (!listed(SQL_ATTRIBUTES, attr.name) || support::py::is_blank(attr.value)) continue;
    // Worked out only once a non-blank SQL attribute is found, which spares other transformations
    // the search through instances and connectors.
    const std::string database_type = infer_dialect(tx, folder, mapping);
    attr.value_parsed = std::monostate{};
    // These attributes may hold several statements and store the whole list; the others store a
    // single tree.
    if (listed(MULTI_STATEMENT_ATTRIBUTES, attr.name)) {
      if (auto statements = parse_sql_multi(attr.value, database_type))
        attr.value_parsed = std::move(*statements);
    } else if (sql::NodeP statement = parse_sql(attr.value, database_type)) {
      attr.value_parsed = std::move(statement);
    }
    // One test serves both branches: the value is still empty only if neither stored a result.
    if (std::holds_alternative<std::monostate>(attr.value_parsed))
      warnings.push_back(failure("SQL parse failed: ", context, ".", attr.name, attr.value));
  }
}

}  // namespace detail

// Warnings follow the order of folder, mappings, then mapplets. Only the mapping loop passes its
// mapping, so a mapplet's lookup is read as "Oracle" and its Source Qualifier by the folder's
// first typed source.
void enrich_folder(model::Folder& folder, std::vector<std::string>& warnings) {
  for (model::Transformation& tx : folder.transformations)
    detail::enrich_transformation(tx, folder, tx.name, warnings);
  for (model::Mapping& mapping : folder.mappings)
    for (model::Transformation& tx : mapping.transformations)
      detail::enrich_transformation(tx, folder, mapping.name + "." + tx.name, warnings, &mapping);
  for (model::Mapplet& mapplet : folder.mapplets)
    for (model::Transformation& tx : mapplet.transformations)
      detail::enrich_transformation(tx, folder, mapplet.name + "." + tx.name, warnings);
}

// Running this again parses everything anew and appends the same warnings a second time, since
// earlier ones are not removed.
void enrich_with_expressions(model::PowermartAST& ast) {
  for (model::Repository& repository : ast.repositories)
    for (model::Folder& folder : repository.folders) enrich_folder(folder, ast.warnings);
}

}  // namespace vz::inf::parser
