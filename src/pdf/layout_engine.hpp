// Blocks of report content and the layout engine that places them top to bottom across pages.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "pdf/engine/canvas.hpp"
#include "pdf/theme.hpp"

namespace vz::pdf {

/// Draws a block for the layout cursor y.
using DrawFn = std::function<void(Canvas& c, double y)>;

/// A unit of content: its height, its drawing function and whether it is an explicit page break.
/// A block without a drawing function is a spacer: it only takes its height.
struct Block {
  double height = 0.0;
  DrawFn fn;
  bool page_break = false;

  bool is_spacer() const { return !fn; }
};

struct LayoutItem;

/// Blocks drawn in order; kept together on one page when `keep_together` and the group fits on a page.
struct GroupBlock {
  std::vector<LayoutItem> blocks;
  bool keep_together = true;
  /// Drawn at the top of every further page a group that is not kept together continues on (a
  /// table's heading row); none for most groups.
  std::shared_ptr<const Block> continued_header{};

  /// The sum of the members' heights, computed on every call.
  double height() const;
};

/// A block or a group, as the engine and groups hold them.
struct LayoutItem : std::variant<Block, GroupBlock> {
  using std::variant<Block, GroupBlock>::variant;
  double height() const;
};

/// Places blocks from the top of the content area downward, opening pages through `on_new_page`.
class LayoutEngine {
 public:
  /// `on_new_page` ends the current page and prepares the next one, chrome included.
  LayoutEngine(std::shared_ptr<const Theme> theme, std::function<void(Canvas&)> on_new_page);

  /// Appends blocks and groups in argument order.
  template <typename... Items>
  void add(Items&&... items) {
    (blocks_.emplace_back(std::forward<Items>(items)), ...);
  }

  /// Places every block on `c`, starting at the theme's content top of the current page.
  void render(Canvas& c) const;

  /// Draws a rule across the content column at y; moves nothing.
  void draw_divider(Canvas& c, double y) const;

  const std::vector<LayoutItem>& blocks() const { return blocks_; }

 private:
  double place(Canvas& c, const LayoutItem& item, double y, double page_h) const;
  double place_group(Canvas& c, const GroupBlock& group, double y, double page_h) const;
  double render_inline(Canvas& c, const GroupBlock& group, double y) const;
  double new_page(Canvas& c) const;

  std::shared_ptr<const Theme> theme_;
  std::function<void(Canvas&)> on_new_page_;
  std::vector<LayoutItem> blocks_;
};

}  // namespace vz::pdf
