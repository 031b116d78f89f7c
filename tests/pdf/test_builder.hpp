// A report type for the tests whose content is whatever the test adds.
#pragma once

#include <functional>

#include "pdf/document_builder.hpp"

namespace vz::pdf::test {

class TestBuilder : public DocumentBuilder {
 public:
  using DocumentBuilder::DocumentBuilder;
  explicit TestBuilder(bool printable = false)
      : DocumentBuilder(load_theme(printable), "Test report", "audit", "", printable) {}
  explicit TestBuilder(Theme theme) : DocumentBuilder(std::move(theme), "Test report", "audit") {}

  std::function<void(TestBuilder&, LayoutEngine&)> content;
  int pages() const { return page_num_; }
  /// Draws the chrome of the next page on `c`.
  double chrome(Canvas& c) { return start_page(c); }

 protected:
  void collect(LayoutEngine& engine) override {
    if (content) content(*this, engine);
  }
};

}  // namespace vz::pdf::test
