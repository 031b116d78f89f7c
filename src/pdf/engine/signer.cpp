/*
 * Signs PDF documents by appending an incremental update and checks the signatures found in a
 * document. Signing leaves the original bytes as they are, adds a signature dictionary with blank
 * room for its byte range and value, completes the cross-reference data, and only then fills in
 * the range, signs everything around the value and writes the value into its room. UpdateWriter
 * tracks the offsets of the appended objects for that cross-reference data. Checking walks the
 * form's fields, rebuilds the signed bytes from each byte range, verifies them and, when
 * certificates are given, tests each signer against them.
 */
#include "pdf/engine/signer.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pdf/engine/qpdf_io.hpp"
#include "support/fs.hpp"

namespace vz::pdf::engine {
namespace {

// Room for the DER signature: RSA or EC signatures with their certificate fit easily.
constexpr std::size_t kSignatureBytes = 8192;
// Characters kept for the four numbers of /ByteRange. The first is 0, so three numbers of ten
// digits take 1 + 3 * 11 = 34, which fits.
constexpr std::size_t kByteRangeWidth = 40;

// An indirect reference as PDF text: object 7 of generation 0 gives "7 0 R".
std::string ref(QPDFObjGen og) { return fmt::format("{} {} R", og.getObj(), og.getGen()); }

// The text of a dictionary with some keys replaced or added (keys not named keep their values).
std::string dict_text(QPDFObjectHandle dict, const std::map<std::string, std::string>& changes) {
  // Values in `changes` are inserted as they are, so they must already be valid PDF syntax.
  // Indirect values of the dictionary are written as references, direct ones in full.
  std::string out = "<<";
  for (const auto& key : dict.getKeys()) {
    if (changes.contains(key)) continue;
    out += fmt::format(" {} {}", QPDFObjectHandle::newName(key).unparse(), dict.getKey(key).unparse());
  }
  for (const auto& [key, value] : changes) out += fmt::format(" {} {}", key, value);
  return out + " >>";
}

// Anything that is not an array counts as empty: a missing /Annots with extra "21 0 R" gives "[21
// 0 R]", and an array holding 4 0 R gives "[4 0 R 21 0 R]".
std::string array_text(QPDFObjectHandle array, const std::string& extra) {
  std::string out = "[";
  if (array.isArray())
    for (auto item : array.aitems()) out += item.unparse() + " ";
  return out + extra + "]";
}

// The offset after the last "startxref" of the file: where its newest cross-reference section lies.
long long last_xref_offset(std::string_view pdf) {
  // Each incremental update ends with a startxref of its own, so the last one belongs to the
  // newest section.
  const std::size_t at = pdf.rfind("startxref");
  if (at == std::string_view::npos) throw std::runtime_error("the PDF has no startxref");
  std::size_t pos = at + 9;
  while (pos < pdf.size() && std::isspace(static_cast<unsigned char>(pdf[pos]))) ++pos;
  // from_chars leaves the value alone when it finds no number, so -1 marks that case and is
  // refused below.
  long long offset = -1;
  std::from_chars(pdf.data() + pos, pdf.data() + pdf.size(), offset);
  if (offset < 0 || static_cast<std::size_t>(offset) >= pdf.size())
    throw std::runtime_error("the PDF's startxref offset is invalid");
  return offset;
}

// Makes a detached CMS signature with SHA-256 and returns it as DER. The signer's certificate
// travels inside it, which lets check_one verify the signature without being given the
// certificate.
std::string cms_signature(std::string_view signed_bytes, EVP_PKEY* key, X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> data(
      BIO_new_mem_buf(signed_bytes.data(), static_cast<int>(signed_bytes.size())), BIO_free);
  // CMS_PARTIAL creates an empty structure to which the signer is added before CMS_final digests
  // the data. CMS_BINARY prevents line-end translation, which would change the digest;
  // CMS_DETACHED keeps the signed bytes out of the result.
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
      CMS_sign(nullptr, nullptr, nullptr, nullptr, flags), CMS_ContentInfo_free);
  if (!cms || CMS_add1_signer(cms.get(), cert, key, EVP_sha256(), CMS_BINARY) == nullptr ||
      CMS_final(cms.get(), data.get(), nullptr, CMS_DETACHED | CMS_BINARY) != 1)
    throw std::runtime_error("the CMS signature failed: " + openssl_errors("unknown OpenSSL error"));
  // A null pointer makes OpenSSL allocate the output, which is then copied and has to be released
  // with OPENSSL_free.
  unsigned char* der = nullptr;
  const int len = i2d_CMS_ContentInfo(cms.get(), &der);
  if (len <= 0) throw std::runtime_error("the CMS signature cannot be encoded: " + openssl_errors("unknown"));
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

struct FieldLookup {
  QPDFObjectHandle acroform;  // null when the catalogue has none
  // Empty when no top-level field has the name; sign_incremental then creates one.
  std::optional<QPDFObjectHandle> field;
};

// Looks at the entries of /Fields only, not at their kids. The form is returned even when the
// field is not found, because a new field has to be added to it.
FieldLookup find_field(QPDFObjectHandle root, std::string_view name) {
  FieldLookup found{root.getKey("/AcroForm"), std::nullopt};
  if (!found.acroform.isDictionary()) return found;
  QPDFObjectHandle fields = found.acroform.getKey("/Fields");
  if (!fields.isArray()) return found;
  for (auto field : fields.aitems()) {
    QPDFObjectHandle title = field.getKey("/T");
    if (field.isDictionary() && title.isString() && title.getUTF8Value() == name) found.field = field;
  }
  return found;
}

// Appends objects and the cross-reference section of the update to `out`.
class UpdateWriter {
 public:
  // `out` must already hold the whole original file, since its length at each write is taken as an
  // absolute file offset. `next_id` is the first unused object number.
  UpdateWriter(std::string& out, int next_id) : out_(out), next_id_(next_id) {}

