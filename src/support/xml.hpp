// XML reading on libxml2's push parser (its SAX callbacks, no document tree): a compact element tree (tag,
// attributes in document order, element children, leading text) held in an arena, built for a whole
// document or for one subtree at a time. No DTD is loaded or validated, no entity is fetched, no network is
// used; comments and processing instructions never appear.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vz::support {

/// A document that cannot be read or is not well-formed: the file, the position and what is wrong.
class XmlError : public std::runtime_error {
 public:
  XmlError(std::string file, int line, int column, std::string description);
  /// The document's name (its path, or the name given to in-memory bytes).
  const std::string& file() const { return file_; }
  /// Line and column of the fault, counting from 1; 0 when the fault has no position.
  int line() const { return line_; }
  int column() const { return column_; }
  /// What is wrong, without the position.
  const std::string& description() const { return description_; }

 private:
  std::string file_;
  int line_;
  int column_;
  std::string description_;
};

/// One attribute as written, its value decoded (character references and predefined entities).
/// A name in a namespace reads "{uri}local". Views into the tree that holds the element.
struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

/// One element: its tag, attributes in document order, element children in document order, and its
/// leading text. A view into the tree (document or subtree) that holds it; copying it is cheap.
struct XmlElement {
  /// The tag; a tag in a namespace reads "{uri}local".
  std::string_view tag;
  std::span<const XmlAttribute> attributes;
  std::span<const XmlElement> children;
  /// The character data before the first child element (or before the end tag); none when there is
  /// none. Pieces split by comments or processing instructions are joined.
  std::optional<std::string_view> text;
  /// Line of the start tag, counting from 1.
  std::uint32_t line = 0;

  /// The value of the attribute named exactly `name`, or none when absent.
  std::optional<std::string_view> find_attribute(std::string_view name) const;
  /// The value of the attribute named exactly `name`, or `fallback` when absent.
  std::string_view get(std::string_view name, std::string_view fallback = {}) const;
};

class XmlArena;

/// A value that holds a byte-order mark: the character U+FEFF, or the three bytes of a UTF-8 mark
/// read in a single-byte encoding ("\u00EF\u00BB\u00BF"). Saved or converted files carry them.
struct XmlByteOrderMark {
  std::string tag;        // the element
  std::uint32_t line;     // the element's start tag
  std::string attribute;  // the attribute that holds it; empty for the element's text
  std::string name;       // the element's NAME attribute, when it has one
};

/// A whole document's element tree, owning the memory its elements view.
class XmlDocument {
 public:
  XmlDocument(std::unique_ptr<XmlArena> arena, XmlElement root);
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  ~XmlDocument();

  const XmlElement& root() const { return root_; }

 private:
  std::unique_ptr<XmlArena> arena_;
  XmlElement root_;
};

/// Streams a document: the root's start tag first, then its content child by child, building a full
/// element tree only for the children the caller reads, so memory stays bounded by one subtree.
class XmlReader {
 public:
  /// Opens the file at `path`; the encoding comes from the document's declaration.
  static XmlReader from_file(const std::filesystem::path& path);
  /// Reads `bytes` (kept by the caller while reading); `name` stands for the file in errors.
  static XmlReader from_memory(std::string_view bytes, std::string name);

  XmlReader(XmlReader&&) noexcept;
  XmlReader& operator=(XmlReader&&) noexcept;
  ~XmlReader();

  /// Reads up to the root element; returns its tag, attributes and line, valid while the reader
  /// lives. Its content is read with `next_child`. Throws XmlError for a document without a root.
  const XmlElement& read_root();

  /// The next child element of the innermost open element (tag, attributes and line only), or null at
  /// that element's end, which closes it. A child neither opened nor read is skipped whole. The element
  /// stays valid while it is open, else until the next call to `next_child`.
  const XmlElement* next_child();

  /// Opens the child last returned by `next_child`: `next_child` then walks its children.
  void open_child();

  /// Reads the whole of the child last returned by `next_child`: tag, attributes, children and leading
  /// text, valid until the next call to `read_child`.
  const XmlElement& read_child();

  /// Reads to the end of the document, so that a fault after the root is reported too.
  void finish();

  /// Reads the whole document into one tree.
  XmlDocument read_all();

  /// The document's name (its path, or the name given to in-memory bytes).
  const std::string& name() const;

  /// The values holding a byte-order mark among those read since the last call, in reading order.
  std::vector<XmlByteOrderMark> take_byte_order_marks();

 private:
  struct Impl;
  explicit XmlReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vz::support
