/*
 * Records canvas calls so that a document can be drawn later in parts of consecutive pages,
 * several at once. Each call goes into calls_ with its text in the shared buffer text_, while
 * state_ follows the current font, colours and line width. show_page copies that state into
 * pages_, so play can start at any page without replaying the earlier ones. draw_parts plays each
 * part into its own CairoCanvas and hands the PDFs on in page order. Recording must be over by
 * then, as the workers read it without a lock.
 */
#include "pdf/engine/page_recording.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "pdf/engine/cairo_canvas.hpp"
#include "pdf/engine/fonts.hpp"
#include "support/parallel.hpp"

namespace vz::pdf::engine {

// Page 0 begins here, so pages_ is never empty and even an untouched recording yields one part.
PageRecording::PageRecording(double page_w, double page_h) : page_w_(page_w), page_h_(page_h) {
  pages_.push_back(state_);
}

void PageRecording::add(Kind kind, std::initializer_list<double> v, std::string_view text) {
  // Call keeps the size in 32 bits, so a longer text is refused before anything is stored.
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("PDF canvas: a text of 4 GiB or more");
  // The text begins at the buffer's length before the append: with 10 bytes stored, a 5-byte text
  // gets begin 10 and size 5.
  Call call{kind, static_cast<std::uint32_t>(text.size()), text_.size()};
  std::copy(v.begin(), v.end(), call.v);
  text_.append(text);
  calls_.push_back(call);
}

void PageRecording::set_font(std::string_view name, double size) {
  font_face(name);  // an unknown name throws here, as the PDF canvas throws
  add(Kind::kFont, {size}, name);
  // The name is kept as a position in text_, not a view, because later appends may move the
  // buffer.
  state_.font_begin = calls_.back().text_begin;
  state_.font_size_bytes = calls_.back().text_size;
  state_.font_size = size;
  state_.font_set = true;
}

void PageRecording::set_fill_color(const RGB& color) {
  add(Kind::kFill, {color[0], color[1], color[2]});
  state_.fill = color;
}

void PageRecording::set_stroke_color(const RGB& color) {
  add(Kind::kStroke, {color[0], color[1], color[2]});
  state_.stroke = color;
}

void PageRecording::set_line_width(double width) {
  add(Kind::kLineWidth, {width});
  state_.line_width = width;
  state_.line_width_set = true;
}

double PageRecording::string_width(std::string_view text, std::string_view font, double size) {
  // As the PDF canvas measures: the same fonts, the same sums.
  return CairoCanvas::measure(text, font, size);
}

// font_set stays true across pages, so one set_font serves the later pages too.
void PageRecording::draw_string(double x, double y, std::string_view text) {
  if (!state_.font_set) throw std::logic_error("PDF canvas: text drawn before a font was set");
  add(Kind::kText, {x, y}, text);
}

void PageRecording::draw_right_string(double x, double y, std::string_view text) {
  if (!state_.font_set) throw std::logic_error("PDF canvas: text drawn before a font was set");
  add(Kind::kRightText, {x, y}, text);
}

void PageRecording::fill_rect(double x, double y, double w, double h) { add(Kind::kRect, {x, y, w, h}); }

void PageRecording::fill_round_rect(double x, double y, double w, double h, double r) {
  add(Kind::kRoundRect, {x, y, w, h, r});
}

void PageRecording::line(double x1, double y1, double x2, double y2) { add(Kind::kLine, {x1, y1, x2, y2}); }

// The new page inherits the state, and its first_call is the index the next call will get.
void PageRecording::show_page() {
  state_.first_call = calls_.size();
  pages_.push_back(state_);
}

// Plays pages `first` to `last` - 1, with show_page between them but not after the final one.
void PageRecording::play(Canvas& c, std::size_t first, std::size_t last) const {
  last = std::min(last, pages_.size());
  if (first >= last) return;
  const PageStart& start = pages_[first];
  if (first > 0) {
    // A fresh canvas starts in the state the first page began in; the first page of the document needs
    // nothing, as it began in a fresh canvas's state.
    c.set_fill_color(start.fill);
    c.set_stroke_color(start.stroke);
    if (start.line_width_set) c.set_line_width(start.line_width);
    if (start.font_set) c.set_font(text_of(start.font_begin, start.font_size_bytes), start.font_size);
  }
  const std::size_t end = last < pages_.size() ? pages_[last].first_call : calls_.size();
  std::size_t next_page = first + 1;
  for (std::size_t i = start.first_call; i < end; ++i) {
    // A loop, as empty pages share a start: with first calls 0, 5 and 5, show_page runs twice
    // before call 5.
    while (next_page < last && pages_[next_page].first_call == i) {
      c.show_page();
      ++next_page;
    }
    const Call& call = calls_[i];
    const double* v = call.v;
    switch (call.kind) {
      case Kind::kFont:
        c.set_font(text_of(call.text_begin, call.text_size), v[0]);
        break;
      case Kind::kFill:
        c.set_fill_color({v[0], v[1], v[2]});
        break;
      case Kind::kStroke:
        c.set_stroke_color({v[0], v[1], v[2]});
        break;
      case Kind::kLineWidth:
        c.set_line_width(v[0]);
        break;
      case Kind::kText:
        c.draw_string(v[0], v[1], text_of(call.text_begin, call.text_size));
        break;
      case Kind::kRightText:
        c.draw_right_string(v[0], v[1], text_of(call.text_begin, call.text_size));
        break;
      case Kind::kRect:
        c.fill_rect(v[0], v[1], v[2], v[3]);
        break;
      case Kind::kRoundRect:
        c.fill_round_rect(v[0], v[1], v[2], v[3], v[4]);
        break;
      case Kind::kLine:
        c.line(v[0], v[1], v[2], v[3]);
        break;
    }
  }
  // Pages of the range that begin after its last call are ended too.
  for (; next_page < last; ++next_page) c.show_page();
}

void PageRecording::draw_parts(unsigned threads, const std::function<void(std::string pdf)>& take) const {
  // Rounds up: if a part held 10 pages, 21 pages would give (21 + 9) / 10 = 3 parts.
  const std::size_t parts = (pages_.size() + kPagesPerPart - 1) / kPagesPerPart;
  const auto draw = [this](std::size_t part) {
    CairoCanvas canvas(page_w_, page_h_);
    play(canvas, part * kPagesPerPart, (part + 1) * kPagesPerPart);
    return canvas.save();
  };
  const std::size_t workers = std::min<std::size_t>(parts, support::thread_count(threads));
  if (workers <= 1) {
    for (std::size_t part = 0; part < parts; ++part) take(draw(part));
    return;
  }
  // Each drawing thread takes the next part not yet taken, with fonts of its own; this thread hands the
  // drawn parts on in order meanwhile.
  std::mutex mutex;
  std::condition_variable drawn;
  std::vector<std::optional<std::string>> done(parts);
  bool finished = false;
  std::exception_ptr error;
  std::atomic<std::size_t> next{0};
  // Declared after the state it uses, so that unwinding joins it before that state is destroyed.
  std::jthread drawing([&] {
    try {
      support::for_each_run(workers, static_cast<unsigned>(workers), 1, [&](std::size_t, std::size_t) {
        // Must outlive the canvases drawn under it; draw destroys its canvas before returning.
        const FontLease fonts;
        for (std::size_t part = next++; part < parts; part = next++) {
          std::string pdf = draw(part);
          const std::lock_guard lock(mutex);
          done[part] = std::move(pdf);
          drawn.notify_all();
        }
      });
    } catch (...) {
      // An exception leaving this thread's function would end the process, so it is kept for the
      // caller.
      const std::lock_guard lock(mutex);
      error = std::current_exception();
    }
    const std::lock_guard lock(mutex);
    finished = true;
    drawn.notify_all();
  });
  try {
    for (std::size_t part = 0; part < parts; ++part) {
      std::string pdf;
      {
        std::unique_lock lock(mutex);
        // A failed part never gets a value; without `finished` this wait would not end.
        drawn.wait(lock, [&] { return done[part].has_value() || finished; });
        if (!done[part]) break;  // a part before it failed
        pdf = std::move(*done[part]);
        done[part].reset();
      }
      // Called without the lock, so workers can store parts while it runs.
      take(std::move(pdf));
    }
  } catch (...) {
    next = parts;  // no further part is begun
    throw;         // once the drawing thread is joined
  }
  // After the join, `error` can be read without the lock. Parts before the failed one have already
  // been taken.
  drawing.join();
  if (error) std::rethrow_exception(error);
}

std::vector<std::string> PageRecording::draw_parts(unsigned threads) const {
  std::vector<std::string> out;
  draw_parts(threads, [&out](std::string pdf) { out.push_back(std::move(pdf)); });
  return out;
}

}  // namespace vz::pdf::engine
