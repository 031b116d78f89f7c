#include "support/xml.hpp"

#include "support/file_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

namespace vz::support {

static_assert(std::is_trivially_copyable_v<XmlElement> && std::is_trivially_destructible_v<XmlElement>);
static_assert(std::is_trivially_copyable_v<XmlAttribute> && std::is_trivially_destructible_v<XmlAttribute>);

/// Bump allocation for element trees: everything is released at once, and the chunks are kept for
/// the next tree, so reading folder after folder reuses the same memory.
class XmlArena {
 public:
  void* allocate(std::size_t size, std::size_t align) {
    while (current_ < chunks_.size()) {
      Chunk& chunk = chunks_[current_];
      const std::size_t offset = (used_ + align - 1) / align * align;
      if (offset + size <= chunk.size) {
        used_ = offset + size;
        return chunk.data.get() + offset;
      }
      ++current_;
      used_ = 0;
    }
    const std::size_t last = chunks_.empty() ? 0 : chunks_.back().size;
    const std::size_t size_of_chunk = std::max({kFirstChunk, std::min(last * 2, kLargestChunk), size});
    chunks_.push_back({std::unique_ptr<char[]>(new char[size_of_chunk]), size_of_chunk});
    used_ = size;
    return chunks_.back().data.get();
  }

