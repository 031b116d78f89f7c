#include "pdf/layout_engine.hpp"

#include <cmath>
#include <limits>

namespace vz::pdf {

double GroupBlock::height() const {
  double total = 0.0;
  for (const auto& member : blocks) total += member.height();
  return total;
}

double LayoutItem::height() const {
  if (const auto* group = std::get_if<GroupBlock>(this)) return group->height();
  return std::get<Block>(*this).height;
}

LayoutEngine::LayoutEngine(std::shared_ptr<const Theme> theme, std::function<void(Canvas&)> on_new_page)
    : theme_(std::move(theme)), on_new_page_(std::move(on_new_page)) {}

void LayoutEngine::render(Canvas& c) const {
  double y = theme_->content_top;
  const double page_h = theme_->content_top - theme_->content_bottom;
  for (const auto& item : blocks_) y = place(c, item, y, page_h);
}

// Every page after the first starts one section gap below the content top.
double LayoutEngine::new_page(Canvas& c) const {
  on_new_page_(c);
  return theme_->content_top - theme_->section_gap;
}

double LayoutEngine::place(Canvas& c, const LayoutItem& item, double y, double page_h) const {
  if (const auto* group = std::get_if<GroupBlock>(&item)) return place_group(c, *group, y, page_h);
  const Block& block = std::get<Block>(item);
  if (block.page_break) return new_page(c);
  if (y - block.height < theme_->content_bottom) {
    // A spacer that does not fit is dropped rather than pushing the next page's content down; it only
    // fills the page, so the next block starts a new one and a document that ends here gets no empty
    // last page.
    if (block.is_spacer())
      return std::nextafter(theme_->content_bottom, -std::numeric_limits<double>::infinity());
    y = new_page(c);
  }
  if (block.fn) block.fn(c, y);
  return y - block.height;
}

double LayoutEngine::place_group(Canvas& c, const GroupBlock& group, double y, double page_h) const {
  const double height = group.height();
  if (group.keep_together && height <= page_h) {
    if (y - height < theme_->content_bottom) y = new_page(c);
    return render_inline(c, group, y);
  }
  for (std::size_t i = 0; i < group.blocks.size(); ++i) {
    const LayoutItem& member = group.blocks[i];
    if (group.continued_header && i == 0) {
      // The header never stands alone at the foot of a page: it goes with the first member after it.
      const double with_next = member.height() + (group.blocks.size() > 1 ? group.blocks[1].height() : 0.0);
      if (y - with_next < theme_->content_bottom && with_next <= page_h) y = new_page(c);
      y = place(c, member, y, page_h);
      continue;
    }
    const Block* block = std::get_if<Block>(&member);
    const bool moves_on = block != nullptr && !block->page_break && !block->is_spacer() &&
                          y - block->height < theme_->content_bottom;
    if (moves_on && group.continued_header) {
      // The group continues on a new page under a repeat of its header.
      y = new_page(c);
      if (group.continued_header->fn) group.continued_header->fn(c, y);
      y -= group.continued_header->height;
    }
    y = place(c, member, y, page_h);
  }
  return y;
}

double LayoutEngine::render_inline(Canvas& c, const GroupBlock& group, double y) const {
  for (const auto& member : group.blocks) {
    if (const auto* nested = std::get_if<GroupBlock>(&member)) {
      y = render_inline(c, *nested, y);
    } else {
      const Block& block = std::get<Block>(member);
      if (block.fn) block.fn(c, y);
      y -= block.height;
    }
  }
  return y;
}

void LayoutEngine::draw_divider(Canvas& c, double y) const {
  c.set_stroke_color(theme_->border);
  c.set_line_width(0.3);
  c.line(theme_->content_x, y, theme_->content_x + theme_->content_w, y);
}

}  // namespace vz::pdf
