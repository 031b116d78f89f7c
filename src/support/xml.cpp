#include "support/xml.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/core.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

namespace vz::support {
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

std::string text_of(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// libxml2's messages end with a line feed.
std::string trim_message(const char* message) {
  std::string out = message ? message : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool is_text_node(int type) {
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
         type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

}  // namespace

XmlError::XmlError(std::string file, int line, int column, std::string description)
    : std::runtime_error(line > 0 ? fmt::format("{}:{}:{}: {}", file, line, column, description)
                                  : fmt::format("{}: {}", file, description)),
      file_(std::move(file)),
      line_(line),
      column_(column),
      description_(std::move(description)) {}

const std::string* XmlElement::find_attribute(std::string_view name) const {
  for (const auto& attr : attributes)
    if (attr.name == name) return &attr.value;
  return nullptr;
}

std::string_view XmlElement::get(std::string_view name, std::string_view fallback) const {
  const std::string* value = find_attribute(name);
  return value ? std::string_view(*value) : fallback;
}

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
  xmlTextReaderPtr reader = nullptr;
  std::optional<XmlError> error;
  int error_code = 0;
  At at = At::before_root;
  int open_depth = -1;  // depth of the innermost open element
  bool open_empty = false;
  bool child_empty = false;

  ~Impl() {
    if (reader) xmlFreeTextReader(reader);
    if (fd >= 0) ::close(fd);
  }

  static void on_error(void* arg, xmlErrorPtr e) {
    auto* self = static_cast<Impl*>(arg);
    if (!e || e->level < XML_ERR_ERROR || self->error) return;
    self->error.emplace(self->name, e->line, e->int2, trim_message(e->message));
    self->error_code = e->code;
  }

  void attach(xmlTextReaderPtr r) {
    if (!r) throw XmlError(name, 0, 0, "cannot set up the XML reader");
    reader = r;
    xmlTextReaderSetStructuredErrorHandler(reader, &Impl::on_error, this);
  }

  [[noreturn]] void fail() {
    if (error) throw *error;
    throw XmlError(name, 0, 0, "the document cannot be read");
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

  // The element the reader stands on: tag, attributes (namespace declarations left out) and line.
  XmlElement head() {
    XmlElement out;
    const xmlChar* uri = xmlTextReaderConstNamespaceUri(reader);
    if (uri)
      out.tag = "{" + text_of(uri) + "}" + text_of(xmlTextReaderConstLocalName(reader));
    else
      out.tag = text_of(xmlTextReaderConstName(reader));
    const long line = xmlGetLineNo(xmlTextReaderCurrentNode(reader));
    out.line = line > 0 ? static_cast<std::uint32_t>(line) : 0;
    if (xmlTextReaderHasAttributes(reader) == 1) {
      while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
        if (xmlTextReaderIsNamespaceDecl(reader) == 1) continue;
        const xmlChar* attr_uri = xmlTextReaderConstNamespaceUri(reader);
        std::string attr_name =
            attr_uri ? "{" + text_of(attr_uri) + "}" + text_of(xmlTextReaderConstLocalName(reader))
                     : text_of(xmlTextReaderConstName(reader));
        out.attributes.push_back({std::move(attr_name), text_of(xmlTextReaderConstValue(reader))});
      }
      xmlTextReaderMoveToElement(reader);
    }
    if (error) fail();
    return out;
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
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) throw XmlError(impl->name, 0, 0, std::strerror(errno));
  struct stat st {};
  if (::fstat(impl->fd, &st) == 0 && S_ISDIR(st.st_mode))
    throw XmlError(impl->name, 0, 0, std::strerror(EISDIR));
  impl->attach(xmlReaderForFd(impl->fd, impl->name.c_str(), nullptr, kParseOptions));
  return XmlReader(std::move(impl));
}

XmlReader XmlReader::from_memory(std::string_view bytes, std::string name) {
  init_libxml();
  auto impl = std::make_unique<Impl>();
  impl->name = std::move(name);
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw XmlError(impl->name, 0, 0, "the document is too large to be read from memory");
  impl->attach(xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), impl->name.c_str(), nullptr,
                                  kParseOptions));
  return XmlReader(std::move(impl));
}

