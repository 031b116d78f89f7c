/*
 * Builds the analysis PDF from two invented export results and checks it from the outside, by
 * running command-line PDF tools on the written file and by calling the library's own integrity
 * and metadata readers. two_exports supplies figures chosen so that each expected total can be
 * worked out by hand. The cover's links are followed through qpdf's JSON to page numbers, whose
 * text is then read back page by page. Signing is switched through environment variables, so each
 * test sets them for its own scope before it builds.
 */
#include "pdf/reports/analysis_report.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "pdf/integrity.hpp"
#include "review_test_support.hpp"
#include "support/json.hpp"

namespace vz::pdf::reports {
namespace {

// The two exports hold 2 + 1 = 3 mappings with one soft and one hard degradation, and 2 supported
// mappings of 3 give the 67% the summary must show. The simple counts add up to 2 + 1 = 3. The
// seven under "manual" belong to none of the Simple, Moderate and Complex columns, so the expected
// row stays 3, 0, 0.
std::vector<ExportAnalysis> two_exports() {
  SoftDegradation soft{.node_type = "Expression",
                       .rule_name = "ExpressionRule",
                       .confidence = "approximation",
                       .reviewer_action = "review_logic",
                       .warnings = {"SETMAXVARIABLE side effect cannot be represented"},
                       .expressions = {{"OUT", "IIF(A = '<string>', <number>, B)"}},
                       .table_attributes = {{"Tracing Level", "Normal"}}};
  std::string traceback;
  for (int i = 1; i <= 61; ++i) traceback += "cause line " + std::to_string(i) + "\n";
  // "expression" and "Expression" are separate keys here, so the test notices if the counts are
  // merged or sorted without regard to case.
  HardDegradation hard{
      .exc_type = "vz::dbt::MappingTranslationError",
      .exc_msg = "no model produced",
      .node_type_counts = {{"Filter", 1}, {"expression", 4}, {"Aggregator", 2}, {"Expression", 3}},
      .traceback = traceback};
  // The single "none" workflow entry is expected as one orphan mapping, and with the 2 manual
  // sessions it makes the 3 items of manual configuration in the summary.
  ExportAnalysis first{.name = "a.xml",
                       .mapping_count = 2,
                       .supported_count = 2,
                       .mapping_confidence = {{"exact_equivalent", 1}, {"approximation", 1}},
                       .mapping_distribution = {{"simple", 2}, {"manual", 7}},
                       .orchestration_distribution = {{"complex", 1}, {"none", 1}},
                       .manual_session_total = 2,
                       .mappings = {{"m_ok", {}}, {"m_soft", {soft}}}};
  // Fields left out of the initializer keep their defaults, so this export adds nothing to the
  // supported count or to the orchestration figures.
  ExportAnalysis second{.name = "b.xml",
                        .mapping_count = 1,
                        .mapping_confidence = {{"stub", 1}},
                        .mapping_distribution = {{"simple", 1}},
                        .mappings = {{"m_hard", {hard}}}};
  return {first, second};
}

// The page (from 1) that each link on the first page opens, in link order, read from qpdf's JSON form of
// the document; none when qpdf is missing.
std::optional<std::vector<int>> cover_link_targets(const std::filesystem::path& pdf) {
  // Two runs are needed because the "pages" key gives the page order and each page's object
  // reference, while the "qpdf" key gives the objects themselves. Element 1 of that array is the
  // object table; element 0 is a header.
  const auto pages_run = test::run_tool({"qpdf", "--json", "--json-key=pages", pdf.string()});
  const auto objects_run = test::run_tool({"qpdf", "--json", "--json-key=qpdf", pdf.string()});
  if (!pages_run || !objects_run) return std::nullopt;
  const Json pages = support::parse_json(pages_run->out, "pages")["pages"];
  const Json objects = support::parse_json(objects_run->out, "objects")["qpdf"][1];
  // A reference such as "5 0 R" is stored in the table under "obj:5 0 R", so the prefix turns any
  // reference into its key.
  const auto value = [&objects](const Json& ref) {
    return objects["obj:" + ref.get<std::string>()]["value"];
  };
  std::vector<int> targets;
  // A page without annotations falls back to an empty array, so the result is an empty list and
  // not nullopt, which is kept for a tool that could not be run.
  for (const auto& ref : value(pages[0]["object"]).value("/Annots", Json::array())) {
    const Json annot = value(ref);
    EXPECT_EQ(annot["/Subtype"], "/Link");
    EXPECT_EQ(annot["/Border"], Json::array({0, 0, 0}));
    // An explicit destination is an array whose element 0 refers to the page and whose element 1
    // names the view, here the whole page fitted to the window.
    EXPECT_EQ(annot["/Dest"][1], "/Fit");
    // The page is found by comparing object references. A link to an object that is not a page
    // adds nothing, which shows up as a wrong size in the caller.
    for (const auto& page : pages)
      if (page["object"] == annot["/Dest"][0]) targets.push_back(page["pageposfrom1"].get<int>());
  }
  return targets;
}

// The same number as first and last page limits pdftotext to one page. A run that fails to start
// gives an empty string, which a "not found" check would accept, so callers should make sure first
// that the tool is there.
std::string page_text(const std::filesystem::path& pdf, int page) {
  const auto run = test::run_tool({"pdftotext", "-enc", "UTF-8", "-f", std::to_string(page), "-l",
                                   std::to_string(page), pdf.string(), "-"});
  return run ? run->out : std::string();
}

TEST(AnalysisReport, CoverSummaryAndAddendumOfTwoExports) {
  // The certificate variable would turn signing on, and a signed report carries the claim that
  // this test expects to be absent.
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("analysis_full");
  const auto results = two_exports();
  // The test does not create "nested", so building the report has to. The target is given in lower
  // case and expected in capitals on the page.
  build_analysis_pdf(results, {"a.xml", "b.xml"}, dir / "nested" / "an.pdf", false, false, "pyspark");
  const auto out = dir / "nested" / "an.pdf";
  const auto text = test::pdf_text(out, true);
  VZ_REQUIRE_TOOL(text, "pdftotext");
  // Squeezing removes the white space, so table cells run together whatever the column gaps are:
  // "ExportsMappings23" is the two headings followed by 2 exports and 3 mappings.
  const std::string flat = test::squeeze(*text);
  for (const char* expected : {"PortfolioSummary",
                               "ExportsMappings23",
                               "ComplexityDistributionofMappings",
                               "SimpleModerateComplex300",
                               "ComplexityDistributionofOrchestration",
                               "SimpleModerateComplexNoWorkflow0011",
                               "1.TranslationSummary",
                               "2.DegradationAddendum",
                               "TranslationSummaryTarget:PYSPARK",
                               "3mappings|2degradations|67%conversionrate",
                               "ExactEquivalent(1)",
                               "Approximation(1)",
                               "Stub(1)",
                               "1workflows|3requiringreview",
                               "Complex(1)",
                               "3items(manualconfigurationaftermigration)",
                               "OrphanMapping(1)",
                               "ManualSession(2)",
                               "2mapping(s)haduntranslatablenodes",
                               "Mapping1",
                               "Mapping2",
                               "Confidence:approximation",
                               "Rulesource:builtin",
                               "Expressions(anonymized):",
                               "OUT:IIF(A='<string>',<number>,B)",
                               "Hardfailure—mappingcouldnotbetranslated",
                               "Exception:vz::dbt::MappingTranslationError",
                               "Message:nomodelproduced",
                               "causeline60",
                               "…1morelinesomitted"})
    EXPECT_NE(flat.find(expected), std::string::npos) << expected;
  EXPECT_EQ(flat.find("causeline61"), std::string::npos);
  // The export names are given to the builder twice, in the results and in the list, yet must not
  // be printed.
  EXPECT_EQ(flat.find("a.xml"), std::string::npos);
  // Type counts in code-point order: upper-case names before lower-case ones.
  EXPECT_LT(flat.find("Aggregator2"), flat.find("Expression3"));
  EXPECT_LT(flat.find("Filter1"), flat.find("expression4"));
  // No signing configured: no machine-verified claim, but every page is numbered.
  EXPECT_EQ(flat.find("Machine-verified"), std::string::npos);

  // The cover carries no template; the links open the pages where the two sections begin.
  EXPECT_EQ(page_text(out, 1).find("VZ"), std::string::npos);
  // This check gives the one before it its meaning, since an empty text for page 1 would pass that
  // one too.
  EXPECT_NE(page_text(out, 2).find("VZ"), std::string::npos);
  const auto links = cover_link_targets(out);
  VZ_REQUIRE_TOOL(links, "qpdf");
  const std::vector<int>& targets = *links;
  // A fatal check, because the lines below index both elements.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_NE(page_text(out, targets[0]).find("Translation Summary"), std::string::npos);
  EXPECT_NE(page_text(out, targets[1]).find("Degradation Addendum"), std::string::npos);
  // With this data the summary fills exactly one page, so the addendum has to open on the next.
  EXPECT_EQ(targets[1], targets[0] + 1);

  EXPECT_EQ(read_metadata_field(out, "/Vastrel_DocType"), "analysis");
  // Unlike the audit, degradation and equivalence reports, this one embeds no data file.
  EXPECT_FALSE(read_attachment(out));
  // Valid does not mean signed: an unsigned report passes the integrity check too, and the signed
  // test looks at is_signed separately.
  EXPECT_TRUE(verify_pdf_integrity(out).valid);
  // qpdf exits with 0 only when it finds neither errors nor warnings in the file's structure.
  const auto check = test::run_tool({"qpdf", "--check", out.string()});
  VZ_REQUIRE_TOOL(check, "qpdf");
  EXPECT_EQ(check->status, 0) << check->out;
}

// No mappings must give a rate of 0% rather than a division by zero. The presence of "Page3" and
// absence of "Page4" fix the length at three pages, so no section is dropped and no blank page is
// added.
TEST(AnalysisReport, EmptyResultsStillMakeTheWholeReport) {
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", std::nullopt);
  const auto dir = test::fresh_dir("analysis_empty");
  build_analysis_pdf({}, {}, dir / "an.pdf", false, true, "");
  const auto text = test::pdf_text(dir / "an.pdf", true);
  VZ_REQUIRE_TOOL(text, "pdftotext");
  const std::string flat = test::squeeze(*text);
  for (const char* expected : {"ExportsMappings00", "SimpleModerateComplex000", "Target:DBT",
                               "0mappings|0degradations|0%conversionrate", "NoDegradationsDetected", "Page3"})
    EXPECT_NE(flat.find(expected), std::string::npos) << expected;
  for (const char* absent :
       {"ComplexityDistributionofOrchestration", "Orchestration", "Infrastructure", "Page4"})
    EXPECT_EQ(flat.find(absent), std::string::npos) << absent;
}

TEST(AnalysisReport, SignedReportsClaimToBeMachineVerifiedOnEveryPage) {
  const auto dir = test::fresh_dir("analysis_signed");
  const auto files = test::make_signing_files(dir / "material");
  // Signing takes a certificate and its private key, and both variables have to be in place before
  // the build below.
  test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", files.cert.string());
  test::ScopedEnv key("VASTREL_ZELTO_SIGNING_KEY", files.key.string());
  build_analysis_pdf(two_exports(), {}, dir / "an.pdf");
  const auto text = test::pdf_text(dir / "an.pdf");
  VZ_REQUIRE_TOOL(text, "pdftotext");
  std::size_t claims = 0;
  // Each search starts one byte after the last hit, so every occurrence is counted once and the
  // loop ends when none is left.
  for (std::size_t at = text->find("Machine-verified document — do not alter"); at != std::string::npos;
       at = text->find("Machine-verified document — do not alter", at + 1))
    ++claims;
  const auto info = test::run_tool({"pdfinfo", (dir / "an.pdf").string()});
  // "Pages:" is 6 characters long; stoul then skips the blanks before the number and stops at the
  // end of it.
  const std::size_t pages = std::stoul(info->out.substr(info->out.find("Pages:") + 6));
  // At least one claim for each page is required, and more are allowed, because the text may occur
  // more than once on a page.
  EXPECT_GE(claims, pages);
  const auto result = verify_pdf_integrity(dir / "an.pdf");
  EXPECT_TRUE(result.valid) << result.reason.value_or("");
  EXPECT_TRUE(result.is_signed);
  // pdfsig checks the signature independently of the library, so an error shared by the signing
  // code and verify_pdf_integrity would still be noticed.
  const auto sig = test::run_tool({"pdfsig", (dir / "an.pdf").string()});
  VZ_REQUIRE_TOOL(sig, "pdfsig");
  EXPECT_NE(sig->out.find("Signature is Valid"), std::string::npos) << sig->out;

  // A signing that fails leaves no file, so no unsigned page carries the claim.
  test::ScopedEnv broken("VASTREL_ZELTO_SIGNING_CERT", (dir / "missing.pem").string());
  // Only the certificate path changes and the key stays in place, so the build fails on the
  // missing file.
  EXPECT_THROW(build_analysis_pdf(two_exports(), {}, dir / "failed.pdf"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "failed.pdf"));
}

}  // namespace
}  // namespace vz::pdf::reports
