// PDF reading and assembly with qpdf: template overlay, the embedded file, document information and
// deterministic writing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPDF;

namespace vz::pdf::engine {

/// One embedded file: its name and its bytes.
struct EmbeddedFile {
  std::string name;
  std::string data;
};

/// Document information entries in the order they are applied; keys are PDF names with their slash.
using InfoEntries = std::vector<std::pair<std::string, std::string>>;

/// Every page of `content_pdf` laid, unscaled, over its own copy of the first page of the template
/// document at `template_path`; the result keeps the template's catalogue, information and page boxes.
/// Throws std::runtime_error (naming the file) for unreadable input or a template without pages.
/// With `bare_pages`, the first `bare_pages` pages are kept as drawn, without the template under them.
std::string overlay_on_template(std::string_view content_pdf, const std::filesystem::path& template_path,
                                std::size_t bare_pages = 0);
/// What overlay_on_template and then attach_file_and_info give (with no bare page), in one pass: the
/// document is read and written once, and each page's drawing is copied without being compressed again.
std::string assemble_on_template(std::string_view content_pdf, const std::filesystem::path& template_path,
                                 std::string_view name, std::string_view data, const InfoEntries& info);
/// A document drawn in parts laid over the template part by part as the parts come, so that early parts
/// are laid while later ones are still drawn: the pages of all parts, in order, as overlay_on_template and
/// assemble_on_template lay the pages of one document. Errors as theirs.
class TemplateAssembly {
 public:
  /// Reads the template; the first `bare_pages` content pages will be kept as drawn.
  explicit TemplateAssembly(const std::filesystem::path& template_path, std::size_t bare_pages = 0);
  ~TemplateAssembly();
  TemplateAssembly(const TemplateAssembly&) = delete;
  TemplateAssembly& operator=(const TemplateAssembly&) = delete;

  /// Lays the pages of the next part, a PDF document.
  void add(std::string pdf);
  /// The document of every part added, written (one write, once).
  std::string write();
  /// The same with the document-level embedded file `name` holding `data` and the information entries.
  std::string write(std::string_view name, std::string_view data, const InfoEntries& info);

 private:
  QPDF& finish();
  struct State;
  std::unique_ptr<State> s_;
};

/// `pdf` rewritten with its information entries merged in (entries not named stay); nothing embedded.
std::string set_info(std::string_view pdf, const InfoEntries& info);

/// A clickable area of a page that opens another page of the same document, shown whole.
struct PageLink {
  /// Left, bottom, right and top, in the page's coordinates.
  double rect[4];
  /// The page it opens, counted from 0.
  std::size_t target_page;
};

/// `pdf` with link annotations (no visible border) on the page `page_index` (from 0), replacing the
/// page's annotations; links whose target page does not exist are left out, and the page is left as it
/// is when none remains.
std::string add_page_links(std::string_view pdf, std::size_t page_index, const std::vector<PageLink>& links);

/// `pdf` rewritten with the document-level embedded file `name` holding `data` and the information
/// entries merged in (entries not named stay). The same input gives the same bytes.
std::string attach_file_and_info(std::string_view pdf, std::string_view name, std::string_view data,
                                 const InfoEntries& info);

/// The first embedded file (in name order) of the PDF file at `path`, if any. Throws
/// std::filesystem::filesystem_error when `path` is not a readable file and std::runtime_error when it
/// is not a PDF.
std::optional<EmbeddedFile> first_embedded_file(const std::filesystem::path& path);

/// Whether the document `doc` holds a document-level embedded file (its data is not decoded, so a huge
/// compressed attachment costs nothing) and the text of its information entry `info_key`.
struct EmbeddedFacts {
  bool has_embedded_file = false;
  std::optional<std::string> info_value{};
};
EmbeddedFacts embedded_facts(QPDF& doc, std::string_view info_key);

/// The information entry `key` ("/Title") of the PDF file at `path` as text; none without an
/// information dictionary or without the key. Errors as for first_embedded_file.
std::optional<std::string> info_entry(const std::filesystem::path& path, std::string_view key);

}  // namespace vz::pdf::engine

namespace vz::pdf::engine {

/// `pdf` rewritten deterministically without its document information dictionary, for files that are
/// committed or compared byte for byte.
std::string without_info(std::string_view pdf);

}  // namespace vz::pdf::engine
