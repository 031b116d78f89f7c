/*
 * Reads, combines and rewrites PDF documents with qpdf. A TemplateAssembly opens the template
 * once, turns the content pages that follow the bare ones into forms drawn over the template's
 * first page, and copies the bare pages to the front only when the result is finished; its State
 * carries handles and buffers from one add to the next, up to the single write. The free functions
 * that change a document parse it, edit its trailer, pages or attachments, and serialise it with
 * write_pdf. Lookups such as first_embedded_file and info_entry only read.
 */
#include "pdf/engine/pdf_document.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/engine/qpdf_io.hpp"

namespace vz::pdf::engine {

namespace {

// The drawing of the content page `page` as a form XObject of its own document. A page drawn by one content
// stream, without rotation or user unit, gives that stream itself with the entries qpdf's form of the page
// has, so its compressed data is copied as it is instead of being decompressed and compressed again. Other
// pages (and a stream that served a page already) get qpdf's form of the page.
QPDFObjectHandle page_form(QPDFPageObjectHelper& page, std::set<QPDFObjGen>& used_streams) {
  // /Contents may also be an array of streams or be absent; neither passes isStream, so such a
  // page takes qpdf's form.
  QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
  // The insert comes last, so a stream is marked as used only when the page passes the other
  // tests. A second page sharing the stream must not reach the code below: it would overwrite the
  // resources and box that the first page needs in the same dictionary.
  if (!contents.isStream() || !page.getAttribute("/Rotate", false).isNull() ||
      !page.getAttribute("/UserUnit", false).isNull() || !used_streams.insert(contents.getObjGen()).second)
    return page.getFormXObjectForPage();
  // This edits the stream's own dictionary inside the part's document, which is read here only to
  // be laid and is not written itself.
  QPDFObjectHandle dict = contents.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/Resources", page.getAttribute("/Resources", false).shallowCopy());
  dict.replaceKey("/Group", page.getAttribute("/Group", false).shallowCopy());
  // The trim box falls back to the crop box and then the media box, so the form is clipped to the
  // visible page. Without a usable rectangle, a US Letter page of 612 x 792 points is assumed.
  QPDFObjectHandle bbox = page.getTrimBox(false).shallowCopy();
  if (!bbox.isRectangle()) bbox = QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 612, 792));
  dict.replaceKey("/BBox", bbox);
  return contents;
}

// Sets each entry in the document's information dictionary, creating the dictionary first when the
// trailer has none. Entries are applied in order, so the last of two equal keys wins; keys not
// named keep their values.
void merge_info(QPDF& doc, const InfoEntries& info) {
  QPDFObjectHandle trailer = doc.getTrailer();
  QPDFObjectHandle dict = trailer.getKey("/Info");
  if (!dict.isDictionary()) {
    dict = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", dict);
  }
  for (const auto& [key, value] : info) dict.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
}

// Copies `data` into a new stream and registers it under `name` in the document-level list of
// embedded files; a file already listed under that name is replaced.
void embed_file(QPDF& doc, std::string_view name, std::string_view data) {
  QPDFEmbeddedFileDocumentHelper files(doc);
  const auto stream = QPDFEFStreamObjectHelper::createEFStream(doc, std::string(data));
  files.replaceEmbeddedFile(std::string(name),
                            QPDFFileSpecObjectHelper::createFileSpec(doc, std::string(name), stream));
}

}  // namespace

