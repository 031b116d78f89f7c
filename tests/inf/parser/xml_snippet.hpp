// Element readers applied to XML snippets, for the reader tests.
#pragma once

#include <string_view>

#include "inf/parser/xml_reader_elements.hpp"
#include "support/xml.hpp"

namespace vz::inf::parser::test {

/// Parses `xml` and applies `reader` to its root element.
template <class Reader>
auto read_snippet(std::string_view xml, Reader reader) {
  auto document = support::XmlReader::from_memory(xml, "snippet.xml").read_all();
  return reader(document.root());
}

}  // namespace vz::inf::parser::test
