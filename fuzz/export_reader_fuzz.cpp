// Fuzzes the export reader on in-memory documents: no crash, hang or sanitizer report for any bytes;
// a document is either read (and its dump is valid UTF-8 JSON text) or refused with the reader's own
// errors. Documents that declare or reference entities must not reach the file system or the network
// (the reader never loads a DTD or an external entity; see the seeds under corpus/export_reader).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "inf/parser/xml_export_reader.hpp"
#include "support/utf8.hpp"
#include "support/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto ast = vz::inf::parser::parse_powermart_xml_memory(bytes, "fuzz.xml");
    // Every text the reader keeps is UTF-8, so the dump never fails.
    const std::string dump = ast.to_json();
    if (vz::support::find_invalid_utf8(dump) != std::string_view::npos) std::abort();
  } catch (const vz::support::XmlError&) {
  } catch (const vz::inf::parser::InvalidExportError&) {
  }
  return 0;
}
