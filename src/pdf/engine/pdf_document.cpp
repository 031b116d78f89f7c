#include "pdf/engine/pdf_document.hpp"

#include <system_error>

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

std::string overlay_on_template(std::string_view content_pdf, const std::filesystem::path& template_path,
                                std::size_t bare_pages) {
  auto content = read_pdf_bytes(content_pdf, "rendered report");
  auto tpl = open_pdf(template_path);
  QPDFPageDocumentHelper tpl_pages(*tpl);
  tpl_pages.pushInheritedAttributesToPage();
  const auto template_pages = tpl_pages.getAllPages();
  if (template_pages.empty())
    throw std::runtime_error(template_path.string() + ": the template PDF has no page");
  // Only the first template page serves as background; further template pages are not kept.
  for (std::size_t i = 1; i < template_pages.size(); ++i) tpl_pages.removePage(template_pages[i]);
  QPDFObjectHandle background = template_pages[0].getObjectHandle();
  QPDFObjectHandle original_resources = background.getKey("/Resources");
  // The template's drawing is isolated in q ... Q so its graphics state cannot reach the report's.
  QPDFObjectHandle open_state = QPDFObjectHandle::newStream(tpl.get(), "q\n");

  const auto content_pages = QPDFPageDocumentHelper(*content).getAllPages();
  const std::size_t bare = std::min(bare_pages, content_pages.size());
  if (bare == content_pages.size()) tpl_pages.removePage(template_pages[0]);
  for (std::size_t i = bare; i < content_pages.size(); ++i) {
    QPDFObjectHandle page = background;
    if (i > bare) {
      page = tpl->makeIndirectObject(background.shallowCopy());
      tpl_pages.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFObjectHandle resources = original_resources.isDictionary() ? original_resources.shallowCopy()
                                                                   : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    QPDFObjectHandle page_xobjects =
        xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
    std::string name = "/VzReportPage";
    while (page_xobjects.hasKey(name)) name += "X";
    QPDFObjectHandle form =
        tpl->copyForeignObject(QPDFPageObjectHelper(content_pages[i]).getFormXObjectForPage());
    page_xobjects.replaceKey(name, form);
    resources.replaceKey("/XObject", page_xobjects);
    page.replaceKey("/Resources", resources);
    QPDFPageObjectHelper helper(page);
    helper.addPageContents(open_state, true);
    helper.addPageContents(QPDFObjectHandle::newStream(tpl.get(), "Q\nq\n" + name + " Do\nQ\n"), false);
  }
  // Pages kept as drawn go in front, last one first.
  for (std::size_t i = bare; i-- > 0;) tpl_pages.addPage(content_pages[i], true);
  return write_pdf(*tpl);
}

namespace {

void merge_info(QPDF& doc, const InfoEntries& info) {
  QPDFObjectHandle trailer = doc.getTrailer();
  QPDFObjectHandle dict = trailer.getKey("/Info");
  if (!dict.isDictionary()) {
    dict = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", dict);
  }
  for (const auto& [key, value] : info) dict.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
}

}  // namespace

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
  QPDFEmbeddedFileDocumentHelper files(*doc);
  const auto stream = QPDFEFStreamObjectHelper::createEFStream(*doc, std::string(data));
  files.replaceEmbeddedFile(std::string(name),
                            QPDFFileSpecObjectHelper::createFileSpec(*doc, std::string(name), stream));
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

EmbeddedFacts embedded_facts(std::string_view pdf, std::string_view info_key) {
  auto doc = read_pdf_bytes(pdf, "report");
  EmbeddedFacts facts;
  for (const auto& [name, spec] : QPDFEmbeddedFileDocumentHelper(*doc).getEmbeddedFiles())
    facts.has_embedded_file = facts.has_embedded_file || spec->getEmbeddedFileStream().isStream();
  facts.info_value = info_of(*doc, info_key);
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
