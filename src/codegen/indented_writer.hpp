// The line builder of the code generators: lines indented by four blanks per level.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::codegen {

class IndentedWriter {
 public:
  /// One entry: four blanks per level, then `text` unchanged (a text holding line ends stays one entry).
  void line(std::string_view text);
  /// One empty entry, without indentation at any level.
  void blank() { lines_.emplace_back(); }
  /// The line "# " + `text`, indented at the current level.
  void comment(std::string_view text);
  void indent() { ++indent_level_; }
  /// One level less, never below 0.
  void dedent() {
    if (indent_level_ > 0) --indent_level_;
  }
  /// Writes `header`, then `body` one level deeper; when `body` throws, the level stays raised.
  template <class Body>
  void block(std::string_view header, Body&& body) {
    line(header);
    indent();
    std::forward<Body>(body)();
    dedent();
  }
  /// The entries joined by line ends, with one line end after the last.
  std::string render() const;

  const std::vector<std::string>& lines() const { return lines_; }
  int indent_level() const { return indent_level_; }

 private:
  std::vector<std::string> lines_;
  int indent_level_ = 0;
};

}  // namespace vz::codegen
