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
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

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
  // Where the caller's walk stands.
  enum class At {
    before_root,  // nothing read yet
    open_start,   // inside the innermost open element, its content unread
    child_start,  // on the start tag of the child last returned by next_child
    consumed,     // past a node already dealt with
    end,          // the document is read
  };

  // One event of the parse, as libxml2's SAX callbacks give them, waiting for the caller's walk. Texts and
  // attribute values are copied into `event_arena`; names are the parser's own interned strings (read as
  // long as the parser lives), or composed in `event_arena` when they are in a namespace.
  struct Event {
    enum class Type : std::uint8_t { start, end, text } type;
    XmlElement head;        // start: tag, attributes and line
    std::string_view text;  // text: one piece of character data
  };

  std::string name;
  int fd = -1;
  std::optional<std::size_t> size;  // of the document read, when known
  std::string_view bytes;           // the document, when it is read from memory
  std::size_t fed = 0;              // bytes handed to the parser so far
  bool terminated = false;          // the parser has been told the document ends
  xmlParserCtxtPtr ctxt = nullptr;
  std::optional<XmlError> error;
  int error_code = 0;
  bool error_is_generic = false;  // the error came as plain text, not as one of libxml2's records
  bool error_is_limit = false;    // the error is one of a limit this tool sets
  At at = At::before_root;
  int open_depth = -1;  // depth of the innermost open element (the root's is 0)
  int level = 0;        // elements started and not ended among the events taken so far

  // The parser's side: whether it started the root element, how many elements it has open, and the length
  // of the run of character data it is in.
  bool root_started = false;
  int parser_depth = 0;
  std::size_t text_run = 0;

  std::vector<Event> events;  // those not taken yet begin at `next_event`
  std::size_t next_event = 0;
  XmlArena event_arena;
  std::vector<char> read_buffer;  // one chunk of a file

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

  ~Impl() {
    if (ctxt) {
      if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
      ctxt->myDoc = nullptr;
      xmlFreeParserCtxt(ctxt);
    }
    if (fd >= 0) ::close(fd);
  }

  // Where the parser stands, for errors that come without a position.
  std::pair<int, int> parser_position() const {
    if (!ctxt || !ctxt->input) return {0, 0};
    return {std::max(0, ctxt->input->line), std::max(0, ctxt->input->col)};
  }

  static Impl* of(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return parser ? static_cast<Impl*>(parser->_private) : nullptr;
  }

  // Every error libxml2 raises while this reader works arrives here, whether it is raised on the
  // parser or on the library's own buffers and encoders; the first one fails the read.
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

  // The parser's errors come with its context; they go where the reader's other errors go.
  static void on_parser_error(void* context, xmlErrorPtr e) {
    if (Impl* self = of(context)) on_error(self, e);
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

  // --- The parser's callbacks. Those that come from the parse of an entity's replacement text (on a
  // context of its own) are passed over: references to entities in content are not expanded.

  // A name as the reader gives it: "{uri}local" in a namespace.
  std::string_view qualified(const xmlChar* uri, const xmlChar* local) {
    if (!uri) return view(local);
    name_buffer.clear();
    name_buffer.push_back('{');
    name_buffer.append(view(uri));
    name_buffer.push_back('}');
    name_buffer.append(view(local));
    return event_arena.copy(name_buffer);
  }

  // An attribute value as the parser leaves it: references to declared entities (and "&#38;" for an
  // ampersand) are still in the text where it holds one, and are replaced as a tree's attribute would
  // read them.
  std::string_view attribute_value(const xmlChar* begin, const xmlChar* end) {
    const auto length = static_cast<int>(end - begin);
    const std::string_view raw(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(length));
    if (raw.find('&') == std::string_view::npos) return event_arena.copy(raw);
    xmlNodePtr list = xmlStringLenGetNodeList(ctxt->myDoc, begin, length);
    xmlChar* decoded = xmlNodeListGetString(ctxt->myDoc, list, 1);
    xmlFreeNodeList(list);
    const std::string_view value = view(decoded);
    const std::string_view out =
        value.size() > XML_MAX_TEXT_LENGTH ? std::string_view() : event_arena.copy(value);
    if (value.size() > XML_MAX_TEXT_LENGTH) refuse("text too long");
    xmlFree(decoded);
    return out;
  }

  // Fails the read on a limit this tool sets that the parser does not check itself (it checks them where it
  // builds a document tree): `limit` is the text of libxml2's own message for it.
  void refuse(std::string_view limit) {
    if (error) return;
    const auto [line, column] = parser_position();
    error.emplace(name, line, column, limit_description(limit));
    error_code = XML_ERR_INTERNAL_ERROR;
    error_is_limit = true;
    xmlStopParser(ctxt);
  }

  static void on_start(void* context, const xmlChar* local, const xmlChar* /*prefix*/, const xmlChar* uri,
                       int /*namespaces*/, const xmlChar** /*namespace_list*/, int count, int defaulted,
                       const xmlChar** attrs) {
    Impl* self = of(context);
    if (!self || context != self->ctxt || self->error) return;
    self->root_started = true;
    self->text_run = 0;
    if (static_cast<unsigned>(self->parser_depth++) > xmlParserMaxDepth)
      return self->refuse("Excessive depth in document");
    Event event{Event::Type::start, {}, {}};
    event.head.tag = self->qualified(uri, local);
    const int line = self->ctxt->input ? self->ctxt->input->line : 0;
    event.head.line = line > 0 ? static_cast<std::uint32_t>(line) : 0;
    // Attributes defaulted by a DTD are not the document's own.
    const int own = count - defaulted;
    if (own > 0) {
      auto* out = static_cast<XmlAttribute*>(self->event_arena.allocate(
          static_cast<std::size_t>(own) * sizeof(XmlAttribute), alignof(XmlAttribute)));
      for (int i = 0; i < own; ++i) {
        const xmlChar** attr = attrs + 5 * i;
        out[i] = {self->qualified(attr[2], attr[0]), self->attribute_value(attr[3], attr[4])};
      }
      event.head.attributes = {out, static_cast<std::size_t>(own)};
    }
    self->events.push_back(event);
  }

  static void on_end(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Impl* self = of(context);
    if (!self || context != self->ctxt || self->error) return;
    --self->parser_depth;
    self->text_run = 0;
    self->events.push_back({Event::Type::end, {}, {}});
  }

  static void on_text(void* context, const xmlChar* text, int length) {
    Impl* self = of(context);
    if (!self || context != self->ctxt || self->error || length <= 0) return;
    self->text_run += static_cast<std::size_t>(length);
    if (self->text_run > XML_MAX_TEXT_LENGTH) return self->refuse("huge text node");
    const std::string_view piece(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    self->events.push_back({Event::Type::text, {}, self->event_arena.copy(piece)});
  }

  static void on_reference(void*, const xmlChar*) {}

  // Starts the parser on the first bytes of the document (which tell its encoding).
  void start_parser(std::string_view head) {
    static const xmlSAXHandler kHandler = [] {
      xmlSAXHandler handler;
      xmlSAXVersion(&handler, 2);  // the standard handlers keep the DTD's entity declarations
      handler.startElementNs = &Impl::on_start;
      handler.endElementNs = &Impl::on_end;
      handler.startElement = nullptr;
      handler.endElement = nullptr;
      handler.characters = &Impl::on_text;
      handler.ignorableWhitespace = &Impl::on_text;
      handler.cdataBlock = &Impl::on_text;
      handler.reference = &Impl::on_reference;
      handler.comment = nullptr;
      handler.processingInstruction = nullptr;
      handler.serror = &Impl::on_parser_error;
      handler.warning = nullptr;
      handler.error = nullptr;
      handler.fatalError = nullptr;
      return handler;
    }();
    Capture capture(*this);
    auto handler = kHandler;
    ctxt =
        xmlCreatePushParserCtxt(&handler, nullptr, head.data(), static_cast<int>(head.size()), name.c_str());
    if (!ctxt) {
      if (error) throw *error;
      throw XmlError(name, 0, 0, "cannot set up the XML parser");
    }
    ctxt->_private = this;
    xmlCtxtUseOptions(ctxt, kParseOptions);
    ctxt->linenumbers = 1;
    fed = head.size();
  }

  // Hands the parser the next chunk of the document, or tells it the document ends; false once it has
  // been told.
  bool feed() {
    if (terminated) return false;
    constexpr std::size_t kChunk = 64 * 1024;
    std::string_view chunk;
    if (fd >= 0) {
      read_buffer.resize(kChunk);
      ssize_t got;
      do got = ::pread(fd, read_buffer.data(), kChunk, static_cast<off_t>(fed));
      while (got < 0 && errno == EINTR);
      if (got < 0) throw XmlError(name, 0, 0, std::string("cannot read file: ") + std::strerror(errno));
      chunk = std::string_view(read_buffer.data(), static_cast<std::size_t>(got));
    } else {
      chunk = bytes.substr(std::min(fed, bytes.size()), kChunk);
    }
    fed += chunk.size();
    terminated = chunk.empty();
    Capture capture(*this);
    const int rc = xmlParseChunk(ctxt, chunk.data(), static_cast<int>(chunk.size()), terminated ? 1 : 0);
    if (rc != 0 && !error) {
      const auto [line, column] = parser_position();
      error.emplace(name, line, column, "the document cannot be read");
    }
    if (error) fail();
    return true;
  }

  // The next event of the parse, taken; null at the end of the document.
  const Event* take() {
    while (next_event == events.size()) {
      events.clear();
      next_event = 0;
      event_arena.reset();
      if (!feed()) return nullptr;
    }
    const Event& event = events[next_event++];
    if (event.type == Event::Type::start) ++level;
    if (event.type == Event::Type::end) --level;
    return &event;
  }

  // Whether nothing but white space follows the first `consumed` bytes of the document.
  bool read_to_the_end(long consumed) const {
    if (!size || *size == 0 || consumed < 0) return false;
    const auto at_byte = static_cast<std::size_t>(consumed);
    if (at_byte >= *size) return true;
    constexpr std::size_t kLook = 4096;
    if (*size - at_byte > kLook) return false;
    std::string rest(*size - at_byte, '\0');
    if (fd >= 0) {
      if (::pread(fd, rest.data(), rest.size(), static_cast<off_t>(at_byte)) !=
          static_cast<ssize_t>(rest.size()))
        return false;
    } else {
      rest = bytes.substr(at_byte);
    }
    return rest.find_first_not_of(" \t\r\n") == std::string::npos;
  }

  [[noreturn]] void fail() {
    at = At::end;
    // An error the parser meets once it has read the whole document, the root still open, is that the
    // document ends too early.
    const bool root_open = root_started && parser_depth > 0;
    const bool read_whole = error && ctxt && read_to_the_end(xmlByteConsumed(ctxt));
    if (read_whole && !error_is_limit && (error_code != XML_ERR_DOCUMENT_END || root_open))
      throw XmlError(name, error->line(), error->column(),
                     fmt::format("the file ends early, at byte {}, before its elements are closed: it looks "
                                 "cut off (the parser says: {})",
                                 *size, error->description()));
    if (error && error_code == XML_ERR_DOCUMENT_END) {
      // libxml2 says "Extra content" both for a document without any element and for content after
      // the root element; which one it is shows in whether a root element was read.
      throw XmlError(name, error->line(), error->column(),
                     root_started ? "content after the end of the root element" : "no element found");
    }
    if (error) throw *error;
    const auto [line, column] = parser_position();
    throw XmlError(name, line, column, "the document cannot be read");
  }

  // A copy of a start tag in `arena`, its byte-order marks noted.
  XmlElement head(const XmlElement& event, XmlArena& arena) {
    XmlElement out = copy_head(event, arena);
    for (const XmlAttribute& attr : out.attributes)
      if (holds_byte_order_mark(attr.value)) note_mark(out, attr.name);
    return out;
  }

  // Reads the content of the element whose start tag was just taken (and copied into `top`), up to its
  // end tag, into `arena`.
  void build(XmlElement& top, XmlArena& arena) {
    std::vector<XmlElement*> path{&top};
    auto open_level = [this](std::size_t at_level) {
      if (pending.size() <= at_level) {
        pending.resize(at_level + 1);
        pending_text.resize(at_level + 1);
        has_text.resize(at_level + 1);
      }
      pending[at_level].clear();
      pending_text[at_level].clear();
      has_text[at_level] = false;
    };
    open_level(0);
    while (const Event* event = take()) {
      const std::size_t at_level = path.size() - 1;
      switch (event->type) {
        case Event::Type::start:
          pending[at_level].push_back(head(event->head, arena));
          path.push_back(&pending[at_level].back());
          open_level(at_level + 1);
          break;
        case Event::Type::end: {
          XmlElement& done = *path.back();
          done.children = arena.copy(std::span<const XmlElement>(pending[at_level]));
          if (has_text[at_level]) {
            done.text = arena.copy(pending_text[at_level]);
            if (holds_byte_order_mark(*done.text)) note_mark(done, {});
          }
          path.pop_back();
          if (path.empty()) return;
          break;
        }
        case Event::Type::text:
          // Only the text before the first child element counts; comments between pieces drop out.
          if (pending[at_level].empty()) {
            has_text[at_level] = true;
            pending_text[at_level].append(event->text);
          }
          break;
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
  const std::string_view first(head, got > 0 ? static_cast<std::size_t>(got) : 0);
  refuse_utf32(first, impl->name);
  impl->start_parser(first);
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
  impl->start_parser(bytes.substr(0, 4));
  return XmlReader(std::move(impl));
}

const XmlElement& XmlReader::read_root() {
  auto& s = *impl_;
  while (const Impl::Event* event = s.take()) {
    if (event->type != Impl::Event::Type::start) continue;
    s.root = s.head(event->head, s.root_arena);
    s.at = Impl::At::open_start;
    s.open_depth = 0;
    return s.root;
  }
  s.at = Impl::At::end;
  throw XmlError(s.name, 0, 0, "no element found");
}

const XmlElement* XmlReader::next_child() {
  auto& s = *impl_;
  switch (s.at) {
    case Impl::At::before_root:
    case Impl::At::end:
      return nullptr;
    case Impl::At::child_start:
      // The child neither opened nor read is passed over whole.
      while (s.level > s.open_depth + 1 && s.take()) {
      }
      break;
    case Impl::At::consumed:
      if (s.open_depth < 0) return nullptr;
      break;
    case Impl::At::open_start:
      break;
  }
  while (const Impl::Event* event = s.take()) {
    if (event->type == Impl::Event::Type::start && s.level == s.open_depth + 2) {
      const auto depth = static_cast<std::size_t>(s.open_depth + 1);
      while (s.heads.size() <= depth) s.heads.push_back(std::make_unique<Impl::Head>());
      Impl::Head& head = *s.heads[depth];
      head.arena.reset();
      head.element = s.head(event->head, head.arena);
      s.child = &head.element;
      s.at = Impl::At::child_start;
      return s.child;
    }
    if (event->type == Impl::Event::Type::start) {
      // Below a child already passed over: cannot happen, the walk skips whole subtrees.
      continue;
    }
    if (event->type == Impl::Event::Type::end && s.level == s.open_depth) {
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
  s.at = Impl::At::open_start;
}

const XmlElement& XmlReader::read_child() {
  auto& s = *impl_;
  if (s.at != Impl::At::child_start) throw std::logic_error("XmlReader::read_child without a child");
  s.at = Impl::At::consumed;
  s.subtree_arena.reset();
  s.subtree = copy_head(*s.child, s.subtree_arena);
  s.build(s.subtree, s.subtree_arena);
  return s.subtree;
}

void XmlReader::finish() {
  auto& s = *impl_;
  if (s.at == Impl::At::end && s.terminated) return;
  while (s.take()) {
  }
  s.at = Impl::At::end;
  s.open_depth = -1;
}

const std::string& XmlReader::name() const { return impl_->name; }

std::vector<XmlByteOrderMark> XmlReader::take_byte_order_marks() { return std::exchange(impl_->marks, {}); }

XmlDocument XmlReader::read_all() {
  read_root();
  auto& s = *impl_;
  auto arena = std::make_unique<XmlArena>();
  XmlElement root = copy_head(s.root, *arena);
  s.at = Impl::At::consumed;
  s.build(root, *arena);
  finish();
  return XmlDocument(std::move(arena), root);
}

}  // namespace vz::support
