// The base of every PDF report: page chrome, layout, template overlay, embedded data, writing and
// signing, plus the block factories and status graphics that reports draw with.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pdf/engine/canvas.hpp"
#include "pdf/layout_engine.hpp"
#include "pdf/theme.hpp"

namespace vz::pdf {

namespace engine {
class PageRecording;
}

/// The theme colour that a palette name ("green", "blue", "orange", "red", "muted", "text") stands
/// for; no name, the empty text or any other text (case counts) gives the text colour.
const RGB& palette_color(const Theme& t, std::optional<std::string_view> color_name);

/// The display lines of `text` for a column of `max_chars` characters: carriage returns dropped,
/// paragraphs split at line feeds and trimmed, long paragraphs wrapped at spaces. Words longer than a
/// line are never broken. Never empty.
std::vector<std::string> wrap_text(std::string_view text, long max_chars);

/// `text` on one line (line feeds become spaces, carriage returns are dropped), cut to `max_chars`
/// characters ending in "…" when longer. A limit below 1 counts as 1.
std::string truncate_text(std::string_view text, long max_chars);

/// The advance width in points of `text` drawn in `font` at `size`, as the PDF canvas draws it.
double measure_text(std::string_view text, std::string_view font, double size);

/// The lines of `text` that fit `width` points in `font` at `size`: wrapped as wrap_text does at
/// `max_chars`, then any line still too wide refilled by its measured width, with words wider than a line
/// cut (after "_", ".", "/" or "-" where possible). Never empty.
std::vector<std::string> fit_text(std::string_view text, std::string_view font, double size, double width,
                                  long max_chars);

/// The size at which `text` in `font` fits `width` points: `size` when it fits, else smaller in
/// proportion, but never below `size` × `min_ratio` (the text may still need cutting then).
double shrunk_size(std::string_view text, std::string_view font, double size, double width, double min_ratio);

/// `text` on one line that fits `width` points in `font` at `size`, ending in "…" when it had to be cut.
std::string fit_line(std::string_view text, std::string_view font, double size, double width);

/// No template PDF where the theme expects it.
class TemplateNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The template PDF of the theme (printable or dark). Throws TemplateNotFoundError ("Template PDF not
/// found: <path>" and how to make the templates) when it is not there.
std::filesystem::path existing_template_path(bool printable);

/// One caption, value and optional palette colour name of a stat card.
using Stat = std::tuple<std::string, std::string, std::optional<std::string>>;

/// The base class of the reports: a report type supplies `collect`; `build` does the rest.
class DocumentBuilder {
 public:
  DocumentBuilder(Theme theme, std::string title, std::string doc_type, std::string subtitle = "",
                  bool printable = false);
  virtual ~DocumentBuilder();
  DocumentBuilder(const DocumentBuilder&) = delete;
  DocumentBuilder& operator=(const DocumentBuilder&) = delete;

  /// Renders the report, lays every page over the template, embeds `attachment_bytes` as
  /// `attachment_name` with the report's metadata, signs it when signing is configured and writes
  /// `output_path` whole (creating missing directories). Nothing is written when any step fails, signing
  /// included. A builder builds one document: a second call throws std::logic_error.
  virtual void build(std::string_view attachment_name, std::string_view attachment_bytes,
                     const std::filesystem::path& output_path);

  /// Draws the document's pages on up to `threads` threads (every core when 0, the default); the
  /// document is the same on any number.
  void set_threads(unsigned threads) { threads_ = threads; }

  const Theme& theme() const { return *theme_; }
  /// The theme as the blocks hold it, for block factories outside the builder.
  const std::shared_ptr<const Theme>& shared_theme() const { return theme_; }
  const std::string& title() const { return title_; }
  const std::string& doc_type() const { return doc_type_; }
  const std::string& subtitle() const { return subtitle_; }

  /// A heading in blue with a rule under it; a heading wider than the column wraps.
  Block section_heading_block(std::string text) const;
  /// "key:" in the label column and the wrapped value beside it, in the palette colour `value_color`.
  Block kv_row_block(std::string_view key, std::string_view value,
                     std::optional<std::string> value_color = std::nullopt) const;
  /// Wrapped text; an empty font or a size of 0 falls back to the theme's regular font and body size.
  Block text_block(std::string_view text, std::optional<std::string> font = std::nullopt,
                   std::optional<double> size = std::nullopt, std::optional<RGB> color = std::nullopt,
                   double indent = 0.0) const;
  /// Empty space of height `h`, dropped when it would open a page.
  static Block spacer_block(double h);
  /// An explicit page break.
  static Block page_break_block();
  /// A thin rule across the content column that takes no height.
  Block line_block() const;
  /// A row of equal stat cards spanning the content width, drawn through this builder's
  /// draw_summary_stat (so it must be rendered while the builder lives, as build does).
  Block summary_stat_row_block(std::vector<Stat> stats) const;
  /// A table that may break across pages between rows, repeating its header row on every further page;
  /// `row_colors` gives a palette name (or none) per row for the row's first cell, drawn bold. Columns
  /// wider together than the content column are narrowed in proportion, and each cell wraps inside its
  /// column (the row grows). All arguments are copied at the call.
  GroupBlock table_block(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows,
                         std::vector<double> col_widths,
                         std::vector<std::optional<std::string>> row_colors = {}) const;

  /// Draws a badge whose text baseline is y; returns the x at which a following item may start.
  double draw_badge(Canvas& c, double x, double y, std::string_view text, std::string_view color_name) const;
  /// Draws a stat card whose top-left corner is (x, y).
  void draw_summary_stat(Canvas& c, double x, double y, std::string_view label, std::string_view value,
                         double card_w, std::optional<std::string_view> color_name = std::nullopt) const;

 protected:
  /// Draws the whole document on `canvas_`, which records it page by page.
  virtual void render();
  /// Runs `draw` on a fresh canvas that records what it draws (`canvas_`); what render implementations
  /// share.
  void record_document(const std::function<void(Canvas&)>& draw);
  /// Makes the PDF of the recorded document in parts of consecutive pages, drawn on several threads, and
  /// hands them to `take` in page order as they are done (see engine::PageRecording::draw_parts); the
  /// recording goes then.
  void draw_parts(const std::function<void(std::string pdf)>& take);
  /// Ends the current page and starts the next one.
  virtual void on_new_page(Canvas& c);
  /// Adds the report's blocks to `engine`.
  virtual void collect(LayoutEngine& engine) = 0;
  /// Draws the chrome of a new page; returns the y at which content starts.
  virtual double start_page(Canvas& c);
  /// Draws "Page N" at the right of the footer band.
  virtual void draw_page_number(Canvas& c, int page_num);

  std::shared_ptr<const Theme> theme_;
  std::string title_;
  std::string doc_type_;
  std::string subtitle_;
  bool is_printable_;
  /// The drawing of the current rendering, page by page, until its PDF is made.
  std::unique_ptr<engine::PageRecording> canvas_;
  int page_num_ = 0;
  unsigned threads_ = 0;
};

}  // namespace vz::pdf