XmlElement XmlReader::read_root() {
  auto& s = *impl_;
  while (true) {
    const int rc = xmlTextReaderRead(s.reader);
    if (rc < 0 || s.error) {
      // libxml2 reports a document without any element as extra content at its end.
      if (s.error && s.error_code == XML_ERR_DOCUMENT_END)
        throw XmlError(s.name, s.error->line(), s.error->column(), "no element found");
      s.fail();
    }
    if (rc == 0) break;
    if (s.type() != XML_READER_TYPE_ELEMENT) continue;
    XmlElement root = s.head();
    s.at = Impl::At::open_start;
    s.open_depth = s.depth();
    s.open_empty = xmlTextReaderIsEmptyElement(s.reader) == 1;
    return root;
  }
  s.at = Impl::At::end;
  throw XmlError(s.name, 0, 0, "no element found");
}

std::optional<XmlElement> XmlReader::next_child() {
  auto& s = *impl_;
  bool more = true;
  switch (s.at) {
    case Impl::At::before_root:
    case Impl::At::end:
      return std::nullopt;
    case Impl::At::open_start:
      if (s.open_empty) {
        --s.open_depth;
        s.at = Impl::At::consumed;
        return std::nullopt;
      }
      more = s.read();
      break;
    case Impl::At::child_start:
      more = s.child_empty ? s.read() : s.skip_subtree();
      break;
    case Impl::At::consumed:
      if (s.open_depth < 0) return std::nullopt;
      more = s.read();
      break;
  }
  for (; more; more = s.read()) {
    const int type = s.type();
    const int depth = s.depth();
    if (type == XML_READER_TYPE_ELEMENT && depth == s.open_depth + 1) {
      s.at = Impl::At::child_start;
      s.child_empty = xmlTextReaderIsEmptyElement(s.reader) == 1;
      return s.head();
    }
    if (type == XML_READER_TYPE_END_ELEMENT && depth == s.open_depth) {
      --s.open_depth;
      s.at = Impl::At::consumed;
      return std::nullopt;
    }
  }
  s.at = Impl::At::end;
  s.open_depth = -1;
  return std::nullopt;
}

void XmlReader::open_child() {
  auto& s = *impl_;
  if (s.at != Impl::At::child_start) throw std::logic_error("XmlReader::open_child without a child");
  ++s.open_depth;
  s.open_empty = s.child_empty;
  s.at = Impl::At::open_start;
}

void XmlReader::read_child(XmlElement& child) {
  auto& s = *impl_;
  if (s.at != Impl::At::child_start) throw std::logic_error("XmlReader::read_child without a child");
  s.at = Impl::At::consumed;
  if (s.child_empty) return;

  // The path from `child` down to the element being filled.
  std::vector<XmlElement*> path{&child};
  while (s.read()) {
    XmlElement& top = *path.back();
    const int type = s.type();
    if (type == XML_READER_TYPE_ELEMENT) {
      const bool empty = xmlTextReaderIsEmptyElement(s.reader) == 1;
      top.children.push_back(s.head());
      if (!empty) path.push_back(&top.children.back());
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      path.pop_back();
      if (path.empty()) return;
    } else if (is_text_node(type) && top.children.empty()) {
      // Only the text before the first child element is kept; comments between pieces drop out.
      const xmlChar* value = xmlTextReaderConstValue(s.reader);
      if (!top.text) top.text.emplace();
      if (value) top.text->append(reinterpret_cast<const char*>(value));
    }
  }
  s.at = Impl::At::end;
}

void XmlReader::finish() {
  auto& s = *impl_;
  if (s.at == Impl::At::end) return;
  while (s.read()) {
  }
  s.at = Impl::At::end;
  s.open_depth = -1;
}

XmlElement XmlReader::read_all() {
  XmlElement root = read_root();
  // The root's start tag stands where a child's would: read it as one.
  auto& s = *impl_;
  s.at = Impl::At::child_start;
  s.child_empty = s.open_empty;
  --s.open_depth;
  read_child(root);
  finish();
  return root;
}

}  // namespace vz::support
