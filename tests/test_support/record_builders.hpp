// Small builders for export records, for tests that assemble a tree by hand (header only: only the
// test programs that use it need the model library).
#pragma once

#include <string>
#include <utility>

#include "inf/model/export_records.hpp"

namespace vz::test {

/// An instance named `name` of the definition `ref` whose exported type is `type` ("Expression", ...).
inline inf::model::Instance instance(std::string name, std::string type, std::string ref) {
  return inf::model::Instance{
      .name = std::move(name), .transformation_name = std::move(ref), .transformation_type = std::move(type)};
}

/// A connector from `from`.`from_field` to `to`.`to_field`.
inline inf::model::Connector connector(std::string from, std::string from_field, std::string to,
                                       std::string to_field) {
  return inf::model::Connector{.from_instance = std::move(from),
                               .from_field = std::move(from_field),
                               .to_instance = std::move(to),
                               .to_field = std::move(to_field)};
}

/// An export tree with one repository "R" holding `folder`.
inline inf::model::PowermartAST tree_with(inf::model::Folder folder) {
  inf::model::PowermartAST ast;
  ast.repositories.push_back(inf::model::Repository{.name = "R"});
  ast.repositories[0].folders.push_back(std::move(folder));
  return ast;
}

}  // namespace vz::test
