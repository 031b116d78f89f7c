// Running the real PDF tools (qpdf, pdftotext, pdfdetach, pdfinfo, pdfsig) and making signing material.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vz::pdf::test {

/// Output and status of a tool run, or none when the tool is not installed.
struct ToolRun {
  int status = 0;
  std::string out;
};

/// Runs `argv`; none when argv[0] is not on PATH.
std::optional<ToolRun> run_tool(const std::vector<std::string>& argv);

/// True when the tests must not skip (CI is set to "true").
bool in_ci();

/// A certificate and its private key written as PEM files under `dir`, self-signed or issued by the
/// certificate and key of `issuer`, and marked as a CA's with `ca`; the key is encrypted with
/// `passphrase` when one is given. A CA's is named "Report Test CA", every other one "Report Test Signer".
struct SigningFiles {
  std::filesystem::path cert;
  std::filesystem::path key;
};
SigningFiles make_signing_files(const std::filesystem::path& dir, const std::string& passphrase = "",
                                const SigningFiles* issuer = nullptr, bool ca = false);

/// A small PDF with one page per text, each page showing its text.
std::string drawn_pdf(const std::vector<std::string>& pages);

/// One page of a PDF as pixels: `width` × `height` RGB triples, row by row from the top.
struct PagePicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  /// The colour of the pixel (x, y), y counted from the top.
  std::array<unsigned char, 3> at(int x, int y) const;
};

/// Page `page` (from 1) of the PDF at `pdf` drawn by pdftoppm at `dpi`; none when pdftoppm is missing.
std::optional<PagePicture> picture_of(const std::filesystem::path& pdf, int page, int dpi);

/// A fresh empty directory for one test.
std::filesystem::path fresh_dir(const std::string& name);

/// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vz::pdf::test

/// Skips the test (or fails it in CI) when the tool run is absent.
#define VZ_REQUIRE_TOOL(run, tool)                                                      \
  do {                                                                                  \
    if (!(run)) {                                                                       \
      if (::vz::pdf::test::in_ci()) FAIL() << tool " is not installed (scripts/setup)"; \
      GTEST_SKIP() << tool " is not installed (scripts/setup installs it)";             \
    }                                                                                   \
  } while (0)
