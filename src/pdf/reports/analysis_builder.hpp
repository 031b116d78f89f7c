// The builder of the analysis report (internal to the report's files): its page frame, cover page,
// sections and assembly.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/document_builder.hpp"
#include "pdf/report_signing.hpp"
#include "pdf/reports/analysis_results.hpp"

namespace vz::pdf::reports::detail {

/// One card of a cover row: label, value and the value's colour (the text colour when none).
struct CoverCard {
  std::string label;
  std::string value;
  std::optional<RGB> color{};
};

/// Section names shared by the cover's links and the sections' target blocks.
inline constexpr std::string_view kTranslationSummary = "translation_summary";
inline constexpr std::string_view kDegradationAddendum = "degradation_addendum";

class AnalysisBuilder final : public DocumentBuilder {
 public:
  AnalysisBuilder(Theme theme, const std::vector<ExportAnalysis>& export_results, bool printable,
                  std::string target);

  /// Renders, assembles (cover as drawn, other pages over the template, cover links, metadata), signs
  /// when configured and writes `output_path`.
  void write(const std::filesystem::path& output_path);

  /// The page (from 1) on which the section `name` begins, once rendered.
  std::optional<int> section_page(std::string_view name) const;

 protected:
  void render() override;
  void on_new_page(Canvas& c) override;
  void draw_page_number(Canvas& c, int page_num) override;
  void collect(LayoutEngine& engine) override;

 private:
  void draw_footer(Canvas& c, int page_num);
  void draw_cover_page(Canvas& c);
  void draw_stat_card_row(Canvas& c, double y, const std::vector<CoverCard>& items);
  Block bookmark_block(std::string name);
  Block section_heading_with_target(std::string text, std::string target) const;
  void add_degradation_addendum(LayoutEngine& engine);
  void add_soft_degradation(LayoutEngine& engine, const SoftDegradation& deg);
  void add_hard_degradation(LayoutEngine& engine, const HardDegradation& deg);

  const std::vector<ExportAnalysis>& export_results_;
  std::string target_;
  /// The signing the written file gets; the footer's machine-verified notice shows only with it.
  std::optional<SigningConfig> signing_;
  std::vector<std::pair<std::string, int>> bookmark_pages_;
  std::vector<std::pair<std::string, std::array<double, 4>>> cover_link_rects_;
};

}  // namespace vz::pdf::reports::detail
