#include "inf/reader/reader_api.hpp"

#include <utility>
#include <vector>

#include "inf/parser/expression_enricher.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "inf/reader/dataflow_graph_builder.hpp"
#include "inf/reader/export_validation.hpp"

namespace vz::inf::reader {

void read_powermart(const std::filesystem::path& xml_path, model::PowermartAST& ast,
                    const FolderReady& ready) {
  // Every step after the XML reader works on one folder at a time; the tree's warnings keep their order
  // (the reader's, then the parse failures, then the findings), each list filled in folder order.
  std::vector<std::string> parse_failures, findings;
  // Folders read but not finished: one of them refers to a folder not read yet, and those after it wait
  // with it, so that folders are handed over in export order.
  std::vector<std::pair<model::Repository*, model::Folder*>> waiting;
  const auto finish = [&](model::Repository& repository, model::Folder& folder, bool unless_absent) {
    if (!build_folder_graphs(folder, repository, unless_absent)) return false;
    validate_folder(folder, findings);
    if (ready) ready(folder);
    return true;
  };
  parser::read_powermart_xml(xml_path, ast, [&](model::Repository& repository, model::Folder& folder) {
    parser::enrich_folder(folder, parse_failures);
    if (!waiting.empty() || !finish(repository, folder, true)) waiting.emplace_back(&repository, &folder);
  });
  for (auto [repository, folder] : waiting) finish(*repository, *folder, false);
  ast.warnings.reserve(ast.warnings.size() + parse_failures.size() + findings.size());
  for (auto* list : {&parse_failures, &findings})
    ast.warnings.insert(ast.warnings.end(), std::make_move_iterator(list->begin()),
                        std::make_move_iterator(list->end()));
}

model::PowermartAST parse_powermart(const std::filesystem::path& xml_path,
                                    const std::optional<std::filesystem::path>& /*dtd_path*/) {
  model::PowermartAST ast;
  read_powermart(xml_path, ast, {});
  return ast;
}

}  // namespace vz::inf::reader