// What a TemplateAssembly keeps between parts: the template document that becomes the result, what every
// laid page shares, and the parts, which must outlive the writing (page drawings are copied from them then).
struct TemplateAssembly::State {
  // Both the source of the background and the document that is finally written; forms and bare
  // pages are copied into it.
  std::unique_ptr<QPDF> tpl;
  std::size_t bare_pages = 0;
  // The parts read from these strings without copying them. A deque keeps its elements in place
  // when it grows, so the buffers stay valid, and being declared before `parts` it is destroyed
  // after them.
  std::deque<std::string> bytes;
  std::vector<std::unique_ptr<QPDF>> parts;
  QPDFObjectHandle background;
  // The template page's resources as they were before any page was laid. They are kept apart
  // because add() replaces the /Resources of the background page itself.
  QPDFObjectHandle original_resources;
  QPDFObjectHandle original_xobjects;
  // The form's name, with its slash, used both as the /XObject key and in the content stream. If
  // the template already has "/VzReportPage", this becomes "/VzReportPageX", and so on until the
  // name is free.
  std::string name;
  QPDFObjectHandle open_state;
  QPDFObjectHandle draw_form;
  std::size_t pages = 0;  // content pages met so far
  std::size_t laid = 0;   // of which laid over the template
  // Pages kept as drawn, still belonging to their parts until finish() copies them.
  std::vector<QPDFPageObjectHelper> bare;
};

// Prepares all that the laid pages share, so that add() only has to make a form and resources for
// each page. A template without pages is refused here, before any part is taken.
TemplateAssembly::TemplateAssembly(const std::filesystem::path& template_path, std::size_t bare_pages)
    : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.bare_pages = bare_pages;
  s.tpl = open_pdf(template_path);
  QPDFPageDocumentHelper tpl_pages(*s.tpl);
  // /Resources may be inherited from a parent node of the page tree; pushing it down makes the
  // getKey on the page below find it.
  tpl_pages.pushInheritedAttributesToPage();
  const auto template_pages = tpl_pages.getAllPages();
  if (template_pages.empty())
    throw std::runtime_error(template_path.string() + ": the template PDF has no page");
  // Only the first template page serves as background; further template pages are not kept.
  for (std::size_t i = 1; i < template_pages.size(); ++i) tpl_pages.removePage(template_pages[i]);
  // Handles refer to the object itself, so changing `background` later changes the template's
  // page.
  s.background = template_pages[0].getObjectHandle();
  s.original_resources = s.background.getKey("/Resources");
  s.original_xobjects = s.original_resources.isDictionary() ? s.original_resources.getKey("/XObject")
                                                            : QPDFObjectHandle::newNull();
  // Each page's drawing goes in as a form under a name the template does not use.
  s.name = "/VzReportPage";
  while (s.original_xobjects.isDictionary() && s.original_xobjects.hasKey(s.name)) s.name += "X";
  // The template's drawing is isolated in q ... Q so its graphics state cannot reach the report's; every
  // page shares these two content streams.
  s.open_state = QPDFObjectHandle::newStream(s.tpl.get(), "q\n");
  // The leading Q closes the q of open_state. The form is then drawn in a q ... Q of its own,
  // under the name that add() enters in the page's /XObject dictionary.
  s.draw_form = QPDFObjectHandle::newStream(s.tpl.get(), "Q\nq\n" + s.name + " Do\nQ\n");
}

TemplateAssembly::~TemplateAssembly() = default;

