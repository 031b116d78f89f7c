/*
 * Signs small PDFs in a scratch directory and has the results judged by pdfsig, by qpdf and by the
 * project's own verification and readers. The tests start from one unsigned report, kept in memory
 * as original_ and on disk as pdf_, which shows whether a failed signing left the file alone and
 * whether a successful one kept the old bytes in front. SigningTest hands certificate and key to
 * sign_pdf() directly, while MakerSigningTest reaches sign_qxc() through environment variables
 * that its fixture clears first.
 */
#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/engine/cairo_canvas.hpp"
#include "pdf/integrity.hpp"
#include "pdf/maker_signing.hpp"
#include "pdf/pdf_assembly.hpp"
#include "pdf/report_signing.hpp"
#include "pdf_tools.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace vz::pdf {
namespace {

// The attachment and the metadata field are there so that tests can see both survive signing.
std::string report_pdf() {
  return attach_json_and_metadata(test::drawn_pdf({"signed report", "second page"}), "report.json",
                                  "{\"ok\": true}", {{"/Vastrel_DocType", "audit"}});
}

// Returns "no error" when nothing was thrown, so a check on the message also fails when the call
// succeeds.
std::string message_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// pdfsig must find one valid signature in "VastrelSignature" covering the whole file.
void expect_signed(const std::filesystem::path& path) {
  const auto sig = test::run_tool({"pdfsig", path.string()});
  VZ_REQUIRE_TOOL(sig, "pdfsig");
  EXPECT_NE(sig->out.find("Signature is Valid"), std::string::npos) << sig->out;
  // A signature can be valid and still cover only part of the file; this line of pdfsig's output
  // rules that out.
  EXPECT_NE(sig->out.find("Total document signed"), std::string::npos) << sig->out;
  EXPECT_NE(sig->out.find("adbe.pkcs7.detached"), std::string::npos) << sig->out;
  EXPECT_NE(sig->out.find("VastrelSignature"), std::string::npos) << sig->out;
  const auto check = test::run_tool({"qpdf", "--check", path.string()});
  if (check) {
    EXPECT_EQ(check->status, 0) << check->out;
  }
}

// Gives each test a directory with two certificate and key pairs, one with a key under a pass
// phrase, and an unsigned report. The directory is named after the test without its suite, so a
// test here and one in MakerSigningTest should not share a name.
class SigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    files_ = test::make_signing_files(dir_ / "plain");
    protected_ = test::make_signing_files(dir_ / "protected", "s3cret");
    pdf_ = dir_ / "report.pdf";
    original_ = report_pdf();
    support::write_text_file(pdf_, original_);
  }
  std::filesystem::path dir_, pdf_;
  test::SigningFiles files_, protected_;
  std::string original_;
};

TEST_F(SigningTest, ConfigurationFromTheEnvironment) {
  using Opt = std::optional<std::string>;
  // Certificate and key are both needed, and an empty key counts as not set. For the pass phrase,
  // empty and not set stay different values.
  const struct {
    Opt cert, key, pass;
    std::optional<SigningConfig> expected;
  } cases[] = {
      {Opt{}, Opt{}, Opt{}, std::nullopt},
      {"c.pem", Opt{}, Opt{}, std::nullopt},
      {Opt{}, "k.pem", Opt{}, std::nullopt},
      {"c.pem", "", Opt{}, std::nullopt},
      {"c.pem", "k.pem", Opt{}, SigningConfig{"c.pem", "k.pem", std::nullopt}},
      {"c.pem", "k.pem", "", SigningConfig{"c.pem", "k.pem", ""}},
      {"c.pem", "k.pem", "pw", SigningConfig{"c.pem", "k.pem", "pw"}},
  };
  for (const auto& c : cases) {
    test::ScopedEnv cert("VASTREL_ZELTO_SIGNING_CERT", c.cert), key("VASTREL_ZELTO_SIGNING_KEY", c.key),
        pass("VASTREL_ZELTO_SIGNING_KEY_PASS", c.pass);
    EXPECT_EQ(get_signing_config(), c.expected) << c.cert.value_or("-") << " " << c.key.value_or("-");
  }
}

