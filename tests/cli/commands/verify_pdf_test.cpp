#include "cli/commands/verify_pdf.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "pdf/engine/cairo_canvas.hpp"
#include "pdf/pdf_assembly.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
  const struct {
    std::string file;
    int status;
    std::string out, err;
  } cases[] = {
      {"report.pdf", 0, "valid report (unsigned)\nDocument type: degradation\n", ""},
      {"forged.pdf", 0, "Document type: audit\\x0aDocument type: ok\\x1b[31m\n", ""},
      {"plain.pdf", 1, "", "is not a valid report: No embedded attachment found\n"},
      {"missing.pdf", 1, "", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto path = (dir / c.file).string();
    const auto result = support::run_process({VZ_PROGRAM, "verify-pdf", path}, dir, 20s);
    EXPECT_EQ(result.exit_status, c.status) << c.file << "\n" << result.stderr_text;
    EXPECT_NE(result.stdout_text.find(c.out), std::string::npos) << c.file << "\n" << result.stdout_text;
    EXPECT_NE(result.stderr_text.find(c.err), std::string::npos) << c.file << "\n" << result.stderr_text;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vz::cli
