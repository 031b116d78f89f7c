// The analysis report's frame: entry, page frame (cover first, machine-verified footer), section targets
// and the assembly of the final file.
#include "pdf/reports/analysis_builder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "pdf/engine/pdf_document.hpp"
#include "pdf/integrity.hpp"
#include "pdf/pdf_assembly.hpp"
#include "pdf/reports/analysis_report.hpp"
#include "support/datetime.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace vz::pdf::reports {
namespace detail {

// Keeps export_results by reference, so the vector must outlive the builder. The signing
// configuration is read once here, so the footer's claim and the signing step in write agree even
// if the environment changes in between.
AnalysisBuilder::AnalysisBuilder(Theme theme, const std::vector<ExportAnalysis>& export_results,
                                 bool printable, std::string target)
    : DocumentBuilder(std::move(theme), "Migration Analysis Report", "analysis",
                      "Generated " + support::format_time(core::clock::now(), "%Y-%m-%d %H:%M UTC"),
                      printable),
      export_results_(export_results),
      target_(std::move(target)),
      signing_(get_signing_config()) {}

std::optional<int> AnalysisBuilder::section_page(std::string_view name) const {
  for (const auto& [section, page] : bookmark_pages_)
    if (section == name) return page;
  return std::nullopt;
}

// The cover is drawn directly as page 1, outside the layout engine. The sections start on a fresh
// page and flow through the engine, which gets on_new_page as its page-break callback.
void AnalysisBuilder::render() {
  record_document([this](Canvas& c) {
    page_num_ = 1;
    draw_cover_page(c);
    draw_footer(c, 1);
    c.show_page();
    start_page(c);
    LayoutEngine engine(shared_theme(), [this](Canvas& canvas) { on_new_page(canvas); });
    collect(engine);
    engine.render(c);
  });
}

// page_num_ still names the finished page here, so the footer must be drawn before show_page and
// start_page move on.
void AnalysisBuilder::on_new_page(Canvas& c) {
  draw_footer(c, page_num_);
  c.show_page();
  start_page(c);
}

void AnalysisBuilder::draw_page_number(Canvas& c, int page_num) { draw_footer(c, page_num); }

void AnalysisBuilder::draw_footer(Canvas& c, int page_num) {
  const Theme& t = theme();
  c.set_font(t.font_regular, t.size_small);
  c.set_fill_color(t.muted);
  // The baseline lies a third of the text size below the middle of the band, which roughly centres
  // the glyphs: a band of 30 and a size of 9 give 15 - 3 = 12.
  const double footer_y = t.footer_band_h / 2 - t.size_small / 3;
  // Only a document that will be signed claims to be machine-verified. The claim stands in the middle of
  // the band: the template writes the product name at its left end.
  if (signing_) {
    constexpr std::string_view kClaim = "Machine-verified document \u2014 do not alter";
    c.draw_string(t.content_x + (t.content_w - c.string_width(kClaim, t.font_regular, t.size_small)) / 2,
                  footer_y, kClaim);
  }
  c.draw_right_string(t.content_x + t.content_w, footer_y, fmt::format("Page {}", page_num));
}

// A block of height 0 that draws nothing and notes page_num_ when it is drawn, so it belongs
// directly before the heading it marks. Drawn again, it replaces the recorded page instead of
// adding a second entry. It captures the builder, which must outlive the block.
Block AnalysisBuilder::bookmark_block(std::string name) {
  return Block{0.0, [this, name = std::move(name)](Canvas&, double) {
                 const auto it = std::find_if(bookmark_pages_.begin(), bookmark_pages_.end(),
                                              [&name](const auto& entry) { return entry.first == name; });
                 if (it == bookmark_pages_.end())
                   bookmark_pages_.emplace_back(name, page_num_);
                 else
                   it->second = page_num_;
               }};
}

Block AnalysisBuilder::section_heading_with_target(std::string text, std::string target) const {
  const Theme& t = theme();
  std::string label = "Target: " + target;
  const double label_w = measure_text(label, t.font_regular, t.size_body);
  // The label keeps its full width and the heading gets the rest less a gap of 12, but never less
  // than 40. With a content width of 500 and a label of 100, the heading is fitted to 388.
  text = fit_line(text, t.font_bold, t.size_heading, std::max(t.content_w - label_w - 12, 40.0));
  return Block{
      t.section_gap + t.size_heading + t.mapping_lead,
      [theme = shared_theme(), text = std::move(text), label = std::move(label)](Canvas& c, double y) {
        const Theme& t = *theme;
        const double baseline = y - t.section_gap;
        c.set_fill_color(t.blue);
        c.set_font(t.font_bold, t.size_heading);
        c.draw_string(t.content_x, baseline, text);
        c.set_fill_color(t.muted);
        c.set_font(t.font_regular, t.size_body);
        c.draw_right_string(t.content_x + t.content_w, baseline, label);
        const double rule_y = baseline - t.record_spacer;
        c.set_stroke_color(t.border);
        c.set_line_width(0.5);
        c.line(t.content_x, rule_y, t.content_x + t.content_w, rule_y);
      }};
}

void AnalysisBuilder::write(const std::filesystem::path& output_path) {
  // render sets page_num_ to 1, so a second call on the same builder stops here.
  if (page_num_ != 0) throw std::logic_error("a report builder builds one document; use a new builder");
  render();
  const auto template_path = existing_template_path(is_printable_);
  // The cover keeps its own full-page background; every later page lies over the template.
  engine::TemplateAssembly pages(template_path, 1);
  draw_parts([&pages](std::string part) { pages.add(std::move(part)); });
  std::string pdf = pages.write();
  std::vector<engine::PageLink> links;
  // Rendering has filled both the rectangles and the section pages by now. Pages count from 1 but
  // the link target is an index from 0, so a section on page 3 gives 2. A section without a
  // recorded page gets no link.
  for (const auto& [name, rect] : cover_link_rects_)
    if (const auto page = section_page(name); page && *page >= 1)
      links.push_back({{rect[0], rect[1], rect[2], rect[3]}, static_cast<std::size_t>(*page - 1)});
  pdf = engine::add_page_links(pdf, 0, links);
  pdf = set_document_metadata(pdf,
                              {{"/Vastrel_DocType", doc_type()}, {"/Vastrel_Version", get_tool_version()}});
  // Signing comes after every other change, because a signature covers the bytes as they stand and
  // a later rewrite would invalidate it. The output is written last, so a failure in an earlier
  // step leaves an existing file as it was.
  if (signing_) pdf = sign_pdf_bytes(pdf, *signing_);
  support::write_text_file(output_path, pdf, /*create_parents=*/true);
}

}  // namespace detail

void build_analysis_pdf(const std::vector<ExportAnalysis>& export_results,
                        const std::vector<std::filesystem::path>& /*export_paths*/,
                        const std::filesystem::path& output_path, bool /*summary_only*/, bool printable,
                        const std::string& target) {
  detail::AnalysisBuilder builder(load_theme(printable), export_results, printable, target);
  builder.write(output_path);
}

}  // namespace vz::pdf::reports
