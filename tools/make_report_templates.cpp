// Draws the report template PDFs (page background, header and footer bands, logo) from the two theme
// files with the report kit's own canvas. Usage: make_report_templates [ASSETS_DIR]
#include <cstdio>
#include <exception>
#include <filesystem>

#include "pdf/engine/cairo_canvas.hpp"
#include "pdf/engine/pdf_document.hpp"
#include "pdf/theme.hpp"
#include "support/fs.hpp"

namespace {

using vz::pdf::Theme;

std::string draw_template(const Theme& t) {
  vz::pdf::engine::CairoCanvas c(t.page_w, t.page_h);
  c.set_fill_color(t.background);
  c.fill_rect(0, 0, t.page_w, t.page_h);
  // Header band with the logo mark at the left of the content column.
  c.set_fill_color(t.surface);
  c.fill_rect(0, t.page_h - t.header_band_h, t.page_w, t.header_band_h);
  const double logo_y = t.page_h - t.header_band_h / 2 - t.logo_h / 2;
  c.set_fill_color(t.blue);
  c.fill_round_rect(t.content_x, logo_y, t.logo_w, t.logo_h, t.badge_radius * 2);
  c.set_fill_color(t.background);
  c.set_font(t.font_bold, t.logo_h * 0.4);
  const double mark_w = c.string_width("VZ", t.font_bold, t.logo_h * 0.4);
  c.draw_string(t.content_x + (t.logo_w - mark_w) / 2, logo_y + t.logo_h * 0.35, "VZ");
  c.set_stroke_color(t.blue);
  c.set_line_width(1.5);
  c.line(0, t.page_h - t.header_band_h, t.page_w, t.page_h - t.header_band_h);
  // Footer band with the product name.
  c.set_fill_color(t.surface);
  c.fill_rect(0, 0, t.page_w, t.footer_band_h);
  c.set_stroke_color(t.border);
  c.set_line_width(0.5);
  c.line(0, t.footer_band_h, t.page_w, t.footer_band_h);
  c.set_fill_color(t.muted);
  c.set_font(t.font_regular, t.size_small);
  c.draw_string(t.content_x, t.footer_band_h / 2 - t.size_small / 3, "Vastrel Zelto");
  return vz::pdf::engine::without_info(c.save());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1]) : vz::pdf::assets_dir();
    for (const bool printable : {false, true}) {
      const Theme theme = vz::pdf::load_theme_file(
          dir / (printable ? "vastrel_template_printable.json" : "vastrel_template_dark.json"));
      const auto out = dir / (printable ? "vastrel_template_printable.pdf" : "vastrel_template_dark.pdf");
      vz::support::write_text_file(out, draw_template(theme));
      std::printf("wrote %s\n", out.string().c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_report_templates: %s\n", e.what());
    return 1;
  }
  return 0;
}
