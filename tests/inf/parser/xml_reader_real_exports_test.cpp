// Every real export in the shared folder reads completely (skipped when the folder is absent).
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "inf/parser/xml_export_reader.hpp"
#include "support/fs.hpp"
#include "support/utf8.hpp"
#include "test_support/test_paths.hpp"

namespace vz::inf::parser {
namespace {

using namespace model;

// Start tags named exactly `tag` in the raw document.
std::size_t count_tags(const std::string& xml, const std::string& tag) {
  // A bare search for the open bracket and name also hits longer names: "<SOURCE" is found inside
  // "<SOURCEFIELD". The character after the match decides. End tags do not match, because a slash
  // follows their bracket.
  const std::string open = "<" + tag;
  std::size_t count = 0;
  for (std::size_t pos = xml.find(open); pos != std::string::npos; pos = xml.find(open, pos + 1)) {
    // A match that ends the text has no next character; the '\0' put in its place is not an
    // accepted one, so a cut-off tag is not counted.
    const char next = pos + open.size() < xml.size() ? xml[pos + open.size()] : '\0';
    if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '>' || next == '/') ++count;
  }
  return count;
}

// The raw count ignores where a tag stands, so a record must be added here from every place that
// can hold it. Transformations come from folders, mappings and mapplets, and sessions from
// folders, workflows and worklets. A missing holder would show up as a mismatch.
std::map<std::string, std::size_t> count_records(const PowermartAST& ast) {
  std::map<std::string, std::size_t> n;
  auto add_session_holders = [&n](const Workflow& wf) { n["SESSION"] += wf.sessions.size(); };
  for (const auto& repository : ast.repositories) {
    for (const auto& folder : repository.folders) {
      ++n["FOLDER"];
      n["SOURCE"] += folder.sources.size();
      n["TARGET"] += folder.targets.size();
      n["TRANSFORMATION"] += folder.transformations.size();
      n["MAPPING"] += folder.mappings.size();
      n["MAPPLET"] += folder.mapplets.size();
      n["WORKFLOW"] += folder.workflows.size();
      n["WORKLET"] += folder.worklets.size();
      n["SESSION"] += folder.sessions.size();
      for (const auto& m : folder.mappings) n["TRANSFORMATION"] += m.transformations.size();
      for (const auto& m : folder.mapplets) n["TRANSFORMATION"] += m.transformations.size();
      for (const auto& wf : folder.workflows) add_session_holders(wf);
      // Worklets go through the same lambda as workflows because both are held as Workflow
      // records.
      for (const auto& wl : folder.worklets) add_session_holders(wl);
    }
  }
  return n;
}

TEST(XmlReaderRealExportsTest, EveryExportReadsCompletely) {
  const auto files = vz::test::shared_export_files();
  if (files.empty()) GTEST_SKIP() << "the shared exports folder is absent";
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const std::string raw = support::read_text_file(file);
    const PowermartAST ast = parse_powermart_xml(file);
    const auto counts = count_records(ast);
    for (const std::string tag : {"FOLDER", "SOURCE", "TARGET", "TRANSFORMATION", "MAPPING", "MAPPLET",
                                  "WORKFLOW", "WORKLET", "SESSION"}) {
      const auto it = counts.find(tag);
      // A tree without folders leaves the map empty, and a missing key then counts as zero.
      EXPECT_EQ(it == counts.end() ? 0u : it->second, count_tags(raw, tag)) << tag;
    }
    // The dump is UTF-8 whatever the export's encoding (the JSON writer refuses anything else).
    std::string dump;
    // This must be an ASSERT: after a throw the dump would still be empty, and the UTF-8 check
    // below would pass on it without proving anything.
    ASSERT_NO_THROW(dump = ast.to_json());
    EXPECT_EQ(support::find_invalid_utf8(dump), std::string_view::npos);
  }
}

}  // namespace
}  // namespace vz::inf::parser