  // Hands out a number before its object is written, so that other objects can refer to it first.
  int reserve() { return next_id_++; }
  int size() const { return next_id_; }

  /// Writes object `og`; returns the offset of its text.
  std::size_t object(QPDFObjGen og, std::string_view body) {
    // Taken before anything is appended, so it points at the "N G obj" line, as the
    // cross-reference data requires.
    const std::size_t at = out_.size();
    offsets_[og.getObj()] = {at, og.getGen()};
    out_ += fmt::format("{} {} obj\n", og.getObj(), og.getGen());
    out_ += body;
    out_ += "\nendobj\n";
    return at;
  }

  /// Writes the cross-reference table and trailer (or, after a cross-reference stream, a stream).
  void finish(bool as_stream, const std::string& trailer_keys, long long prev) {
    if (!as_stream) {
      const std::size_t xref_at = out_.size();
      out_ += "xref\n";
      for (auto it = offsets_.begin(); it != offsets_.end();) {
        // Entries are grouped into runs of consecutive numbers, each with its own header: objects
        // 3, 12 and 13 give "3 1" and "12 2".
        auto run_end = it;
        int count = 0;
        while (run_end != offsets_.end() && run_end->first == it->first + count) ++run_end, ++count;
        out_ += fmt::format("{} {}\n", it->first, count);
        // Each row must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, "n" and the
        // two-byte line end. Offset 1234 gives "0000001234 00000 n".
        for (; it != run_end; ++it)
          out_ += fmt::format("{:010} {:05} n\r\n", it->second.first, it->second.second);
      }
      out_ += fmt::format("trailer\n<< /Size {} {} /Prev {} >>\nstartxref\n{}\n%%EOF\n", size(), trailer_keys,
                          prev, xref_at);
      return;
    }
    // The stream is an object itself and lists itself, so its number is reserved before size() is
    // read and its offset noted before the rows are built.
    const int id = reserve();
    const std::size_t xref_at = out_.size();
    offsets_[id] = {xref_at, 0};
    std::string index;
    std::string rows;
    for (const auto& [num, entry] : offsets_) {
      index += fmt::format("{} 1 ", num);
      const auto offset = entry.first;
      // A row has the 7 bytes announced by /W [1 4 2]: type 1 for an object in use, then the
      // offset and the generation, high byte first. Offset 0x12345 is stored as 00 01 23 45.
      rows.push_back(1);
      for (int shift = 24; shift >= 0; shift -= 8)
        rows.push_back(static_cast<char>((offset >> shift) & 0xFF));
      rows.push_back(static_cast<char>((entry.second >> 8) & 0xFF));
      rows.push_back(static_cast<char>(entry.second & 0xFF));
    }
    // Removes the space after the last pair. There is always one pair, that of the stream itself.
    index.pop_back();
    out_ += fmt::format(
        "{} 0 obj\n<< /Type /XRef /Size {} /W [1 4 2] /Index [{}] {} /Prev {} /Length {} >>\nstream\n", id,
        size(), index, trailer_keys, prev, rows.size());
    out_ += rows;
    out_ += fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", xref_at);
  }

