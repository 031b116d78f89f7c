#include <fmt/format.h>
#include "inf/parser/xml_export_reader.hpp"
#include "inf/parser/xml_reader_elements.hpp"

#include "support/logging.hpp"

namespace vz::inf::parser {

using namespace model;
using support::XmlReader;

namespace {

const support::Logger& logger() { return support::module_logger<"vastrel_zelto.inf.parser.tessmor">(); }

// A byte-order mark inside a value comes from a file saved or converted with one; the expression
// reader takes it for white space, but the user should know where it is.
void warn_about_byte_order_marks(XmlReader& reader, PowermartAST& ast) {
  for (const auto& mark : reader.take_byte_order_marks()) {
    std::string where = mark.attribute.empty() ? "the text" : "the attribute " + mark.attribute;
    std::string element =
        mark.name.empty() ? mark.tag : fmt::format("{} {}", mark.tag, detail::name_value(mark.name));
    // A name loses the mark, so that its ports, connectors and expressions name it alike.
    std::string warning =
        fmt::format("{}:{}: {} of {} holds a byte-order mark; {}", reader.name(), mark.line, where, element,
                    detail::is_name_attribute(mark.attribute) ? "it is removed from the name"
                                                              : "it is read as white space in expressions");
    logger()->warn("{}", warning);
    ast.warnings.push_back(std::move(warning));
  }
}

// An element the reader does not read where it stands is left out with all it holds: logged, and said in
// the export's warnings.
void warn_about_unknown_child(const XmlReader& reader, const support::XmlElement& child,
                              std::string_view parent, PowermartAST& ast) {
  logger()->warn("Unknown child of {}: {}", parent, child.tag);
  ast.warnings.push_back(fmt::format("{}:{}: {} is not read inside {}: it and everything in it are left out",
                                     reader.name(), child.line, child.tag, parent));
}

// Reads the open REPOSITORY element whose start tag is `head` into a new repository of `ast`; each FOLDER is
// built as an element tree, read into its record, released and handed to `folder_read` before the next one.
void read_repository(XmlReader& reader, const support::XmlElement& head, PowermartAST& ast,
                     const FolderRead& folder_read) {
  Repository& repository = ast.repositories.emplace_back();
  detail::read_attributes(head, repository);
  while (auto child = reader.next_child()) {
    if (child->tag != "FOLDER") {
      warn_about_unknown_child(reader, *child, "REPOSITORY", ast);
      continue;
    }
    Folder& folder = repository.folders.emplace_back(detail::read_record<Folder>(reader.read_child()));
    warn_about_byte_order_marks(reader, ast);
    if (folder_read) folder_read(repository, folder);
  }
}

void read_export(XmlReader reader, PowermartAST& ast, const FolderRead& folder_read) {
  const auto& root = reader.read_root();
  if (root.tag != "POWERMART")
    throw InvalidExportError(reader.name(), "Expected root element POWERMART, got " + std::string(root.tag));
  detail::read_attributes(root, ast);
  while (auto child = reader.next_child()) {
    if (child->tag != "REPOSITORY") {
      warn_about_unknown_child(reader, *child, "POWERMART", ast);
      continue;
    }
    reader.open_child();
    warn_about_byte_order_marks(reader, ast);
    read_repository(reader, *child, ast, folder_read);
  }
  reader.finish();
  warn_about_byte_order_marks(reader, ast);
}

}  // namespace

void read_powermart_xml(const std::filesystem::path& xml_path, PowermartAST& ast,
                        const FolderRead& folder_read) {
  read_export(XmlReader::from_file(xml_path), ast, folder_read);
}

PowermartAST parse_powermart_xml(const std::filesystem::path& xml_path) {
  PowermartAST ast;
  read_powermart_xml(xml_path, ast);
  return ast;
}

PowermartAST parse_powermart_xml_memory(std::string_view bytes, std::string name) {
  PowermartAST ast;
  read_export(XmlReader::from_memory(bytes, std::move(name)), ast, {});
  return ast;
}

}  // namespace vz::inf::parser
