#include "pdf/document_builder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pdf/engine/page_recording.hpp"
#include "pdf/integrity.hpp"
#include "pdf/pdf_assembly.hpp"
#include "pdf/report_signing.hpp"
#include "support/fs.hpp"

namespace vz::pdf {

DocumentBuilder::DocumentBuilder(Theme theme, std::string title, std::string doc_type, std::string subtitle,
                                 bool printable)
    : theme_(std::make_shared<const Theme>(std::move(theme))),
      title_(std::move(title)),
      doc_type_(std::move(doc_type)),
      subtitle_(std::move(subtitle)),
      is_printable_(printable) {}

DocumentBuilder::~DocumentBuilder() = default;

std::filesystem::path existing_template_path(bool printable) {
  std::filesystem::path path = get_template_path(printable);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw TemplateNotFoundError(
        fmt::format("Template PDF not found: {}\nRun make_report_templates (built from "
                    "tools/make_report_templates.cpp) to generate the template PDFs.",
                    path.string()));
  return path;
}

void DocumentBuilder::record_document(const std::function<void(Canvas&)>& draw) {
  const Theme& t = *theme_;
  canvas_ = std::make_unique<engine::PageRecording>(t.page_w, t.page_h);
  draw(*canvas_);
}

void DocumentBuilder::draw_parts(const std::function<void(std::string pdf)>& take) {
  canvas_->draw_parts(threads_, take);
  canvas_.reset();  // the pages are drawn: their recording is not needed any more
}

void DocumentBuilder::render() {
  record_document([this](Canvas& c) {
    start_page(c);
    LayoutEngine engine(theme_, [this](Canvas& canvas) { on_new_page(canvas); });
    collect(engine);
    engine.render(c);
  });
}

void DocumentBuilder::on_new_page(Canvas& c) {
  c.show_page();
  start_page(c);
}

double DocumentBuilder::start_page(Canvas& c) {
  const Theme& t = *theme_;
  ++page_num_;
  const double title_x = t.content_x + t.logo_w + t.indent_1;
  const double title_y = t.page_h - t.header_band_h / 2 - t.size_title / 3;
  // A long title is drawn smaller (down to 60 %) and then cut, so it never leaves the header band.
  const double room = t.content_x + t.content_w - title_x;
  const double title_size = shrunk_size(title_, t.font_bold, t.size_title, room, 0.6);
  c.set_fill_color(t.text);
  c.set_font(t.font_bold, title_size);
  c.draw_string(title_x, title_y, fit_line(title_, t.font_bold, title_size, room));
  if (!subtitle_.empty()) {
    c.set_fill_color(t.muted);
    c.set_font(t.font_regular, t.size_small);
    c.draw_string(title_x, title_y - t.size_small - t.record_spacer / 2,
                  fit_line(subtitle_, t.font_regular, t.size_small, room));
  }
  draw_page_number(c, page_num_);
  return t.content_top;
}

void DocumentBuilder::draw_page_number(Canvas& c, int page_num) {
  const Theme& t = *theme_;
  c.set_font(t.font_regular, t.size_small);
  c.set_fill_color(t.muted);
  c.draw_right_string(t.content_x + t.content_w, t.footer_band_h / 2 - t.size_small / 3,
                      fmt::format("Page {}", page_num));
}

void DocumentBuilder::build(std::string_view attachment_name, std::string_view attachment_bytes,
                            const std::filesystem::path& output_path) {
  // Page numbers and the rendered buffer belong to one document: a second build would number on.
  if (page_num_ != 0) throw std::logic_error("a report builder builds one document; use a new builder");
  render();
  const std::filesystem::path template_path = existing_template_path(is_printable_);
  const MetadataFields fields{{"/Vastrel_DocType", doc_type_}, {"/Vastrel_Version", get_tool_version()}};
  // Parts are laid over the template as they are drawn, while later parts are still drawn.
  engine::TemplateAssembly pages(template_path);
  draw_parts([&pages](std::string pdf) { pages.add(std::move(pdf)); });
  std::string final_bytes = assemble_report(pages, attachment_name, attachment_bytes, fields);
  // Signed before it is written: a document whose signing fails is never left behind unsigned.
  if (const auto config = get_signing_config()) final_bytes = sign_pdf_bytes(final_bytes, *config);
  support::write_text_file(output_path, final_bytes, /*create_parents=*/true);
}

}  // namespace vz::pdf