 private:
  std::string& out_;
  int next_id_;
  // Object number to file offset and generation. The map's ascending order is what lets finish()
  // form runs and write /Index in order.
  std::map<int, std::pair<std::size_t, int>> offsets_;
};

}  // namespace

std::string sign_incremental(std::string_view pdf, EVP_PKEY* key, X509* cert, std::string_view field_name) {
  auto doc = read_pdf_bytes(pdf, "document to sign");
  // New objects are appended as plain text, whereas readers of an encrypted document would try to
  // decrypt their strings.
  if (doc->isEncrypted()) throw std::runtime_error("encrypted PDF documents are not signed");
  QPDFObjectHandle trailer = doc->getTrailer();
  QPDFObjectHandle root = doc->getRoot();
  const long long prev = last_xref_offset(pdf);
  // The update continues with the kind of cross-reference section the file already ends with: a
  // table starts with "xref", a stream with an object header.
  const bool xref_stream = !pdf.substr(static_cast<std::size_t>(prev)).starts_with("xref");
  QPDFObjectHandle size = trailer.getKey("/Size");
  if (!size.isInteger() || !root.isIndirect()) throw std::runtime_error("the PDF's trailer is incomplete");

  FieldLookup lookup = find_field(root, field_name);
  // A new /V would displace the existing signature. A null /V counts as unsigned.
  if (lookup.field && lookup.field->hasKey("/V") && !lookup.field->getKey("/V").isNull())
    throw std::runtime_error(fmt::format("the signature field '{}' is already signed", field_name));
  // An update replaces whole numbered objects, and a field written directly inside the array has
  // no number.
  if (lookup.field && !lookup.field->isIndirect())
    throw std::runtime_error(fmt::format("the signature field '{}' cannot be updated", field_name));

  std::string out(pdf);
  // Only bytes after the original are added, so the offsets in its older cross-reference sections
  // stay right.
  if (!out.ends_with('\n')) out += '\n';
  // /Size is one more than the highest object number in use. With /Size 20 the signature becomes
  // object 20, a new widget 21 and a cross-reference stream 22, which makes the new /Size 23.
  UpdateWriter writer(out, static_cast<int>(size.getIntValue()));
  const int sig_id = writer.reserve();
  const std::string sig_ref = fmt::format("{} 0 R", sig_id);

  if (lookup.field) {
    // Writing the object again under its old number replaces it for readers, which prefer the
    // newest cross-reference entry.
    writer.object(lookup.field->getObjGen(), dict_text(*lookup.field, {{"/V", sig_ref}}));
  } else {
    // A new invisible field whose widget sits on the first page.
    const int widget_id = writer.reserve();
    const std::string widget_ref = fmt::format("{} 0 R", widget_id);
    const auto pages = QPDFPageDocumentHelper(*doc).getAllPages();
    std::string page_key;
    if (!pages.empty()) {
      QPDFObjectHandle page = pages.front().getObjectHandle();
      page_key = " /P " + ref(page.getObjGen());
      QPDFObjectHandle annots = page.getKey("/Annots");
      // If the annotation array is an object of its own, rewriting that object is enough.
      // Otherwise the page is rewritten with the array written into it, which also covers a page
      // without annotations.
      if (annots.isIndirect() && annots.isArray())
        writer.object(annots.getObjGen(), array_text(annots, widget_ref));
      else
        writer.object(page.getObjGen(), dict_text(page, {{"/Annots", array_text(annots, widget_ref)}}));
    }
    // The field and its widget are one object. The name goes through newUnicodeString so that
    // brackets and non-ASCII characters in it are encoded as a valid PDF string.
    writer.object(
        QPDFObjGen(widget_id, 0),
        fmt::format("<< /Type /Annot /Subtype /Widget /FT /Sig /T {} /V {} /F 132 /Rect [0 0 0 0]{} >>",
                    QPDFObjectHandle::newUnicodeString(std::string(field_name)).unparse(), sig_ref,
                    page_key));
    QPDFObjectHandle form = lookup.acroform;
    // The smallest enclosing numbered object is rewritten: the /Fields array if it has a number,
    // else the form, else the catalogue with the form written into it. With a separate /Fields
    // array the form is still rewritten for /SigFlags.
    if (form.isDictionary() && form.isIndirect()) {
      QPDFObjectHandle fields = form.getKey("/Fields");
      if (fields.isIndirect() && fields.isArray()) {
        writer.object(fields.getObjGen(), array_text(fields, widget_ref));
        writer.object(form.getObjGen(), dict_text(form, {{"/SigFlags", "3"}}));
      } else {
        writer.object(form.getObjGen(),
                      dict_text(form, {{"/Fields", array_text(fields, widget_ref)}, {"/SigFlags", "3"}}));
      }
    } else {
      const std::string form_text =
          form.isDictionary() ? dict_text(form, {{"/Fields", array_text(form.getKey("/Fields"), widget_ref)},
                                                 {"/SigFlags", "3"}})
                              : fmt::format("<< /Fields [{}] /SigFlags 3 >>", widget_ref);
      writer.object(root.getObjGen(), dict_text(root, {{"/AcroForm", form_text}}));
    }
  }

  // The signature dictionary, with room for the byte range and the signature value.
  const std::string range_hole(kByteRangeWidth, ' ');
  // Two hex digits for each byte, 16384 zeros in all. Fixing the length now settles every offset
  // before the signature exists; zeros left over stay valid hex behind the DER data.
  const std::string contents_hole(kSignatureBytes * 2, '0');
  const std::size_t sig_at = writer.object(
      QPDFObjGen(sig_id, 0), fmt::format("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter "
                                         "/adbe.pkcs7.detached /ByteRange [{}] /Contents <{}> >>",
                                         range_hole, contents_hole));

  // The newest trailer must name the catalogue itself; /Info and /ID are carried over so that they
  // are not lost.
  std::string trailer_keys = "/Root " + ref(root.getObjGen());
  if (trailer.hasKey("/Info")) trailer_keys += " /Info " + trailer.getKey("/Info").unparse();
  if (trailer.hasKey("/ID")) trailer_keys += " /ID " + trailer.getKey("/ID").unparse();
  // The cross-reference section must be in place before the byte range is computed, because the
  // range runs to the end of the file.
  writer.finish(xref_stream, trailer_keys, prev);

  // Searching from sig_at skips signatures already in the file. The 12 characters of "/ByteRange
  // [" lead to the first blank, while adding 10 to the start of "/Contents <" stops on the "<",
  // which belongs to the unsigned gap.
  const std::size_t range_at = out.find("/ByteRange [", sig_at) + 12;
  const std::size_t hole_start = out.find("/Contents <", sig_at) + 10;
  const std::size_t hole_end = hole_start + contents_hole.size() + 2;
  // With the gap starting at 1000, it ends at 1000 + 16384 + 2 = 17386; in a file of 17500 bytes
  // the range reads "0 1000 17386 114".
  const std::string range = fmt::format("0 {} {} {}", hole_start, hole_end, out.size() - hole_end);
  // Overwrites as many blanks as the text is long and leaves the rest, so nothing after it moves.
  out.replace(range_at, range.size(), range);

  // The range was filled in first because it is part of the signed bytes; changing it afterwards
  // would break the signature.
  std::string signed_bytes = out.substr(0, hole_start);
  signed_bytes.append(out, hole_end, std::string::npos);
  const std::string der = cms_signature(signed_bytes, key, cert);
  if (der.size() > kSignatureBytes)
    throw std::runtime_error("the signature is larger than the room reserved for it");
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Byte i lands in the two characters after the "<" at 1 + 2 * i: a first byte of 0x30 writes "3"
  // and "0" directly behind it.
  for (std::size_t i = 0; i < der.size(); ++i) {
    const auto byte = static_cast<unsigned char>(der[i]);
    out[hole_start + 1 + 2 * i] = kHex[byte >> 4];
    out[hole_start + 2 + 2 * i] = kHex[byte & 0xF];
  }
  return out;
}

namespace {

// Every signature dictionary reached from the form's fields (and their kids).
void collect_signatures(QPDFObjectHandle field, std::vector<QPDFObjectHandle>& out, int depth = 0) {
  // The depth limit ends the recursion when a field's /Kids lead back to the field itself.
  if (!field.isDictionary() || depth > 32) return;
  QPDFObjectHandle value = field.getKey("/V");
  // Text and choice fields have a /V too; only a dictionary with a /ByteRange array is taken as a
  // signature.
  if (value.isDictionary() && value.getKey("/ByteRange").isArray()) out.push_back(value);
  QPDFObjectHandle kids = field.getKey("/Kids");
  if (kids.isArray())
    for (auto kid : kids.aitems()) collect_signatures(kid, out, depth + 1);
}

// What the check of one signature found.
struct SignatureVerdict {
  // Set when the signature itself does not hold; the two members below then keep their defaults.
  std::optional<std::string> failure{};
  // Decided only when certificates were given to check against; without them it stays false and
  // means nothing.
  bool signer_trusted = false;
  std::string signer{};  // the signer's subject, for the message
};

// Whether `signer` is one of `trusted` or is issued by one, through the certificates `cms` carries.
bool is_trusted(X509* signer, CMS_ContentInfo* cms, const std::vector<X509*>& trusted) {
  // An exact match is enough on its own, without building a chain.
  for (X509* cert : trusted)
    if (X509_cmp(signer, cert) == 0) return true;
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
  if (!store || !ctx) return false;
  for (X509* cert : trusted) X509_STORE_add_cert(store.get(), cert);
  const auto free_certs = [](STACK_OF(X509) * certs) { sk_X509_pop_free(certs, X509_free); };
  // CMS_get1_certs returns references the caller owns, so the certificates are released together
  // with the stack. They serve only as possible links of the chain, not as anchors.
  std::unique_ptr<STACK_OF(X509), decltype(free_certs)> carried(CMS_get1_certs(cms), free_certs);
  if (X509_STORE_CTX_init(ctx.get(), store.get(), signer, carried.get()) != 1) return false;
  // A configured certificate is an anchor of its own, whoever issued it; a report outlives the
  // certificate that signed it.
  X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx.get()),
                              X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
  const bool verified = X509_verify_cert(ctx.get()) == 1;
  // A chain that does not verify leaves errors in the queue, which would otherwise turn up in a
  // later, unrelated message.
  ERR_clear_error();
  return verified;
}

// The one-line subject of `cert`.
std::string subject_of(X509* cert) {
  // OpenSSL cuts a longer subject to fit, terminator included.
  char buffer[256] = {};
  X509_NAME_oneline(X509_get_subject_name(cert), buffer, sizeof buffer);
  return buffer;
}

// Checks the byte range first, then the signature over the bytes it names, and last the signers.
// The first failed step returns its reason, so later steps can rely on a range that lies inside
// the file.
SignatureVerdict check_one(std::string_view pdf, QPDFObjectHandle sig, const std::vector<X509*>& trusted) {
  std::vector<long long> range;
  for (auto item : sig.getKey("/ByteRange").aitems()) {
    if (!item.isInteger()) return {"its byte range is not a list of numbers"};
    range.push_back(item.getIntValue());
  }
  const auto size = static_cast<long long>(pdf.size());
  // The numbers are the start and length of the part before the signature value, then the start
  // and length of the part after it. The first part must begin at 0 and the second must not start
  // before the first ends.
  if (range.size() != 4 || range[0] != 0 || range[1] < 0 || range[2] < range[1] || range[3] < 0 ||
      range[2] + range[3] > size)
    return {"its byte range does not lie inside the file"};
  // Each signature has to reach the end of the file, so an update appended later makes it fail
  // here. "0 1000 17386 114" passes for 17500 bytes, as 17386 + 114 = 17500.
  if (range[2] + range[3] != size)
    return {"the file was changed after it was signed (data follows the signed part)"};
  // The gap must hold exactly the signature value, "<" hex digits ">".
  const std::string_view gap =
      pdf.substr(static_cast<std::size_t>(range[1]), static_cast<std::size_t>(range[2] - range[1]));
  // Without this test a wider gap could hide other content that the signature does not cover.
  if (gap.size() < 2 || gap.front() != '<' || gap.back() != '>' ||
      gap.substr(1, gap.size() - 2).find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return {"its byte range leaves out more than the signature value"};
  QPDFObjectHandle contents = sig.getKey("/Contents");
  if (!contents.isString()) return {"it has no signature value"};
  const std::string der = contents.getStringValue();
  // d2i moves the pointer it is given, hence a separate variable. It reads the length stated in
  // the DER, so the zero padding that sign_incremental leaves behind is ignored.
  const auto* der_bytes = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
      d2i_CMS_ContentInfo(nullptr, &der_bytes, static_cast<long>(der.size())), CMS_ContentInfo_free);
  if (!cms) return {"its signature value is not a CMS signature"};
  // Joins the same two pieces that sign_incremental signed, without the gap between them.
  std::string signed_bytes(pdf.substr(0, static_cast<std::size_t>(range[1])));
  signed_bytes.append(pdf.substr(static_cast<std::size_t>(range[2]), static_cast<std::size_t>(range[3])));
  std::unique_ptr<BIO, decltype(&BIO_free)> data(
      BIO_new_mem_buf(signed_bytes.data(), static_cast<int>(signed_bytes.size())), BIO_free);
  // This proves only that the bytes match the certificate carried in the signature; whose
  // certificate it is remains for is_trusted to judge.
  if (CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr,
                 CMS_DETACHED | CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    // Called only to empty OpenSSL's error queue; the text is dropped.
    openssl_errors("");
    return {"the signature does not match the signed bytes (the file was changed after it was signed)"};
  }
  SignatureVerdict verdict;
  if (trusted.empty()) return verdict;
  // CMS_get0_signers returns a new stack of certificates that still belong to `cms`, so only the
  // stack is freed.
  const auto free_signers = [](STACK_OF(X509) * signers) { sk_X509_free(signers); };
  std::unique_ptr<STACK_OF(X509), decltype(free_signers)> signers(CMS_get0_signers(cms.get()), free_signers);
  // Starts as true when there is a signer at all; then each of them has to pass, and one that does
  // not turns it false. The last one to fail is named.
  verdict.signer_trusted = signers && sk_X509_num(signers.get()) > 0;
  for (int i = 0; signers && i < sk_X509_num(signers.get()); ++i) {
    X509* signer = sk_X509_value(signers.get(), i);
    if (is_trusted(signer, cms.get(), trusted)) continue;
    verdict.signer_trusted = false;
    verdict.signer = subject_of(signer);
  }
  // Covers a signature without signers and a signer with an empty subject, so the message still
  // reads as a sentence.
  if (!verdict.signer_trusted && verdict.signer.empty()) verdict.signer = "an unnamed signer";
  return verdict;
}

}  // namespace