// Takes ownership of the part's bytes, since its document keeps reading them until the result is
// written. Parts must be added in page order: the counters in State run on across calls.
void TemplateAssembly::add(std::string pdf) {
  State& s = *s_;
  const std::string& kept = s.bytes.emplace_back(std::move(pdf));
  // The description appears in qpdf's error messages. The size is read before the new part is
  // stored, so the second part is called "part 2".
  s.parts.push_back(read_pdf_bytes(kept, s.parts.empty()
                                             ? std::string("rendered report")
                                             : fmt::format("rendered report, part {}", s.parts.size() + 1)));
  QPDFPageDocumentHelper tpl_pages(*s.tpl);
  // Object numbers start afresh in each document, so object 5 of this part is not object 5 of the
  // one before; a set kept across parts would confuse them.
  std::set<QPDFObjGen> used_streams;  // of this part's streams, those that gave a page already
  for (auto& content_page : QPDFPageDocumentHelper(*s.parts.back()).getAllPages()) {
    // The count covers all parts, not just this one: with bare_pages 2 and a first part of one
    // page, that page and the first page of the second part stay bare.
    if (s.pages++ < s.bare_pages) {
      s.bare.push_back(content_page);
      continue;
    }
    QPDFObjectHandle page = s.background;
    if (s.laid++ > 0) {
      page = s.tpl->makeIndirectObject(s.background.shallowCopy());
      tpl_pages.addPage(QPDFPageObjectHelper(page), false);
    }
    // The dictionaries are copied because replaceKey changes them in place; otherwise one page's
    // form would end up in the originals that the next page starts from.
    QPDFObjectHandle resources = s.original_resources.isDictionary() ? s.original_resources.shallowCopy()
                                                                     : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle page_xobjects = s.original_xobjects.isDictionary() ? s.original_xobjects.shallowCopy()
                                                                        : QPDFObjectHandle::newDictionary();
    // page_form yields an object of the part's document, which must be copied into the template's
    // document before a page there can refer to it.
    page_xobjects.replaceKey(s.name, s.tpl->copyForeignObject(page_form(content_page, used_streams)));
    resources.replaceKey("/XObject", page_xobjects);
    page.replaceKey("/Resources", resources);
    QPDFPageObjectHelper helper(page);
    helper.addPageContents(s.open_state, true);
    helper.addPageContents(s.draw_form, false);
  }
}

// Puts the pages in their final order and returns the template document ready for writing. It
// changes the page tree, so it is meant to run once, after the last add().
QPDF& TemplateAssembly::finish() {
  State& s = *s_;
  QPDFPageDocumentHelper tpl_pages(*s.tpl);
  // With nothing laid, the background page is still the bare template and would appear as an extra
  // page.
  if (s.laid == 0) tpl_pages.removePage(QPDFPageObjectHelper(s.background));
  // Pages kept as drawn go in front, last one first.
  for (auto it = s.bare.rbegin(); it != s.bare.rend(); ++it) tpl_pages.addPage(*it, true);
  s.bare.clear();
  return *s.tpl;
}

std::string TemplateAssembly::write() { return write_pdf(finish()); }

// The file and the information entries go in after the pages are complete, so a single write_pdf
// serialises everything.
std::string TemplateAssembly::write(std::string_view name, std::string_view data, const InfoEntries& info) {
  QPDF& doc = finish();
  embed_file(doc, name, data);
  merge_info(doc, info);
  return write_pdf(doc);
}

std::string overlay_on_template(std::string_view content_pdf, const std::filesystem::path& template_path,
                                std::size_t bare_pages) {
  // The content is copied into a string because add() keeps its bytes for the life of the
  // assembly, whereas the caller's view need not last.
  TemplateAssembly pages(template_path, bare_pages);
  pages.add(std::string(content_pdf));
  return pages.write();
}

// Does in one write what overlay_on_template followed by attach_file_and_info would do in two.
std::string assemble_on_template(std::string_view content_pdf, const std::filesystem::path& template_path,
                                 std::string_view name, std::string_view data, const InfoEntries& info) {
  TemplateAssembly pages(template_path);
  pages.add(std::string(content_pdf));
  return pages.write(name, data, info);
}

std::string set_info(std::string_view pdf, const InfoEntries& info) {
  auto doc = read_pdf_bytes(pdf, "report");
  merge_info(*doc, info);
  return write_pdf(*doc);
}

