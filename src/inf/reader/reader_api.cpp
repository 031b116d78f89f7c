#include "inf/reader/reader_api.hpp"

#include "inf/parser/expression_enricher.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "inf/reader/dataflow_graph_builder.hpp"
#include "inf/reader/export_validation.hpp"

namespace vz::inf::reader {

model::PowermartAST parse_powermart(const std::filesystem::path& xml_path,
                                    const std::optional<std::filesystem::path>& /*dtd_path*/) {
  model::PowermartAST ast = parser::parse_powermart_xml(xml_path);
  parser::enrich_with_expressions(ast);
  build_all_graphs(ast);
  validate(ast);
  return ast;
}

}  // namespace vz::inf::reader
