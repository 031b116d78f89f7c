#include "pdf/engine/page_recording.hpp"

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pdf/engine/cairo_canvas.hpp"
#include "pdf/engine/fonts.hpp"
#include "recording_canvas.hpp"

namespace vz::pdf::engine {
namespace {

// Draws `pages` pages on `c`, changing the state only now and then so that pages begin in states set on
// earlier pages (a font, colours and a line width carried across page ends, a page without any call).
void draw_pages(Canvas& c, std::size_t pages) {
  for (std::size_t p = 0; p < pages; ++p) {
    if (p > 0) c.show_page();
    if (p % 5 == 0) c.set_font(p % 10 == 0 ? "DejaVuSans" : "Courier-Bold", 8.0 + static_cast<double>(p % 3));
    if (p % 7 == 3) c.set_fill_color({0.1 * static_cast<double>(p % 10), 0.2, 0.3});
    if (p % 11 == 4) c.set_stroke_color({0.5, 0.1 * static_cast<double>(p % 10), 0.0});
    if (p % 13 == 6) c.set_line_width(0.25 * static_cast<double>(p % 4 + 1));
    if (p % 17 == 9) continue;  // an empty page
    c.draw_string(10, 700, fmt::format("page {}", p + 1));
    c.draw_right_string(500, 20, fmt::format("Page {}", p + 1));
    c.fill_rect(1, 2, 3, 4);
    c.fill_round_rect(5, 6, 7, 8, 2);
    c.line(0, static_cast<double>(p), 100, 50);
  }
}

// The drawing calls of `ops` from page `first` (from 0) up to page `last`, page ends left out.
std::vector<test::Op> pages_of(const std::vector<test::Op>& ops, std::size_t first, std::size_t last) {
  std::vector<test::Op> out;
  std::size_t page = 0;
  for (const auto& op : ops) {
    if (op.kind == "page") {
      ++page;
      continue;
    }
    if (page >= first && page < last) out.push_back(op);
  }
  return out;
}

void expect_same(const std::vector<test::Op>& got, const std::vector<test::Op>& want,
                 const std::string& where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& a = got[i];
    const auto& b = want[i];
    EXPECT_TRUE(a.kind == b.kind && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.r == b.r &&
                a.text == b.text && a.font == b.font && a.size == b.size && a.fill == b.fill &&
                a.stroke == b.stroke && a.line_width == b.line_width)
        << where << ", call " << i << ": " << a.kind << " '" << a.text << "' in " << a.font << " vs "
        << b.kind << " '" << b.text << "' in " << b.font;
  }
}

TEST(PageRecordingTest, PagesPlayedFromAnyPageDrawWhatDrawingDirectlyDrew) {
  constexpr std::size_t kPages = 60;
  test::RecordingCanvas direct;
  PageRecording recording(595, 842);
  draw_pages(direct, kPages);
  draw_pages(recording, kPages);
  ASSERT_EQ(recording.page_count(), kPages);

  // The whole recording, page ends included.
  test::RecordingCanvas whole;
  recording.play(whole, 0, kPages);
  expect_same(whole.ops, direct.ops, "whole document");

  // Every range of pages begins in the state its first page began in, on a fresh canvas.
  for (const auto& [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{
           {1, 2}, {9, 10}, {10, 11}, {26, 40}, {29, 31}, {47, 60}, {59, 60}, {55, 99}}) {
    test::RecordingCanvas part;
    recording.play(part, first, last);
    const std::string where = fmt::format("pages {} to {}", first, last);
    expect_same(pages_of(part.ops, 0, kPages), pages_of(direct.ops, first, last), where);
    EXPECT_EQ(part.of("page").size(), std::min(last, kPages) - first - 1) << where;
  }
}

TEST(PageRecordingTest, MisuseIsRefusedWhenItIsRecorded) {
  PageRecording c(100, 100);
  EXPECT_THROW(c.draw_string(1, 1, "no font yet"), std::logic_error);
  EXPECT_THROW(c.draw_right_string(1, 1, "no font yet"), std::logic_error);
  EXPECT_THROW(c.set_font("Times-Roman", 10), std::invalid_argument);
  EXPECT_THROW(c.string_width("x", "Comic", 10), std::invalid_argument);
  // Widths are those the PDF canvas draws with, ill-formed text included.
  c.set_font("DejaVuSans", 10);
  EXPECT_EQ(c.string_width("ok \xff end", "DejaVuSans-Bold", 9.5),
            CairoCanvas::measure("ok \xff end", "DejaVuSans-Bold", 9.5));
}

// A part without the creation time cairo writes into it (the second it was drawn in; the assembled report
// writes its own).
std::string without_creation_date(std::string part) {
  const std::string key = "/CreationDate (";
  for (std::size_t at = part.find(key); at != std::string::npos; at = part.find(key, at)) {
    const std::size_t end = part.find(')', at);
    if (end == std::string::npos) break;
    part.erase(at, end + 1 - at);
  }
  return part;
}

// The parts drawn, each without its creation time.
std::vector<std::string> parts_drawn(const PageRecording& recording, unsigned threads) {
  std::vector<std::string> parts = recording.draw_parts(threads);
  for (auto& part : parts) part = without_creation_date(std::move(part));
  return parts;
}

TEST(PageRecordingTest, DocumentsAreTheSameOnAnyNumberOfThreads) {
  // One part, exactly one part, one page more, and parts that end in a short one.
  for (const std::size_t pages : {std::size_t{1}, kPagesPerPart, kPagesPerPart + 1, 3 * kPagesPerPart + 7}) {
    PageRecording recording(595, 842);
    draw_pages(recording, pages);
    const auto one = parts_drawn(recording, 1);
    ASSERT_EQ(one.size(), (pages + kPagesPerPart - 1) / kPagesPerPart) << pages;
    EXPECT_EQ(parts_drawn(recording, 8), one) << pages << " pages";
    EXPECT_EQ(parts_drawn(recording, 0), one) << pages << " pages";
  }
}

TEST(PageRecordingTest, PartsComeInPageOrderAndAFailureWhileTakingThemIsThrown) {
  PageRecording recording(595, 842);
  draw_pages(recording, 5 * kPagesPerPart);
  const auto all = parts_drawn(recording, 1);
  for (const unsigned threads : {1u, 3u, 8u}) {
    std::vector<std::string> taken;
    EXPECT_THROW(recording.draw_parts(threads,
                                      [&taken](std::string pdf) {
                                        taken.push_back(without_creation_date(std::move(pdf)));
                                        if (taken.size() == 2) throw std::runtime_error("disk full");
                                      }),
                 std::runtime_error)
        << threads;
    ASSERT_EQ(taken.size(), 2u) << threads;
    EXPECT_EQ(taken[0], all[0]) << threads;
    EXPECT_EQ(taken[1], all[1]) << threads;
  }
}

TEST(PageRecordingTest, LeasedFontsMeasureAsTheSharedOnesOnEveryThread) {
  const std::vector<std::string> texts{"Lookup Procedure LKP_Dim_Supplier", "r\u00e9sum\u00e9 \u2014 \u2022",
                                       "m_\u5ba2\u6237\u7ef4\u5ea6 x", ""};
  std::vector<double> shared;
  for (const auto& text : texts) shared.push_back(text_width(text, "DejaVuSans-Bold", 9.0));
  std::vector<std::vector<double>> leased(4);
  {
    std::vector<std::jthread> threads;
    for (auto& widths : leased)
      threads.emplace_back([&texts, &widths] {
        const FontLease lease;
        for (int round = 0; round < 50; ++round) {
          widths.clear();
          for (const auto& text : texts) widths.push_back(text_width(text, "DejaVuSans-Bold", 9.0));
        }
      });
  }
  for (const auto& widths : leased) EXPECT_EQ(widths, shared);
}

}  // namespace
}  // namespace vz::pdf::engine
