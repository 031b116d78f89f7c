#include "pdf/engine/pdf_document.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <span>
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
  QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
  if (!contents.isStream() || !page.getAttribute("/Rotate", false).isNull() ||
      !page.getAttribute("/UserUnit", false).isNull() || !used_streams.insert(contents.getObjGen()).second)
    return page.getFormXObjectForPage();
  QPDFObjectHandle dict = contents.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/Resources", page.getAttribute("/Resources", false).shallowCopy());
  dict.replaceKey("/Group", page.getAttribute("/Group", false).shallowCopy());
  QPDFObjectHandle bbox = page.getTrimBox(false).shallowCopy();
  if (!bbox.isRectangle()) bbox = QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 612, 792));
  dict.replaceKey("/BBox", bbox);
  return contents;
}

// Lays every page of the documents `contents`, in order, over a copy of the first page of `tpl` (the template
// at `template_path`), as overlay_on_template describes. The documents must outlive the writing of `tpl`:
// page drawings are copied from them then.
void lay_over_template(std::span<QPDF* const> contents, QPDF& tpl, const std::filesystem::path& template_path,
                       std::size_t bare_pages) {
  QPDFPageDocumentHelper tpl_pages(tpl);
  tpl_pages.pushInheritedAttributesToPage();
  const auto template_pages = tpl_pages.getAllPages();
  if (template_pages.empty())
    throw std::runtime_error(template_path.string() + ": the template PDF has no page");
  // Only the first template page serves as background; further template pages are not kept.
  for (std::size_t i = 1; i < template_pages.size(); ++i) tpl_pages.removePage(template_pages[i]);
  QPDFObjectHandle background = template_pages[0].getObjectHandle();
  QPDFObjectHandle original_resources = background.getKey("/Resources");
  QPDFObjectHandle original_xobjects =
      original_resources.isDictionary() ? original_resources.getKey("/XObject") : QPDFObjectHandle::newNull();
  // Each page's drawing goes in as a form under a name the template does not use.
  std::string name = "/VzReportPage";
  while (original_xobjects.isDictionary() && original_xobjects.hasKey(name)) name += "X";
  // The template's drawing is isolated in q ... Q so its graphics state cannot reach the report's; every
  // page shares these two content streams.
  QPDFObjectHandle open_state = QPDFObjectHandle::newStream(&tpl, "q\n");
  QPDFObjectHandle draw_form = QPDFObjectHandle::newStream(&tpl, "Q\nq\n" + name + " Do\nQ\n");

  // Every page with the streams its document has given a page already.
  struct ContentPage {
    QPDFPageObjectHelper page;
    std::set<QPDFObjGen>* used_streams;
  };
  std::vector<std::set<QPDFObjGen>> used_streams(contents.size());
  std::vector<ContentPage> content_pages;
  for (std::size_t d = 0; d < contents.size(); ++d)
    for (auto& page : QPDFPageDocumentHelper(*contents[d]).getAllPages())
      content_pages.push_back({page, &used_streams[d]});
  const std::size_t bare = std::min(bare_pages, content_pages.size());
  if (bare == content_pages.size()) tpl_pages.removePage(template_pages[0]);
  for (std::size_t i = bare; i < content_pages.size(); ++i) {
    QPDFObjectHandle page = background;
    if (i > bare) {
      page = tpl.makeIndirectObject(background.shallowCopy());
      tpl_pages.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFObjectHandle resources = original_resources.isDictionary() ? original_resources.shallowCopy()
                                                                   : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle page_xobjects = original_xobjects.isDictionary() ? original_xobjects.shallowCopy()
                                                                      : QPDFObjectHandle::newDictionary();
    page_xobjects.replaceKey(
        name, tpl.copyForeignObject(page_form(content_pages[i].page, *content_pages[i].used_streams)));
    resources.replaceKey("/XObject", page_xobjects);
    page.replaceKey("/Resources", resources);
    QPDFPageObjectHelper helper(page);
    helper.addPageContents(open_state, true);
    helper.addPageContents(draw_form, false);
  }
  // Pages kept as drawn go in front, last one first.
  for (std::size_t i = bare; i-- > 0;) tpl_pages.addPage(content_pages[i].page, true);
}

// The documents of `content_pdfs`, read; each names its part in errors when there are several.
std::vector<std::unique_ptr<QPDF>> read_parts(std::span<const std::string_view> content_pdfs) {
  std::vector<std::unique_ptr<QPDF>> docs;
  for (std::size_t i = 0; i < content_pdfs.size(); ++i)
    docs.push_back(read_pdf_bytes(content_pdfs[i], content_pdfs.size() == 1
                                                       ? std::string("rendered report")
                                                       : fmt::format("rendered report, part {}", i + 1)));
  return docs;
}

std::vector<QPDF*> pointers(const std::vector<std::unique_ptr<QPDF>>& docs) {
  std::vector<QPDF*> out;
  for (const auto& doc : docs) out.push_back(doc.get());
  return out;
}

std::vector<std::string_view> views(std::span<const std::string> texts) {
  return {texts.begin(), texts.end()};
}

void merge_info(QPDF& doc, const InfoEntries& info) {
  QPDFObjectHandle trailer = doc.getTrailer();
  QPDFObjectHandle dict = trailer.getKey("/Info");
  if (!dict.isDictionary()) {
    dict = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", dict);
  }
  for (const auto& [key, value] : info) dict.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
}

void embed_file(QPDF& doc, std::string_view name, std::string_view data) {
  QPDFEmbeddedFileDocumentHelper files(doc);
  const auto stream = QPDFEFStreamObjectHelper::createEFStream(doc, std::string(data));
  files.replaceEmbeddedFile(std::string(name),
                            QPDFFileSpecObjectHelper::createFileSpec(doc, std::string(name), stream));
}

}  // namespace

