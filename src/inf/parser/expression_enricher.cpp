#include "inf/parser/expression_enricher.hpp"

#include <algorithm>

#include "inf/parser/sql_attribute_parser.hpp"
#include "support/text.hpp"

namespace vz::inf::parser {
namespace {

bool is_blank(const std::optional<std::string>& text) { return !text || support::py::is_blank(*text); }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string failure(std::string_view what, std::string_view context, std::string_view separator,
                    std::string_view name, std::string_view text) {
  std::string out(what);
  out.append(context).append(separator).append(name).append(": ");
  out.append(support::py::truncate_chars(text, 80));
  return out;
}

}  // namespace

std::string infer_dialect(const model::Transformation& transformation, const model::Folder& folder) {
  if (transformation.type == "Source Qualifier")
    for (const auto& source : folder.sources)
      if (source && !source->database_type.empty()) return source->database_type;
  return "Oracle";
}

namespace detail {

void enrich_transformation(model::Transformation& tx, const model::Folder& folder, std::string_view context,
                           std::vector<std::string>& warnings) {
  for (model::TransformField& port : tx.fields) {
    if (is_blank(port.expression_raw)) continue;
    port.expression_ast = parse_expression(*port.expression_raw);
    if (!port.expression_ast)
      warnings.push_back(failure("Expression parse failed: ", context, ".", port.name, *port.expression_raw));
  }
  for (model::Group& group : tx.groups) {
    if (is_blank(group.expression_raw)) continue;
    group.expression_ast = parse_expression(*group.expression_raw);
    if (!group.expression_ast)
      warnings.push_back(
          failure("Expression parse failed: ", context, ".GROUP.", group.name, *group.expression_raw));
  }
  for (model::TableAttribute& attr : tx.table_attributes) {
    if (!listed(EXPR_ATTRIBUTES, attr.name) || support::py::is_blank(attr.value)) continue;
    attr.value_parsed = std::monostate{};
    if (ExprTree tree = parse_expression(attr.value))
      attr.value_parsed = std::move(tree);
    else
      warnings.push_back(failure("Expression parse failed: ", context, ".", attr.name, attr.value));
  }
  for (model::TableAttribute& attr : tx.table_attributes) {
    if (!listed(SQL_ATTRIBUTES, attr.name) || support::py::is_blank(attr.value)) continue;
    const std::string database_type = infer_dialect(tx, folder);
    attr.value_parsed = std::monostate{};
    if (listed(MULTI_STATEMENT_ATTRIBUTES, attr.name)) {
      if (auto statements = parse_sql_multi(attr.value, database_type))
        attr.value_parsed = std::move(*statements);
    } else if (sql::NodeP statement = parse_sql(attr.value, database_type)) {
      attr.value_parsed = std::move(statement);
    }
    if (std::holds_alternative<std::monostate>(attr.value_parsed))
      warnings.push_back(failure("SQL parse failed: ", context, ".", attr.name, attr.value));
  }
}

}  // namespace detail

void enrich_with_expressions(model::PowermartAST& ast) {
  for (model::Repository& repository : ast.repositories) {
    for (model::Folder& folder : repository.folders) {
      for (model::Transformation& tx : folder.transformations)
        detail::enrich_transformation(tx, folder, tx.name, ast.warnings);
      for (model::Mapping& mapping : folder.mappings)
        for (model::Transformation& tx : mapping.transformations)
          detail::enrich_transformation(tx, folder, mapping.name + "." + tx.name, ast.warnings);
      for (model::Mapplet& mapplet : folder.mapplets)
        for (model::Transformation& tx : mapplet.transformations)
          detail::enrich_transformation(tx, folder, mapplet.name + "." + tx.name, ast.warnings);
    }
  }
}

}  // namespace vz::inf::parser