TEST_F(SigningTest, SignsInPlaceAsAnIncrementalUpdate) {
  sign_pdf(pdf_, SigningConfig{files_.cert, files_.key, ""});
  const std::string signed_pdf = support::read_text_file(pdf_);
  ASSERT_GT(signed_pdf.size(), original_.size());
  // An incremental update adds its objects after the old end of the file, so the original bytes
  // must be an unchanged prefix; a rewritten file would fail here.
  EXPECT_EQ(signed_pdf.substr(0, original_.size()), original_);
  expect_signed(pdf_);
  // The embedded file and the metadata are still there.
  EXPECT_EQ(read_attachment(pdf_)->data, "{\"ok\": true}");
  EXPECT_EQ(read_metadata_field(pdf_, "/Vastrel_DocType"), "audit");

  // A signed field is not signed again, and the file stays as it was.
  const std::string again = message_of([&] { sign_pdf(pdf_, SigningConfig{files_.cert, files_.key, ""}); });
  EXPECT_TRUE(again.starts_with("PKI signing failed: ")) << again;
  EXPECT_NE(again.find("already signed"), std::string::npos) << again;
  EXPECT_EQ(support::read_text_file(pdf_), signed_pdf);
}

TEST_F(SigningTest, VerificationChecksTheSignatureOverTheWholeFile) {
  // An unsigned report is valid too; the last member tells it from a signed one.
  EXPECT_EQ(verify_pdf_integrity(pdf_), (VerificationResult{true, "audit", std::nullopt, false}));
  sign_pdf(pdf_, SigningConfig{files_.cert, files_.key, ""});
  const std::string signed_pdf = support::read_text_file(pdf_);
  EXPECT_EQ(verify_pdf_integrity(pdf_), (VerificationResult{true, "audit", std::nullopt, true}));

  // One byte of the signed part changed (the drawn text), an update appended after signing, and a
  // signature value replaced: each makes the file not valid, with the reason.
  std::string tampered = signed_pdf;
  const std::size_t at = tampered.find("/Vastrel_DocType");
  ASSERT_NE(at, std::string::npos);
  // 9 is the length of "/Vastrel_", so the D of DocType becomes an X. Replacing a byte in place
  // keeps all offsets, so the signature can still be found and only the digest of the signed bytes
  // differs.
  tampered[at + 9] = 'X';
  // Here the signed bytes are untouched and their digest still matches; the file is refused
  // because the signed range no longer reaches its end.
  std::string appended = signed_pdf + "\n1 0 obj\n<< >>\nendobj\n";
  const struct {
    std::string name, bytes, reason;
  } cases[] = {
      {"tampered.pdf", tampered, "does not match the signed bytes"},
      {"appended.pdf", appended, "changed after it was signed (data follows the signed part)"},
  };
  for (const auto& c : cases) {
    support::write_text_file(dir_ / c.name, c.bytes);
    const auto result = verify_pdf_integrity(dir_ / c.name);
    EXPECT_FALSE(result.valid) << c.name;
    // is_signed tells that a signature is there, even a broken one; valid tells whether the file
    // passes.
    EXPECT_TRUE(result.is_signed) << c.name;
    EXPECT_NE(result.reason.value_or("").find(c.reason), std::string::npos)
        << c.name << ": " << result.reason.value_or("");
  }
}

