/*
 * Collects indented lines and joins them into one text.
 */
#include "codegen/indented_writer.hpp"

namespace vz::codegen {

void IndentedWriter::line(std::string_view text) {
  std::string entry(static_cast<std::size_t>(indent_level_) * 4, ' ');
  entry += text;
  lines_.push_back(std::move(entry));
}

void IndentedWriter::comment(std::string_view text) {
  std::string entry = "# ";
  entry += text;
  line(entry);
}

std::string IndentedWriter::render() const {
  // One more than needed when there are entries: "a" and "bc" reserve 6 for 5 characters. Without
  // entries the text is a single line end.
  std::size_t size = 1;
  for (const auto& entry : lines_) size += entry.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += '\n';
    out += lines_[i];
  }
  out += '\n';
  return out;
}

}  // namespace vz::codegen
