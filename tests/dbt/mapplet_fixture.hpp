// Mapplets for the macro tests: as records built in place, or as export text read through the real
// reader (so that port expressions carry their parse trees), and the expansion of macro calls that dbt
// would do, for running the SQL on DuckDB.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbt/mapplet_macro.hpp"
#include "dbt_template_resolver.hpp"
#include "inf/parser/expression_enricher.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "inf/reader/dataflow_graph_builder.hpp"
#include "mapping_fixture.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace vz::test {

inline inf::model::TransformField port(std::string name, std::string type = "INPUT/OUTPUT",
                                       std::string datatype = "string") {
  return {.name = std::move(name),
          .datatype = std::move(datatype),
          .port_type = inf::model::EnumOrText<inf::model::PortType>::from_string(type)};
}

inline inf::model::Transformation tx(std::string name, std::string type,
                                     std::vector<inf::model::TransformField> fields = {},
                                     std::vector<std::pair<std::string, std::string>> attributes = {}) {
  inf::model::Transformation out{
      .name = std::move(name),
      .type = inf::model::EnumOrText<inf::model::TransformationType>::from_string(type),
      .fields = std::move(fields)};
  for (auto& [attr, value] : attributes) out.table_attributes.push_back({.name = attr, .value = value});
  return out;
}

inline inf::model::Connector link(std::string from, std::string to, std::string field = "X") {
  return {
      .from_instance = std::move(from), .from_field = field, .to_instance = std::move(to), .to_field = field};
}

/// A mapplet record with one instance per transformation, named like it.
inline inf::model::Mapplet mapplet_of(std::string name, std::vector<inf::model::Transformation> txs,
                                      std::vector<inf::model::Connector> connectors = {}) {
  inf::model::Mapplet out{
      .name = std::move(name), .transformations = std::move(txs), .connectors = std::move(connectors)};
  for (const auto& t : out.transformations)
    out.instances.push_back(
        {.name = t.name, .transformation_name = t.name, .transformation_type = std::string(t.type.text())});
  return out;
}

/// The MAPPLET element of the definitions and connectors of `inside` (its name is the mapplet's).
inline std::string mapplet_element(const MappingXml& inside) {
  const std::string xml = inside.xml();
  const auto begin = xml.find("<MAPPING NAME");
  const auto end = xml.find("</MAPPING>") + std::string("</MAPPING>\n").size();
  std::string element = xml.substr(begin, end - begin);
  element.replace(0, std::string("<MAPPING").size(), "<MAPPLET");
  element.replace(element.find("</MAPPING>"), std::string("</MAPPING>").size(), "</MAPPLET>");
  return element;
}

/// M_COUNT: the caller's COL1 rows without zeros, counted per COL1 (COL1, CNT).
inline MappingXml count_mapplet() {
  MappingXml m("M_COUNT");
  m.transformation("INPUT", "Input Transformation", {{"COL1", "OUTPUT"}})
      .transformation("FIL", "Filter", {{"COL1"}}, {{"Filter Condition", "COL1 != 0"}})
      .transformation("AGG", "Aggregator",
                      {{"COL1", "INPUT/OUTPUT", "COL1", "EXPRESSIONTYPE =\"GROUPBY\""},
                       {"CNT", "OUTPUT", "COUNT(COL1)", "EXPRESSIONTYPE =\"GENERAL\""}})
      .transformation("OUTPUT", "Output Transformation", {{"COL1", "INPUT"}, {"CNT", "INPUT"}})
      .connect("INPUT", "COL1", "FIL", "COL1")
      .connect("FIL", "COL1", "AGG", "COL1")
      .connect("AGG", "COL1", "OUTPUT", "COL1")
      .connect("AGG", "CNT", "OUTPUT", "CNT");
  return m;
}

/// Reads `mapping` with the mapplets `mapplets` in its folder and, for each (instance, mapplet) pair of
/// `instances`, an instance of that mapplet in the mapping.
inline LoadedMapping load_with_mapplets(
    const MappingXml& mapping, const std::vector<MappingXml>& mapplets,
    const std::vector<std::pair<std::string, std::string>>& instances = {}) {
  std::string xml = mapping.xml();
  std::string elements;
  for (const auto& inside : mapplets) elements += mapplet_element(inside);
  xml.insert(xml.find("<MAPPING NAME"), elements);
  const auto body = xml.find('>', xml.rfind("<MAPPING NAME")) + 2;
  std::string instance_text;
  for (const auto& [instance, mapplet] : instances)
    instance_text += "<INSTANCE NAME =\"" + instance + "\" TRANSFORMATION_NAME =\"" + mapplet +
                     "\" TRANSFORMATION_TYPE =\"Mapplet\" TYPE =\"MAPPLET\" REUSABLE =\"YES\"/>\n";
  xml.insert(body, instance_text);
  LoadedMapping loaded{std::make_unique<inf::model::PowermartAST>(
      inf::parser::parse_powermart_xml_memory(xml, "fixture.xml"))};
  inf::parser::enrich_with_expressions(*loaded.ast);
  inf::reader::build_all_graphs(*loaded.ast);
  return loaded;
}

/// A macro body with each parameter replaced by its argument, as dbt renders a call.
inline std::string expand_body(const dbt::MacroOutput& macro, const std::vector<std::string>& arguments) {
  return dbt::testing::expand_macro(
      dbt::generate_macro_file(macro.macro_name, macro.input_ports, macro.sql_body), arguments);
}

}  // namespace vz::test