std::string add_page_links(std::string_view pdf, std::size_t page_index, const std::vector<PageLink>& links) {
  auto doc = read_pdf_bytes(pdf, "report");
  const auto pages = QPDFPageDocumentHelper(*doc).getAllPages();
  // A page index out of range gives the input bytes back untouched, not a rewritten document.
  if (page_index >= pages.size()) return std::string(pdf);
  QPDFObjectHandle annots = QPDFObjectHandle::newArray();
  for (const auto& link : links) {
    if (link.target_page >= pages.size()) continue;
    QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    // Coordinates are written with at most three decimals: 72.12345 becomes 72.123.
    annot.replaceKey("/Rect", QPDFObjectHandle::newArray({QPDFObjectHandle::newReal(link.rect[0], 3),
                                                          QPDFObjectHandle::newReal(link.rect[1], 3),
                                                          QPDFObjectHandle::newReal(link.rect[2], 3),
                                                          QPDFObjectHandle::newReal(link.rect[3], 3)}));
    annot.replaceKey("/Border", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newInteger(0)}));
    // The destination refers to the page object, not to a page number, so it still holds if pages
    // are inserted or moved.
    annot.replaceKey("/Dest", QPDFObjectHandle::newArray({pages[link.target_page].getObjectHandle(),
                                                          QPDFObjectHandle::newName("/Fit")}));
    annots.appendItem(doc->makeIndirectObject(annot));
  }
  // Reached with no links or when every target was out of range; the original bytes are returned,
  // so existing annotations survive.
  if (annots.getArrayNItems() == 0) return std::string(pdf);
  QPDFObjectHandle cover = pages[page_index].getObjectHandle();
  cover.replaceKey("/Annots", annots);
  return write_pdf(*doc);
}

std::string attach_file_and_info(std::string_view pdf, std::string_view name, std::string_view data,
                                 const InfoEntries& info) {
  auto doc = read_pdf_bytes(pdf, "report");
  embed_file(*doc, name, data);
  merge_info(*doc, info);
  return write_pdf(*doc);
}

std::optional<EmbeddedFile> first_embedded_file(const std::filesystem::path& path) {
  auto doc = open_pdf(path);
  QPDFEmbeddedFileDocumentHelper files(*doc);
  // getEmbeddedFiles returns a sorted map, hence the name order; an entry whose specification has
  // no stream is passed over.
  for (const auto& [name, spec] : files.getEmbeddedFiles()) {
    QPDFObjectHandle stream = spec->getEmbeddedFileStream();
    if (!stream.isStream()) continue;
    // Decodes every filter qpdf supports, so the caller gets the file's own bytes and not the
    // compressed ones.
    const auto buffer = stream.getStreamData(qpdf_dl_all);
    return EmbeddedFile{name,
                        std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize())};
  }
  return std::nullopt;
}

namespace {

// Gives strings as UTF-8, names with their slash ("/True") and other values in PDF syntax (42 as
// "42"). A missing dictionary or key gives nullopt, which differs from an entry holding an empty
// string.
std::optional<std::string> info_of(QPDF& doc, std::string_view key) {
  QPDFObjectHandle dict = doc.getTrailer().getKey("/Info");
  if (!dict.isDictionary() || !dict.hasKey(std::string(key))) return std::nullopt;
  QPDFObjectHandle value = dict.getKey(std::string(key));
  if (value.isString()) return value.getUTF8Value();
  if (value.isName()) return value.getName();
  return value.unparse();
}

}  // namespace

// Only looks at whether a stream exists for some entry; its data is never requested.
EmbeddedFacts embedded_facts(QPDF& doc, std::string_view info_key) {
  EmbeddedFacts facts;
  for (const auto& [name, spec] : QPDFEmbeddedFileDocumentHelper(doc).getEmbeddedFiles())
    facts.has_embedded_file = facts.has_embedded_file || spec->getEmbeddedFileStream().isStream();
  facts.info_value = info_of(doc, info_key);
  return facts;
}

std::optional<std::string> info_entry(const std::filesystem::path& path, std::string_view key) {
  auto doc = open_pdf(path);
  return info_of(*doc, key);
}

}  // namespace vz::pdf::engine

namespace vz::pdf::engine {

// Once the trailer no longer refers to it, the dictionary is unreachable from there, and qpdf
// writes only objects it can reach.
std::string without_info(std::string_view pdf) {
  auto doc = read_pdf_bytes(pdf, "document");
  doc->getTrailer().removeKey("/Info");
  return write_pdf(*doc);
}

}  // namespace vz::pdf::engine