// `doc` must be parsed from the same bytes as `pdf`, because the byte ranges found in the document
// are applied to `pdf`. Checking stops at the first signature that fails, and its reason is the
// one reported.
SignatureCheck check_signatures(QPDF& doc, std::string_view pdf, const std::vector<X509*>& trusted) {
  std::vector<QPDFObjectHandle> signatures;
  QPDFObjectHandle form = doc.getRoot().getKey("/AcroForm");
  if (form.isDictionary() && form.getKey("/Fields").isArray())
    for (auto field : form.getKey("/Fields").aitems()) collect_signatures(field, signatures);
  SignatureCheck check{!signatures.empty(), std::nullopt, !trusted.empty()};
  for (const auto& sig : signatures) {
    const SignatureVerdict verdict = check_one(pdf, sig, trusted);
    if (verdict.failure) {
      check.failure = "signature not valid: " + *verdict.failure;
      break;
    }
    // Without configured certificates the signer is not judged, and a signature that matches its
    // bytes passes.
    if (!trusted.empty() && !verdict.signer_trusted) {
      check.failure = "signature not trusted: it was made with the certificate of " + verdict.signer +
                      ", which is not the configured signing certificate and was not issued by it";
      check.signers_trusted = false;
      break;
    }
  }
  return check;
}

void sign_file_in_place(const std::filesystem::path& path, EVP_PKEY* key, X509* cert,
                        std::string_view field_name) {
  if (!std::filesystem::is_regular_file(path))
    throw std::filesystem::filesystem_error("cannot read PDF", path,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  const std::string original = support::read_text_file(path);
  // Signing is completed in memory before the file is written, so an error in it leaves the file
  // as it was.
  const std::string signed_pdf = sign_incremental(original, key, cert, field_name);
  support::write_text_file(path, signed_pdf);
}

}  // namespace vz::pdf::engine
