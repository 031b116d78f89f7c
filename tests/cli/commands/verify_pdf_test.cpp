/*
 * Builds small PDFs with the project's own PDF code, runs verify-pdf on them in a child process
 * and compares exit status and both outputs. The first test covers file kinds, from a valid
 * unsigned report to a named pipe; the second covers who signed a report. Each test works in a
 * directory named after the process id, so that test processes running at the same time do not
 * share files, and removes it at the end.
 */
#include "cli/commands/verify_pdf.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "pdf/engine/cairo_canvas.hpp"
#include "pdf/pdf_assembly.hpp"
#include "pdf/report_signing.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns the bytes of a one-page PDF with no attachment. Written as it is, it is no valid report;
// the tests attach JSON and metadata to turn it into one.
std::string one_page() {
  pdf::engine::CairoCanvas c(100, 100);
  c.set_font("DejaVuSans", 10);
  c.draw_string(10, 50, "x");
  return c.save();
}

TEST(VerifyPdfCommandTest, ExitStatusFollowsTheVerification) {
  const fs::path dir = fs::temp_directory_path() / ("vz_verify_pdf_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  support::write_text_file(
      dir / "report.pdf",
      pdf::attach_json_and_metadata(one_page(), "d.json", "{}", {{"/Vastrel_DocType", "degradation"}}));
  support::write_text_file(dir / "plain.pdf", one_page());
  // A document type that would forge an output line and colour the terminal.
  support::write_text_file(
      dir / "forged.pdf",
      pdf::attach_json_and_metadata(one_page(), "d.json", "{}",
                                    {{"/Vastrel_DocType", "audit\nDocument type: ok\x1b[31m"}}));
  // The expected texts are searched for anywhere in the output, so they need not be the whole of
  // it. In the forged case the newline and escape bytes must be printed as \x0a and \x1b, which
  // keeps the document type on one line. The name "." leads to the test directory itself.
  const struct {
    std::string file;
    int status;
    std::string out, err;
  } cases[] = {
      {"report.pdf", 0, "valid report (unsigned)\nDocument type: degradation\n", ""},
      {"forged.pdf", 0, "Document type: audit\\x0aDocument type: ok\\x1b[31m\n", ""},
      {"plain.pdf", 1, "", "is not a valid report: No embedded attachment found\n"},
      {"missing.pdf", 1, "", "missing.pdf: cannot read file: No such file or directory\n"},
      // What is not a regular file is refused at once, in our own words; a pipe never blocks.
      {"pipe.pdf", 1, "", "pipe.pdf: cannot read file: it is a named pipe, not a regular file\n"},
      {".", 1, "", "cannot read file: it is a directory, not a regular file\n"},
      // A file the PDF reader cannot read is named by its path.
      {"garbage.pdf", 1, "", "garbage.pdf"},
  };
  // Nothing ever writes to this pipe, so a program that simply opened it for reading would hang
  // instead of reporting an error.
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  // Starts with a PDF header but has no objects behind it, so it fails inside the PDF reader and
  // not when the file is opened.
  support::write_text_file(dir / "garbage.pdf", "%PDF-1.7\nnothing else");
  for (const auto& c : cases) {
    const auto path = (dir / c.file).string();
    const auto result = support::run_process({VZ_PROGRAM, "verify-pdf", path}, dir, 20s);
    EXPECT_EQ(result.exit_status, c.status) << c.file << "\n" << result.stderr_text;
    EXPECT_NE(result.stdout_text.find(c.out), std::string::npos) << c.file << "\n" << result.stdout_text;
    EXPECT_NE(result.stderr_text.find(c.err), std::string::npos) << c.file << "\n" << result.stderr_text;
    // The wording of a raw std::filesystem exception must not reach the user in any of the cases.
    EXPECT_EQ(result.stderr_text.find("filesystem error"), std::string::npos) << result.stderr_text;
  }
  fs::remove_all(dir);
}

// A signature is "verified" only when its signer is the configured signing certificate; without one
// the signer is "not checked", and a report signed by anyone else (even under the same name) is not
// trusted.
TEST(VerifyPdfCommandTest, TheSignerIsCheckedAgainstTheConfiguredCertificate) {
  const fs::path dir = fs::temp_directory_path() / ("vz_verify_signer_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Both certificates carry the same subject name but have different keys, so a check that
  // compared names alone would accept theirs.pdf.
  for (const char* who : {"ours", "theirs"}) {
    const auto made = support::run_process(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", std::string(who) + ".key",
         "-out", std::string(who) + ".pem", "-subj", "/CN=Report signer", "-days", "1"},
        dir, 60s);
    ASSERT_EQ(made.exit_status, 0) << made.stderr_text;
    support::write_text_file(
        dir / (std::string(who) + ".pdf"),
        pdf::attach_json_and_metadata(one_page(), "d.json", "{}", {{"/Vastrel_DocType", "audit"}}));
    // Signing comes last, because it works on the finished file and the signature has to cover the
    // attachment and metadata.
    pdf::sign_pdf(
        dir / (std::string(who) + ".pdf"),
        pdf::SigningConfig{dir / (std::string(who) + ".pem"), dir / (std::string(who) + ".key"), ""});
  }
  // The same signed file gives two results: without a configured certificate its signature is
  // valid but the signer is not checked, and with its own certificate it is verified. Only a
  // signer who differs from the configured one makes the status 1.
  const struct {
    const char* file;
    const char* trusted;  // the configured certificate, or none
    int status;
    std::string out, err;
  } cases[] = {
      {"ours.pdf", nullptr, 0, "valid report (signature valid, signer not checked)\n", ""},
      {"ours.pdf", "ours.pem", 0, "valid report (signature verified)\n", ""},
      {"theirs.pdf", "ours.pem", 1, "", "is not a valid report: signature not trusted: "},
  };
  for (const auto& c : cases) {
    // The child inherits the variable, so it is set or cleared before each run and removed
    // straight after it. The certificate alone is set for these cases, without the key.
    if (c.trusted)
      ::setenv("VASTREL_ZELTO_SIGNING_CERT", (dir / c.trusted).c_str(), 1);
    else
      ::unsetenv("VASTREL_ZELTO_SIGNING_CERT");
    const auto result = support::run_process({VZ_PROGRAM, "verify-pdf", c.file}, dir, 20s);
    ::unsetenv("VASTREL_ZELTO_SIGNING_CERT");
    EXPECT_EQ(result.exit_status, c.status) << c.file << "\n" << result.stderr_text;
    EXPECT_NE(result.stdout_text.find(c.out), std::string::npos) << c.file << "\n" << result.stdout_text;
    EXPECT_NE(result.stderr_text.find(c.err), std::string::npos) << c.file << "\n" << result.stderr_text;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vz::cli
