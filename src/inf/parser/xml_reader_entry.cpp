#include "inf/parser/xml_export_reader.hpp"
#include "inf/parser/xml_reader_elements.hpp"
#include "support/logging.hpp"

namespace vz::inf::parser {

using namespace model;
using support::XmlReader;

namespace {

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.inf.parser.tessmor">(); }

// Reads the open REPOSITORY element whose start tag is `head`; each FOLDER is built as an element tree,
// read into its record and released before the next one.
Repository read_repository(XmlReader& reader, const support::XmlElement& head) {
  Repository repository;
  detail::read_attributes(head, repository);
  while (auto child = reader.next_child()) {
    if (child->tag != "FOLDER") {
      logger()->warn("Unknown child of REPOSITORY: {}", child->tag);
      continue;
    }
    repository.folders.push_back(detail::read_record<Folder>(reader.read_child()));
  }
  return repository;
}

PowermartAST read_export(XmlReader reader) {
  const auto& root = reader.read_root();
  if (root.tag != "POWERMART")
    throw InvalidExportError("Expected root element POWERMART, got " + std::string(root.tag));
  PowermartAST ast;
  detail::read_attributes(root, ast);
  while (auto child = reader.next_child()) {
    if (child->tag != "REPOSITORY") {
      logger()->warn("Unknown child of POWERMART: {}", child->tag);
      continue;
    }
    reader.open_child();
    ast.repositories.push_back(read_repository(reader, *child));
  }
  reader.finish();
  return ast;
}

}  // namespace

PowermartAST parse_powermart_xml(const std::filesystem::path& xml_path) {
  return read_export(XmlReader::from_file(xml_path));
}

PowermartAST parse_powermart_xml_memory(std::string_view bytes, std::string name) {
  return read_export(XmlReader::from_memory(bytes, std::move(name)));
}

}  // namespace vz::inf::parser