namespace {

std::string overlay(std::span<const std::string_view> content_pdfs,
                    const std::filesystem::path& template_path, std::size_t bare_pages) {
  auto docs = read_parts(content_pdfs);
  auto tpl = open_pdf(template_path);
  lay_over_template(pointers(docs), *tpl, template_path, bare_pages);
  return write_pdf(*tpl);
}

std::string assemble(std::span<const std::string_view> content_pdfs,
                     const std::filesystem::path& template_path, std::string_view name, std::string_view data,
                     const InfoEntries& info) {
  auto docs = read_parts(content_pdfs);
  auto tpl = open_pdf(template_path);
  lay_over_template(pointers(docs), *tpl, template_path, 0);
  embed_file(*tpl, name, data);
  merge_info(*tpl, info);
  return write_pdf(*tpl);
}

}  // namespace

std::string overlay_on_template(std::string_view content_pdf, const std::filesystem::path& template_path,
                                std::size_t bare_pages) {
  return overlay({&content_pdf, 1}, template_path, bare_pages);
}

std::string overlay_on_template(std::span<const std::string> content_pdfs,
                                const std::filesystem::path& template_path, std::size_t bare_pages) {
  return overlay(views(content_pdfs), template_path, bare_pages);
}

std::string assemble_on_template(std::string_view content_pdf, const std::filesystem::path& template_path,
                                 std::string_view name, std::string_view data, const InfoEntries& info) {
  return assemble({&content_pdf, 1}, template_path, name, data, info);
}

std::string assemble_on_template(std::span<const std::string> content_pdfs,
                                 const std::filesystem::path& template_path, std::string_view name,
                                 std::string_view data, const InfoEntries& info) {
  return assemble(views(content_pdfs), template_path, name, data, info);
}

std::string set_info(std::string_view pdf, const InfoEntries& info) {
  auto doc = read_pdf_bytes(pdf, "report");
  merge_info(*doc, info);
  return write_pdf(*doc);
}

std::string add_page_links(std::string_view pdf, std::size_t page_index, const std::vector<PageLink>& links) {
  auto doc = read_pdf_bytes(pdf, "report");
  const auto pages = QPDFPageDocumentHelper(*doc).getAllPages();
  if (page_index >= pages.size()) return std::string(pdf);
  QPDFObjectHandle annots = QPDFObjectHandle::newArray();
  for (const auto& link : links) {
    if (link.target_page >= pages.size()) continue;
    QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    annot.replaceKey("/Rect", QPDFObjectHandle::newArray({QPDFObjectHandle::newReal(link.rect[0], 3),
                                                          QPDFObjectHandle::newReal(link.rect[1], 3),
                                                          QPDFObjectHandle::newReal(link.rect[2], 3),
                                                          QPDFObjectHandle::newReal(link.rect[3], 3)}));
    annot.replaceKey("/Border", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newInteger(0)}));
    annot.replaceKey("/Dest", QPDFObjectHandle::newArray({pages[link.target_page].getObjectHandle(),
                                                          QPDFObjectHandle::newName("/Fit")}));
    annots.appendItem(doc->makeIndirectObject(annot));
  }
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
  for (const auto& [name, spec] : files.getEmbeddedFiles()) {
    QPDFObjectHandle stream = spec->getEmbeddedFileStream();
    if (!stream.isStream()) continue;
    const auto buffer = stream.getStreamData(qpdf_dl_all);
    return EmbeddedFile{name,
                        std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize())};
  }
  return std::nullopt;
}

namespace {

std::optional<std::string> info_of(QPDF& doc, std::string_view key) {
  QPDFObjectHandle dict = doc.getTrailer().getKey("/Info");
  if (!dict.isDictionary() || !dict.hasKey(std::string(key))) return std::nullopt;
  QPDFObjectHandle value = dict.getKey(std::string(key));
  if (value.isString()) return value.getUTF8Value();
  if (value.isName()) return value.getName();
  return value.unparse();
}

}  // namespace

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

std::string without_info(std::string_view pdf) {
  auto doc = read_pdf_bytes(pdf, "document");
  doc->getTrailer().removeKey("/Info");
  return write_pdf(*doc);
}

}  // namespace vz::pdf::engine