  std::string_view copy(std::string_view text) {
    if (text.empty()) return std::string_view();
    char* out = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

  template <class T>
  std::span<const T> copy(std::span<const T> items) {
    if (items.empty()) return {};
    T* out = static_cast<T*>(allocate(items.size_bytes(), alignof(T)));
    std::uninitialized_copy(items.begin(), items.end(), out);
    return {out, items.size()};
  }

  /// Forgets every tree allocated so far; the memory is kept.
  void reset() {
    current_ = 0;
    used_ = 0;
  }

 private:
  static constexpr std::size_t kFirstChunk = 64 * 1024;
  static constexpr std::size_t kLargestChunk = 4 * 1024 * 1024;

  struct Chunk {
    std::unique_ptr<char[]> data;
    std::size_t size;
  };
  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;
  std::size_t used_ = 0;
};

namespace {

// Never DTD loading or validation, never entity substitution (which would fetch external entities),
// never the network. Big line numbers keep element lines right past line 65535.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES;

void init_libxml() {
  static const bool initialised = [] {
    xmlInitParser();
    return true;
  }();
  (void)initialised;
}

std::string_view view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// libxml2's messages end with a line feed.
std::string trim_message(const char* message) {
  std::string out = message ? message : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// libxml2's limit errors name its own options: the user is told which limit the file passed instead,
// found by a part of libxml2's message.
const std::string& limit_description(std::string_view message) {
  static const std::vector<std::pair<std::string_view, std::string>> kTable = [] {
    const std::string text_limit = fmt::format(
        "a text or attribute value is longer than {} bytes, the most this tool reads", XML_MAX_TEXT_LENGTH);
    return std::vector<std::pair<std::string_view, std::string>>{
        {"Excessive depth in document",
         fmt::format("elements nest deeper than {} levels, the most this tool reads", xmlParserMaxDepth)},
        {"Huge input lookup",
         fmt::format("a single tag, comment or declaration is longer than {} bytes, the most this tool reads",
                     XML_MAX_LOOKUP_LIMIT)},
        {"Name too long",
         fmt::format("a name is longer than {} characters, the most this tool reads", XML_MAX_NAME_LENGTH)},
        {"huge text node", text_limit},
        {"text too long", text_limit},
        {"AttValue length too long", text_limit},
        {"entity value too long", text_limit},
        {"Detected an entity reference loop",
         "entity references loop or expand to more text than this tool expands"},
    };
  }();
  static const std::string kNone;
  for (const auto& [needle, description] : kTable)
    if (message.find(needle) != std::string_view::npos) return description;
  return kNone;
}

// libxml2 reads no UTF-32: a document in it is named for what it is instead of failing on its first
// byte. `head` is its first bytes.
void refuse_utf32(std::string_view head, const std::string& name) {
  static constexpr std::string_view kStarts[] = {
      std::string_view("\x00\x00\xFE\xFF", 4), std::string_view("\xFF\xFE\x00\x00", 4),
      std::string_view("\x00\x00\x00<", 4), std::string_view("<\x00\x00\x00", 4)};
  for (const auto start : kStarts)
    if (head.starts_with(start))
      throw XmlError(name, 0, 0,
                     "the file is encoded in UTF-32, which this tool does not read; save it as UTF-8");
}

// What the user reads for one of libxml2's errors.
std::string describe(const xmlError& e) {
  const std::string message = trim_message(e.message);
  if (e.code == XML_ERR_DOCUMENT_EMPTY) return "not an XML document: it does not begin with an element";
  if (e.domain == XML_FROM_I18N || e.domain == XML_FROM_IO)
    if (message.find("conversion failed") != std::string::npos)
      return "bytes that are not valid in the document's declared encoding (" + message + ")";
  if (const std::string& limit = limit_description(message); !limit.empty()) return limit;
  return message.empty() ? "the document cannot be read" : message;
}

// Whether `value` holds a byte-order mark, as itself or as its UTF-8 bytes read one by one.
bool holds_byte_order_mark(std::string_view value) {
  return value.find("\xEF\xBB\xBF") != std::string_view::npos ||
         value.find("\xC3\xAF\xC2\xBB\xC2\xBF") != std::string_view::npos;
}

bool is_text_node(int type) {
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
         type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

// A copy of `head`'s tag and attributes in `arena`.
XmlElement copy_head(const XmlElement& head, XmlArena& arena) {
  XmlElement out;
  out.tag = arena.copy(head.tag);
  out.line = head.line;
  if (!head.attributes.empty()) {
    auto attrs = static_cast<XmlAttribute*>(
        arena.allocate(head.attributes.size() * sizeof(XmlAttribute), alignof(XmlAttribute)));
    for (std::size_t i = 0; i < head.attributes.size(); ++i)
      attrs[i] = {arena.copy(head.attributes[i].name), arena.copy(head.attributes[i].value)};
    out.attributes = {attrs, head.attributes.size()};
  }
  return out;
}

}  // namespace

XmlError::XmlError(std::string file, int line, int column, std::string description)
    : std::runtime_error(line > 0 ? fmt::format("{}:{}:{}: {}", file, line, column, description)
                                  : fmt::format("{}: {}", file, description)),
      file_(std::move(file)),
      line_(line),
      column_(column),
      description_(std::move(description)) {}

std::optional<std::string_view> XmlElement::find_attribute(std::string_view name) const {
  for (const auto& attr : attributes)
    if (attr.name == name) return attr.value;
  return std::nullopt;
}

std::string_view XmlElement::get(std::string_view name, std::string_view fallback) const {
  return find_attribute(name).value_or(fallback);
}

XmlDocument::XmlDocument(std::unique_ptr<XmlArena> arena, XmlElement root)
    : arena_(std::move(arena)), root_(root) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

struct XmlReader::Impl {
  // Where the reader stands relative to the caller's walk.
  enum class At {
    before_root,  // nothing read yet
    open_start,   // on the start tag of the innermost open element, its content unread
    child_start,  // on the start tag of the child last returned by next_child
    consumed,     // on a node already dealt with
    end,          // the document is read
  };

  std::string name;
  int fd = -1;
  std::optional<std::size_t> size;  // of the document read, when known
  std::string_view bytes;           // the document, when it is read from memory
  xmlTextReaderPtr reader = nullptr;
  std::optional<XmlError> error;
  int error_code = 0;
  bool error_is_generic = false;  // the error came as plain text, not as one of libxml2's records
  bool error_is_limit = false;    // the error is one of a limit this tool sets
  At at = At::before_root;
  int open_depth = -1;  // depth of the innermost open element
  bool open_empty = false;
  bool child_empty = false;

  // The start tag that next_child last returned at one depth, and the memory it lives in.
  struct Head {
    XmlArena arena;
    XmlElement element;
  };

  XmlArena root_arena;  // the root's start tag
  XmlElement root;
  std::vector<std::unique_ptr<Head>> heads;  // by depth
  XmlElement* child = nullptr;               // the child last returned by next_child
  XmlArena subtree_arena;                    // the tree from read_child
  XmlElement subtree;

  // Scratch space of tree building, kept between calls: the children gathered at each level of the
  // path, the text before the first of them, and the attributes of one start tag.
  std::vector<std::vector<XmlElement>> pending;
  std::vector<std::string> pending_text;
  std::vector<char> has_text;
  std::vector<XmlAttribute> attributes;
  std::string name_buffer;
  std::vector<XmlByteOrderMark> marks;

  void note_mark(const XmlElement& element, std::string_view attribute) {
    marks.push_back(
        {std::string(element.tag), element.line, std::string(attribute), std::string(element.get("NAME"))});
  }

  xmlDocPtr kept_document = nullptr;  // taken from the reader to look at after a failure

  ~Impl() {
    if (reader) xmlFreeTextReader(reader);
    if (kept_document) xmlFreeDoc(kept_document);
    if (fd >= 0) ::close(fd);
  }

  // Where the parser stands, for errors that come without a position.
  std::pair<int, int> parser_position() const {
    if (!reader) return {0, 0};
    return {std::max(0, xmlTextReaderGetParserLineNumber(reader)),
            std::max(0, xmlTextReaderGetParserColumnNumber(reader))};
  }

  // Every error libxml2 raises while this reader works arrives here, whether it is raised on the
  // reader's parser or on the library's own buffers and encoders; the first one fails the read.
  static void on_error(void* arg, xmlErrorPtr e) {
    auto* self = static_cast<Impl*>(arg);
    if (!e || e->level < XML_ERR_ERROR || (self->error && !self->error_is_generic)) return;
    auto [line, column] = std::pair{e->line, e->int2};
    if (line <= 0) std::tie(line, column) = self->parser_position();
    self->error.emplace(self->name, line, column, describe(*e));
    self->error_code = e->code;
    self->error_is_generic = false;
    self->error_is_limit = !limit_description(trim_message(e->message)).empty();
  }

  // A few of libxml2's messages come only as text; they fail the read unless a proper error follows.
  static void on_generic_error(void* arg, const char* format, ...) {
    auto* self = static_cast<Impl*>(arg);
    if (self->error) return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    const std::string message = trim_message(buffer);
    if (message.empty()) return;
    const auto [line, column] = self->parser_position();
    self->error.emplace(self->name, line, column, message);
    self->error_code = 0;
    self->error_is_generic = true;
  }

  void attach(xmlTextReaderPtr r) {
    if (!r) {
      if (error) throw *error;
      throw XmlError(name, 0, 0, "cannot set up the XML reader");
    }
    reader = r;
    xmlTextReaderSetStructuredErrorHandler(reader, &Impl::on_error, this);
  }

  // Sends libxml2's errors on this thread to this reader while a call into the library runs, and
  // restores the previous handlers afterwards, so that nothing reaches the terminal.
  class Capture {
   public:
    explicit Capture(Impl& impl)
        : structured_(xmlStructuredError),
          structured_context_(xmlStructuredErrorContext),
          generic_(xmlGenericError),
          generic_context_(xmlGenericErrorContext) {
      xmlSetStructuredErrorFunc(&impl, &Impl::on_error);
      xmlSetGenericErrorFunc(&impl, &Impl::on_generic_error);
    }
    ~Capture() {
      xmlSetStructuredErrorFunc(structured_context_, structured_);
      xmlSetGenericErrorFunc(generic_context_, generic_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

   private:
    xmlStructuredErrorFunc structured_;
    void* structured_context_;
    xmlGenericErrorFunc generic_;
    void* generic_context_;
  };

  // Whether nothing but white space follows the first `consumed` bytes of the document.
  bool read_to_the_end(long consumed) const {
    if (!size || *size == 0 || consumed < 0) return false;
    const auto at = static_cast<std::size_t>(consumed);
    if (at >= *size) return true;
    constexpr std::size_t kLook = 4096;
    if (*size - at > kLook) return false;
    std::string rest(*size - at, '\0');
    if (fd >= 0) {
      if (::pread(fd, rest.data(), rest.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(rest.size()))
        return false;
    } else {
      rest = bytes.substr(at);
    }
    return rest.find_first_not_of(" \t\r\n") == std::string::npos;
  }

  [[noreturn]] void fail() {
    // An error the parser meets once it has read the whole document, the root still open, is that the
    // document ends too early.
    const bool root_open = at == At::open_start || at == At::child_start || at == At::consumed;
    const bool read_whole = error && reader && read_to_the_end(xmlTextReaderByteConsumed(reader));
    if (read_whole && !error_is_limit && (error_code != XML_ERR_DOCUMENT_END || root_open))
      throw XmlError(name, error->line(), error->column(),
                     fmt::format("the file ends early, at byte {}, before its elements are closed: it looks "
                                 "cut off (the parser says: {})",
                                 *size, error->description()));
    if (error && error_code == XML_ERR_DOCUMENT_END) {
      // libxml2 says "Extra content" both for a document without any element and for content after
      // the root element; which one it is shows in whether a root element was read.
      const bool has_root = at != At::before_root || document_has_root();
      throw XmlError(name, error->line(), error->column(),
                     has_root ? "content after the end of the root element" : "no element found");
    }
    if (error) throw *error;
    const auto [line, column] = parser_position();
    throw XmlError(name, line, column, "the document cannot be read");
  }

  // Whether the parser had started a root element; only asked after a failure, since keeping the
  // document makes the reader hold on to it.
  bool document_has_root() {
    if (!kept_document) kept_document = xmlTextReaderCurrentDoc(reader);
    return kept_document && xmlDocGetRootElement(kept_document) != nullptr;
  }

  // Moves to the next node; false at the end of the document.
  bool read() {
    const int rc = xmlTextReaderRead(reader);
    if (rc < 0 || error) fail();
    return rc == 1;
  }

  // Moves past the current node and its subtree; false at the end of the document.
  bool skip_subtree() {
    const int rc = xmlTextReaderNext(reader);
    if (rc < 0 || error) fail();
    return rc == 1;
  }

  int type() const { return xmlTextReaderNodeType(reader); }
  int depth() const { return xmlTextReaderDepth(reader); }
  bool empty_element() const { return xmlTextReaderIsEmptyElement(reader) == 1; }

  // The name of the node or attribute the reader stands on; "{uri}local" in a namespace.
  std::string_view node_name(XmlArena& arena) {
    const xmlChar* uri = xmlTextReaderConstNamespaceUri(reader);
    if (!uri) return arena.copy(view(xmlTextReaderConstName(reader)));
    name_buffer.clear();
    name_buffer.push_back('{');
    name_buffer.append(view(uri));
    name_buffer.push_back('}');
    name_buffer.append(view(xmlTextReaderConstLocalName(reader)));
    return arena.copy(name_buffer);
  }

  // The element the reader stands on, in `arena`: tag, attributes (namespace declarations left out)
  // and line.
  XmlElement head(XmlArena& arena) {
    XmlElement out;
    out.tag = node_name(arena);
    const long line = xmlGetLineNo(xmlTextReaderCurrentNode(reader));
    out.line = line > 0 ? static_cast<std::uint32_t>(line) : 0;
    if (xmlTextReaderHasAttributes(reader) == 1) {
      attributes.clear();
      while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
        if (xmlTextReaderIsNamespaceDecl(reader) == 1) continue;
        const std::string_view attr_name = node_name(arena);
        attributes.push_back({attr_name, arena.copy(view(xmlTextReaderConstValue(reader)))});
      }
      xmlTextReaderMoveToElement(reader);
      out.attributes = arena.copy(std::span<const XmlAttribute>(attributes));
      for (const XmlAttribute& attr : out.attributes)
        if (holds_byte_order_mark(attr.value)) note_mark(out, attr.name);
    }
    if (error) fail();
    return out;
  }

  // Reads the content of the element whose start tag was just read (and copied into `top`), up to its
  // end tag, into `arena`.
  void build(XmlElement& top, XmlArena& arena) {
    std::vector<XmlElement*> path{&top};
    auto open_level = [this](std::size_t level) {
      if (pending.size() <= level) {
        pending.resize(level + 1);
        pending_text.resize(level + 1);
        has_text.resize(level + 1);
      }
      pending[level].clear();
      pending_text[level].clear();
      has_text[level] = false;
    };
    open_level(0);
    while (read()) {
      const std::size_t level = path.size() - 1;
      const int node_type = type();
      if (node_type == XML_READER_TYPE_ELEMENT) {
        const bool empty = empty_element();
        pending[level].push_back(head(arena));
        if (!empty) {
          path.push_back(&pending[level].back());
          open_level(level + 1);
        }
      } else if (node_type == XML_READER_TYPE_END_ELEMENT) {
        XmlElement& done = *path.back();
        done.children = arena.copy(std::span<const XmlElement>(pending[level]));
        if (has_text[level]) {
          done.text = arena.copy(pending_text[level]);
          if (holds_byte_order_mark(*done.text)) note_mark(done, {});
        }
        path.pop_back();
        if (path.empty()) return;
      } else if (is_text_node(node_type) && pending[level].empty()) {
        // Only the text before the first child element counts; comments between pieces drop out.
        has_text[level] = true;
        pending_text[level].append(view(xmlTextReaderConstValue(reader)));
      }
    }
    at = At::end;
  }
};

XmlReader::XmlReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XmlReader::XmlReader(XmlReader&&) noexcept = default;
XmlReader& XmlReader::operator=(XmlReader&&) noexcept = default;
XmlReader::~XmlReader() = default;

XmlReader XmlReader::from_file(const std::filesystem::path& path) {
  init_libxml();
  auto impl = std::make_unique<Impl>();
  impl->name = path.string();
  try {
    impl->fd = open_regular_file(path);
  } catch (const std::filesystem::filesystem_error& e) {
    throw XmlError(impl->name, 0, 0, file_error_reason(e));
  }
  struct stat st {};
  if (::fstat(impl->fd, &st) == 0) impl->size = static_cast<std::size_t>(st.st_size);
  char head[4] = {};
  const ssize_t got = ::pread(impl->fd, head, sizeof head, 0);
  refuse_utf32(std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0), impl->name);
  Impl::Capture capture(*impl);
  impl->attach(xmlReaderForFd(impl->fd, impl->name.c_str(), nullptr, kParseOptions));
  return XmlReader(std::move(impl));
}

XmlReader XmlReader::from_memory(std::string_view bytes, std::string name) {
  init_libxml();
  auto impl = std::make_unique<Impl>();
  impl->name = std::move(name);
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw XmlError(impl->name, 0, 0, "the document is too large to be read from memory");
  impl->size = bytes.size();
  impl->bytes = bytes;
  refuse_utf32(bytes.substr(0, 4), impl->name);
  Impl::Capture capture(*impl);
  impl->attach(xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), impl->name.c_str(), nullptr,
                                  kParseOptions));
  return XmlReader(std::move(impl));
}

const XmlElement& XmlReader::read_root() {
  auto& s = *impl_;
  Impl::Capture capture(s);
  while (true) {
    const int rc = xmlTextReaderRead(s.reader);
    if (rc < 0 || s.error) s.fail();
    if (rc == 0) break;
    if (s.type() != XML_READER_TYPE_ELEMENT) continue;
    s.root = s.head(s.root_arena);
    s.at = Impl::At::open_start;
    s.open_depth = s.depth();
    s.open_empty = s.empty_element();
    return s.root;
  }
  s.at = Impl::At::end;
  throw XmlError(s.name, 0, 0, "no element found");
}

const XmlElement* XmlReader::next_child() {
  auto& s = *impl_;
  Impl::Capture capture(s);
  bool more = true;
  switch (s.at) {
    case Impl::At::before_root:
    case Impl::At::end:
      return nullptr;
    case Impl::At::open_start:
      if (s.open_empty) {
        --s.open_depth;
        s.at = Impl::At::consumed;
        return nullptr;
      }
      more = s.read();
      break;
    case Impl::At::child_start:
      more = s.child_empty ? s.read() : s.skip_subtree();
      break;
    case Impl::At::consumed:
      if (s.open_depth < 0) return nullptr;
      more = s.read();
      break;
  }
  for (; more; more = s.read()) {
    const int type = s.type();
    const int depth = s.depth();
    if (type == XML_READER_TYPE_ELEMENT && depth == s.open_depth + 1) {
      const auto level = static_cast<std::size_t>(depth);
      while (s.heads.size() <= level) s.heads.push_back(std::make_unique<Impl::Head>());
      Impl::Head& head = *s.heads[level];
      head.arena.reset();
      head.element = s.head(head.arena);
      s.child = &head.element;
      s.child_empty = s.empty_element();
      s.at = Impl::At::child_start;
      return s.child;
    }
    if (type == XML_READER_TYPE_END_ELEMENT && depth == s.open_depth) {
      --s.open_depth;
      s.at = Impl::At::consumed;
      return nullptr;
    }
  }
  s.at = Impl::At::end;
  s.open_depth = -1;
  return nullptr;
}

void XmlReader::open_child() {
  auto& s = *impl_;
  if (s.at != Impl::At::child_start) throw std::logic_error("XmlReader::open_child without a child");
  ++s.open_depth;
  s.open_empty = s.child_empty;
  s.at = Impl::At::open_start;
}

const XmlElement& XmlReader::read_child() {
  auto& s = *impl_;
  if (s.at != Impl::At::child_start) throw std::logic_error("XmlReader::read_child without a child");
  Impl::Capture capture(s);
  s.at = Impl::At::consumed;
  s.subtree_arena.reset();
  s.subtree = copy_head(*s.child, s.subtree_arena);
  if (!s.child_empty) s.build(s.subtree, s.subtree_arena);
  return s.subtree;
}

void XmlReader::finish() {
  auto& s = *impl_;
  if (s.at == Impl::At::end) return;
  Impl::Capture capture(s);
  while (s.read()) {
  }
  s.at = Impl::At::end;
  s.open_depth = -1;
}

const std::string& XmlReader::name() const { return impl_->name; }

std::vector<XmlByteOrderMark> XmlReader::take_byte_order_marks() { return std::exchange(impl_->marks, {}); }

XmlDocument XmlReader::read_all() {
  read_root();
  auto& s = *impl_;
  Impl::Capture capture(s);
  auto arena = std::make_unique<XmlArena>();
  XmlElement root = copy_head(s.root, *arena);
  s.at = Impl::At::consumed;
  if (!s.open_empty) s.build(root, *arena);
  finish();
  return XmlDocument(std::move(arena), root);
}

}  // namespace vz::support
