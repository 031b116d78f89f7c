// A canvas that records a document's drawing page by page, to be drawn later as PDF documents of a fixed
// number of consecutive pages each, on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/engine/canvas.hpp"

namespace vz::pdf::engine {

/// The pages a document is drawn in when it is drawn in parts: the same for every machine and number of
/// threads, so the same drawing always gives the same documents.
inline constexpr std::size_t kPagesPerPart = 48;

/// Records every drawing call, page by page, with the state in force where each page begins. Widths are
/// measured as the PDF canvas measures them, and misuse (an unknown font, text before a font) is refused
/// as the PDF canvas refuses it, when the call is made.
class PageRecording final : public Canvas {
 public:
  PageRecording(double page_w, double page_h);

  void set_font(std::string_view name, double size) override;
  void set_fill_color(const RGB& color) override;
  void set_stroke_color(const RGB& color) override;
  void set_line_width(double width) override;
  double string_width(std::string_view text, std::string_view font, double size) override;
  void draw_string(double x, double y, std::string_view text) override;
  void draw_right_string(double x, double y, std::string_view text) override;
  void fill_rect(double x, double y, double w, double h) override;
  void fill_round_rect(double x, double y, double w, double h, double r) override;
  void line(double x1, double y1, double x2, double y2) override;
  void show_page() override;

  /// The pages begun so far (the current one included).
  std::size_t page_count() const { return pages_.size(); }

  /// Plays pages [first, last) onto `c`, a fresh canvas: the state in force where page `first` begins,
  /// then every call of those pages, pages ended as they were. The first page plays exactly the calls
  /// that were recorded, so a whole recording played onto one canvas draws what drawing on it directly
  /// would have drawn.
  void play(Canvas& c, std::size_t first, std::size_t last) const;

  /// The recorded document as PDF documents of kPagesPerPart consecutive pages each (the last may hold
  /// fewer), drawn on up to `threads` threads (every core when 0) and handed to `take` on the calling
  /// thread in page order, each as soon as it and those before it are drawn, while later ones are still
  /// drawn. A document of one part, or one thread, is drawn on the calling thread. What drawing or `take`
  /// throws is thrown once no part is being drawn any more.
  void draw_parts(unsigned threads, const std::function<void(std::string pdf)>& take) const;
  /// The same, the parts in a list.
  std::vector<std::string> draw_parts(unsigned threads) const;

 private:
  enum class Kind : std::uint8_t {
    kFont,
    kFill,
    kStroke,
    kLineWidth,
    kText,
    kRightText,
    kRect,
    kRoundRect,
    kLine
  };
  // One call: its numbers and, for fonts and text, the bytes of its text in text_.
  struct Call {
    Kind kind;
    std::uint32_t text_size = 0;
    std::size_t text_begin = 0;
    double v[5] = {0, 0, 0, 0, 0};
  };
  // The state in force where a page begins, and where its calls start.
  struct PageStart {
    std::size_t first_call = 0;
    RGB fill{0, 0, 0};
    RGB stroke{0, 0, 0};
    double line_width = 0.0;
    bool line_width_set = false;
    std::size_t font_begin = 0;
    std::uint32_t font_size_bytes = 0;
    double font_size = 0.0;
    bool font_set = false;
  };

  void add(Kind kind, std::initializer_list<double> v, std::string_view text = {});
  std::string_view text_of(std::size_t begin, std::uint32_t size) const {
    return std::string_view(text_).substr(begin, size);
  }

  double page_w_;
  double page_h_;
  std::vector<Call> calls_;
  std::string text_;
  std::vector<PageStart> pages_;
  PageStart state_;  // the state in force now
};

}  // namespace vz::pdf::engine
