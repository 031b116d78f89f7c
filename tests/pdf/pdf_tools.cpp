/*
 * Gives the PDF tests their shared tools: running outside programs, making certificates and keys
 * with OpenSSL, drawing small PDFs, turning a page into pixels, and managing temporary folders and
 * environment variables. A program that is not installed yields an empty optional instead of an
 * error, which lets the caller choose between skipping and failing. Folders and variables are
 * cleaned up by destructors.
 */
#include "pdf_tools.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "pdf/engine/cairo_canvas.hpp"
#include "support/process.hpp"

namespace vz::pdf::test {

std::optional<ToolRun> run_tool(const std::vector<std::string>& argv) {
  if (!support::find_program(argv.at(0))) return std::nullopt;
  const auto result = support::run_process(argv, {}, std::chrono::seconds(60));
  // Error output follows standard output in one string, so failure messages can show both. Callers
  // that parse `out` must allow for that tail.
  return ToolRun{result.exit_status, result.stdout_text + result.stderr_text};
}

// The match is exact, so CI=1 does not count.
bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Builds the certificate in memory, signs it, then writes both files. Signing comes after every
// other field is set, because the signature covers them. With an issuer, its two files must exist
// and its key must be unencrypted, as no passphrase is passed when reading it.
SigningFiles make_signing_files(const std::filesystem::path& dir, const std::string& passphrase,
                                const SigningFiles* issuer, bool ca) {
  std::filesystem::create_directories(dir);
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starting an hour in the past keeps the certificate valid when clocks differ slightly.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
  X509_set_pubkey(cert, key);
  // This points into the certificate, so entries added to it change the subject directly and it is
  // not freed.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC,
      reinterpret_cast<const unsigned char*>(ca ? "Report Test CA" : "Report Test Signer"), -1, -1, 0);
  if (ca) {
    X509_EXTENSION* constraints =
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert, constraints, -1);
    X509_EXTENSION_free(constraints);
  }
  if (issuer) {
    FILE* in = std::fopen(issuer->cert.c_str(), "r");
    X509* issuer_cert = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    in = std::fopen(issuer->key.c_str(), "r");
    EVP_PKEY* issuer_key = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    // Differs from the self-signed serial 1, so a CA and the certificate it issues do not share
    // issuer and serial number.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 2);
    X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert));
    X509_sign(cert, issuer_key, EVP_sha256());
    X509_free(issuer_cert);
    EVP_PKEY_free(issuer_key);
  } else {
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  SigningFiles files{dir / "cert.pem", dir / "key.pem"};
  FILE* f = std::fopen(files.cert.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(files.key.c_str(), "w");
  if (passphrase.empty())
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  else
    PEM_write_PrivateKey(f, key, EVP_aes_256_cbc(), reinterpret_cast<const unsigned char*>(passphrase.data()),
                         static_cast<int>(passphrase.size()), nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

std::string drawn_pdf(const std::vector<std::string>& pages) {
  engine::CairoCanvas c(300, 300);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) c.show_page();
    c.set_font("DejaVuSans", 12);
    c.draw_string(10, 150, pages[i]);
  }
  return c.save();
}

std::array<unsigned char, 3> PagePicture::at(int x, int y) const {
  // Three bytes per pixel, row after row: with width 100, pixel (2, 1) starts at (100 + 2) * 3 =
  // 306. The coordinates must lie inside the picture, as the index is not checked.
  const auto i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::optional<PagePicture> picture_of(const std::filesystem::path& pdf, int page, int dpi) {
  // pdftoppm writes a binary PPM (P6) to its standard output: header, then the pixels.
  const auto run = run_tool({"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                             std::to_string(page), pdf.string()});
  if (!run || run->status != 0) return std::nullopt;
  PagePicture picture;
  std::size_t pos = 0;
  std::vector<int> header;
  // Collects four tokens: "P6\n612 792\n255\n" gives 0, 612, 792, 255. The 0 stands in for the
  // format mark and keeps width at index 1.
  while (header.size() < 4 && pos < run->out.size()) {
    while (pos < run->out.size() && std::isspace(static_cast<unsigned char>(run->out[pos]))) ++pos;
    const std::size_t start = pos;
    while (pos < run->out.size() && !std::isspace(static_cast<unsigned char>(run->out[pos]))) ++pos;
    const std::string token = run->out.substr(start, pos - start);
    header.push_back(token == "P6" ? 0 : std::stoi(token));
  }
  ++pos;  // the single white-space character before the pixels
  picture.width = header.at(1);
  picture.height = header.at(2);
  picture.rgb.assign(run->out.begin() + static_cast<std::ptrdiff_t>(pos), run->out.end());
  // A 10 by 10 page must leave exactly 300 bytes. Truncated pixels, or error text appended by
  // run_tool, make the count differ and give no picture.
  if (picture.rgb.size() != static_cast<std::size_t>(picture.width * picture.height * 3)) return std::nullopt;
  return picture;
}

std::filesystem::path fresh_dir(const std::string& name) {
  // One folder per test process, removed when the process ends unless VZ_KEEP_TEST_OUTPUT is set (to
  // look at the documents the tests made).
  struct Root {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vz_pdf_tests_" + std::to_string(::getpid()));
    ~Root() {
      if (std::getenv("VZ_KEEP_TEST_OUTPUT") != nullptr) return;
      // With an error code, a failed removal cannot throw out of the destructor.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  // Created on the first call and destroyed at normal process exit, so later calls share the
  // folder.
  static const Root root;
  const auto dir = root.path / name;
  // Asking for the same name again empties the earlier folder, so two uses within one process need
  // different names.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before the change, since setenv may invalidate the pointer from
  // getenv.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// A variable that was unset before is removed again, not left as an empty string.
ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace vz::pdf::test