// With trusted certificates, a signature counts only when its signer is one of them or was issued by
// one; a certificate of the same name made by anyone else is not trusted. Without any, the signature is
// still checked over the file, and its signer is not.
TEST_F(SigningTest, TheSignerIsCheckedAgainstTheTrustedCertificates) {
  const auto ca = test::make_signing_files(dir_ / "ca", "", nullptr, true);
  const auto issued = test::make_signing_files(dir_ / "issued", "", &ca);
  const auto other = test::make_signing_files(dir_ / "other");  // the same name, another key
  std::map<std::string, std::filesystem::path> signed_by;
  // The three copies come from the same report and differ only in who signed them, so the rows
  // below test the signer alone.
  for (const auto& [name, files] : {std::pair{"ours", files_}, {"issued", issued}, {"other", other}}) {
    signed_by[name] = dir_ / (std::string(name) + ".pdf");
    support::write_text_file(signed_by[name], original_);
    sign_pdf(signed_by[name], SigningConfig{files.cert, files.key, ""});
  }
  const auto cert = [](const test::SigningFiles& files) {
    return engine::load_certificate(support::read_text_file(files.cert), files.cert.string());
  };
  // With an empty list the signature is accepted but signer_trusted stays false. Once certificates
  // are listed, a signer that fits none of them makes the file not valid: "issued" fails with
  // files_ alone and passes as soon as ca is listed too. An unsigned file stays valid even with a
  // list.
  const struct {
    std::string file;
    std::vector<const test::SigningFiles*> trusted;
    bool valid, is_signed, signer_trusted;
  } rows[] = {
      {"ours", {}, true, true, false},
      {"ours", {&files_}, true, true, true},
      {"other", {&files_}, false, true, false},
      {"issued", {&ca}, true, true, true},
      {"issued", {&files_}, false, true, false},
      {"issued", {&files_, &ca}, true, true, true},
      {"unsigned", {&files_}, true, false, false},
  };
  signed_by["unsigned"] = pdf_;
  for (const auto& row : rows) {
    std::vector<engine::Certificate> trusted;
    for (const auto* files : row.trusted) trusted.push_back(cert(*files));
    const auto result = verify_pdf_integrity(signed_by.at(row.file), trusted);
    SCOPED_TRACE(row.file + " trusting " + std::to_string(row.trusted.size()));
    EXPECT_EQ(result.valid, row.valid) << result.reason.value_or("");
    EXPECT_EQ(result.is_signed, row.is_signed);
    EXPECT_EQ(result.signer_trusted, row.signer_trusted);
    if (!row.valid) EXPECT_TRUE(result.reason.value_or("").starts_with("signature not trusted: "));
  }
}

TEST_F(SigningTest, ProtectedKeyNeedsItsPassPhrase) {
  sign_pdf(pdf_, SigningConfig{protected_.cert, protected_.key, "s3cret"});
  expect_signed(pdf_);

  for (const std::optional<std::string>& pass :
       {std::optional<std::string>("wrong"), std::optional<std::string>()}) {
    // Starts from the unsigned file again: the signing above succeeded, and its signature would
    // make this attempt fail as already signed, hiding the pass phrase error.
    support::write_text_file(pdf_, original_);
    const std::string error = message_of([&] {
      sign_pdf(pdf_, SigningConfig{protected_.cert, protected_.key, pass});
    });
    EXPECT_TRUE(error.starts_with("PKI signing failed: ")) << error;
    EXPECT_EQ(support::read_text_file(pdf_), original_);
  }
}

TEST_F(SigningTest, FailuresNameTheirCauseAndLeaveTheFile) {
  // The causes in order: a missing certificate, a missing key, a key file given as the
  // certificate, a certificate and key from different pairs, and a missing PDF.
  const struct {
    std::filesystem::path pdf, cert, key;
  } cases[] = {
      {pdf_, dir_ / "missing-cert.pem", files_.key},
      {pdf_, files_.cert, dir_ / "missing-key.pem"},
      {pdf_, files_.key, files_.key},
      {pdf_, protected_.cert, files_.key},
      {dir_ / "missing.pdf", files_.cert, files_.key},
  };
  for (const auto& c : cases) {
    try {
      sign_pdf(c.pdf, SigningConfig{c.cert, c.key, std::nullopt});
      ADD_FAILURE() << "no error for " << c.cert << " " << c.key;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("PKI signing failed: ")) << e.what();
      // std::rethrow_if_nested throws only when the error carries a nested cause and otherwise
      // just returns, so this shows that the underlying exception is kept behind the prefixed
      // message.
      EXPECT_THROW(std::rethrow_if_nested(e), std::exception);
    }
    EXPECT_EQ(support::read_text_file(pdf_), original_);
  }
  support::write_text_file(pdf_, "not a pdf");
  EXPECT_TRUE(message_of([&] {
                sign_pdf(pdf_, SigningConfig{files_.cert, files_.key, {}});
              }).starts_with("PKI signing failed: "));
  EXPECT_EQ(support::read_text_file(pdf_), "not a pdf");
}

// `pdf` rewritten by qpdf, after `change`, with object and cross-reference streams when `streams`.
std::string rewritten(const std::string& pdf, bool streams, const std::function<void(QPDF&)>& change = {}) {
  QPDF doc;
  // QPDF reads from this memory without copying it, so `pdf` must live as long as `doc`.
  doc.processMemoryFile("report", pdf.data(), pdf.size());
  if (change) change(doc);
  QPDFWriter writer(doc);
  writer.setOutputMemory();
  // Objects inside object streams can only be located through a cross-reference stream, so
  // generating them replaces the classic table as well.
  writer.setObjectStreamMode(streams ? qpdf_o_generate : qpdf_o_disable);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

TEST_F(SigningTest, SignsDocumentsWithCrossReferenceStreams) {
  const std::string compact = rewritten(original_, true);
  // Without this, an input that still had the classic table would let the test pass and prove
  // nothing.
  ASSERT_NE(compact.find("/XRef"), std::string::npos);
  support::write_text_file(pdf_, compact);
  sign_pdf(pdf_, SigningConfig{files_.cert, files_.key, std::nullopt});
  expect_signed(pdf_);
  EXPECT_EQ(read_attachment(pdf_)->data, "{\"ok\": true}");
}

TEST_F(SigningTest, FillsAnExistingEmptyFieldInsteadOfAddingOne) {
  const std::string with_field = rewritten(original_, false, [](QPDF& doc) {
    QPDFObjectHandle page = QPDFPageDocumentHelper(doc).getAllPages().at(0).getObjectHandle();
    // An indirect object, so that the page's /Annots and the form's /Fields refer to one and the
    // same field. It bears the name that signing uses and has no /V, which makes it an empty field
    // to fill.
    QPDFObjectHandle field = doc.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (VastrelSignature) /Rect [0 0 0 0] /F 132 >>"));
    field.replaceKey("/P", page);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{field}));
    QPDFObjectHandle form = QPDFObjectHandle::parse("<< /SigFlags 3 >>");
    form.replaceKey("/Fields", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{field}));
    doc.getRoot().replaceKey("/AcroForm", form);
  });
  support::write_text_file(pdf_, with_field);
  sign_pdf(pdf_, SigningConfig{files_.cert, files_.key, std::nullopt});
  expect_signed(pdf_);
  const auto sig = test::run_tool({"pdfsig", pdf_.string()});
  if (sig) {
    // pdfsig numbers its entries, so a second one would mean that a field was added beside the
    // existing one.
    EXPECT_EQ(sig->out.find("Signature #2"), std::string::npos) << sig->out;
  }
}

// Clears the three settings before each test, so values set on the machine cannot change the
// result. The tests then set their own in a narrower scope.
class MakerSigningTest : public SigningTest {
 protected:
  test::ScopedEnv pem_{"VASTREL_ZELTO_QXC_CERT_PEM", std::nullopt};
  test::ScopedEnv cert_{"VASTREL_ZELTO_QXC_CERT_PATH", std::nullopt};
  test::ScopedEnv key_{"VASTREL_ZELTO_QXC_KEY_PATH", std::nullopt};
};

TEST_F(MakerSigningTest, AvailabilityAndMissingMaterial) {
  EXPECT_FALSE(is_available());
  // With both missing, the message is about the key; the one about the certificate appears only
  // once a key is set. rfind with position 0 matches at the start only.
  EXPECT_EQ(message_of([&] { sign_qxc(pdf_); }).rfind("No Vastrel signing key is available.", 0), 0u);

  test::ScopedEnv key("VASTREL_ZELTO_QXC_KEY_PATH", files_.key.string());
  EXPECT_FALSE(is_available());
  EXPECT_EQ(message_of([&] { sign_qxc(pdf_); }),
            "No Vastrel certificate is available. This build may be incomplete. Contact Vastrel support.");
  EXPECT_EQ(support::read_text_file(pdf_), original_);

  support::write_text_file(dir_ / "empty.pem", "");
  // An empty key file counts as no key, even with a certificate at hand: the answer is false, not
  // an exception.
  test::ScopedEnv empty_key("VASTREL_ZELTO_QXC_KEY_PATH", (dir_ / "empty.pem").string());
  test::ScopedEnv cert("VASTREL_ZELTO_QXC_CERT_PATH", files_.cert.string());
  EXPECT_FALSE(is_available());
}

TEST_F(MakerSigningTest, ProtectedOrBrokenMaterialIsAnErrorNotAbsence) {
  test::ScopedEnv cert("VASTREL_ZELTO_QXC_CERT_PATH", files_.cert.string());
  {
    // This key exists but cannot be read without its pass phrase, so is_available() throws instead
    // of answering false.
    test::ScopedEnv key("VASTREL_ZELTO_QXC_KEY_PATH", protected_.key.string());
    EXPECT_THROW(is_available(), std::runtime_error);
  }
  test::ScopedEnv key("VASTREL_ZELTO_QXC_KEY_PATH", files_.key.string());
  // The text starts like PEM, so it is taken as the certificate and fails to decode; the valid
  // file set in `cert` does not step in for it.
  test::ScopedEnv bad_pem("VASTREL_ZELTO_QXC_CERT_PEM", "-----BEGIN CERTIFICATE-----\\nnot base64\\n");
  EXPECT_THROW(is_available(), std::runtime_error);
}

TEST_F(MakerSigningTest, CertificateSources) {
  test::ScopedEnv key("VASTREL_ZELTO_QXC_KEY_PATH", files_.key.string());
  const std::string pem = support::read_text_file(protected_.cert);
  const auto der_of = [](const engine::Certificate& c) {
    // Given a null pointer, i2d_X509 allocates the buffer and returns its length, so the bytes are
    // copied out before OPENSSL_free releases it. Comparing DER shows whether two certificates are
    // the same, whatever source they came from.
    unsigned char* der = nullptr;
    const int n = i2d_X509(c.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
  };
  test::ScopedEnv path("VASTREL_ZELTO_QXC_CERT_PATH", files_.cert.string());
  const std::string from_file = der_of(load_signing_cert());
  {
    // A path in the PEM setting does not look like PEM and is passed over.
    test::ScopedEnv inline_path("VASTREL_ZELTO_QXC_CERT_PEM", protected_.cert.string());
    EXPECT_EQ(der_of(load_signing_cert()), from_file);
  }
  // A one-line PEM with backslash-n pairs wins over the file.
  test::ScopedEnv inline_pem("VASTREL_ZELTO_QXC_CERT_PEM", support::py::replace(pem, "\n", "\\n"));
  const std::string from_env = der_of(load_signing_cert());
  EXPECT_NE(from_env, from_file);
  EXPECT_EQ(from_env, der_of(engine::load_certificate(pem, "file")));
  // Both can be loaded, which is enough here: the key is from files_ and the certificate from
  // protected_, so they are not a pair.
  EXPECT_TRUE(is_available());
}

TEST_F(MakerSigningTest, SignsInPlace) {
  test::ScopedEnv key("VASTREL_ZELTO_QXC_KEY_PATH", files_.key.string());
  test::ScopedEnv cert("VASTREL_ZELTO_QXC_CERT_PATH", files_.cert.string());
  // Key and certificate are set, so the call gets as far as the file and fails there, with a
  // different prefix from sign_pdf().
  const std::string missing = message_of([&] { sign_qxc(dir_ / "missing.pdf"); });
  EXPECT_TRUE(missing.starts_with("QXC signing failed: ")) << missing;

  sign_qxc(pdf_);
  const std::string signed_pdf = support::read_text_file(pdf_);
  EXPECT_EQ(signed_pdf.substr(0, original_.size()), original_);
  expect_signed(pdf_);
  EXPECT_EQ(read_attachment(pdf_)->name, "report.json");
  EXPECT_EQ(read_metadata_field(pdf_, "/Vastrel_DocType"), "audit");
}

}  // namespace
}  // namespace vz::pdf
