#include "pdf/engine/inflate_limits.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

namespace vz::pdf::engine {
namespace {

// Counts what a stream inflates to and stops the inflating once it passes the room left.
class InflateLimit : public Pipeline {
 public:
  explicit InflateLimit(std::size_t room) : Pipeline("inflate limit", nullptr), room_(room) {}
  void write(unsigned char const*, size_t len) override {
    if (len > room_) {
      room_ = 0;
      passed_ = true;
      throw std::length_error("inflated past the limit");
    }
    room_ -= len;
  }
  void finish() override {}
  std::size_t room() const { return room_; }
  bool passed() const { return passed_; }

 private:
  std::size_t room_;
  bool passed_ = false;
};

// Pipes `stream` inflated into a limit of `room` bytes; returns the room left, or none once it passed.
std::optional<std::size_t> inflate_within(QPDFObjectHandle stream, std::size_t room) {
  InflateLimit limit(room);
  try {
    stream.pipeStreamData(&limit, 0, qpdf_dl_generalized, true);
  } catch (const std::exception&) {
    // A stream that does not inflate is the reader's to report when it is read.
  }
  if (limit.passed()) return std::nullopt;
  return limit.room();
}

// A document refused by a check, told apart from the reader's own failures.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void inflates_past(std::string_view description, std::string_view what, std::size_t max_bytes) {
  throw Refused(
      fmt::format("{}: its {} inflate to more than {} MiB, far more than any report of this tool holds",
                  description, what, max_bytes >> 20));
}

constexpr std::string_view kWhitespace = std::string_view("\0\t\n\f\r ", 6);

// Walks the cross-reference sections of one document as opening it does.
class CrossReferenceWalk {
 public:
  CrossReferenceWalk(std::string_view bytes, std::size_t max_bytes, std::string_view description)
      : bytes_(bytes),
        room_(max_bytes),
        max_bytes_(max_bytes),
        description_(description),
        buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size()),
        input_(std::make_shared<BufferInputSource>(std::string(description), &buffer_)) {
    scratch_.emptyPDF();
  }

  void run() {
    const std::size_t startxref = last_keyword("startxref");
    if (startxref == std::string_view::npos) return;
    input_->seek(static_cast<qpdf_offset_t>(startxref + 9), SEEK_SET);
    const auto offset = read_token();
    if (offset.getType() != QPDFTokenizer::tt_integer) return;
    std::vector<qpdf_offset_t> pending{QUtil::string_to_ll(offset.getValue().c_str())};
    while (!pending.empty()) {
      const qpdf_offset_t at = pending.back();
      pending.pop_back();
      // Every section is read once: a /Prev that loops ends here.
      if (at < 0 || static_cast<std::size_t>(at) >= bytes_.size() || !visited_.insert(at).second) continue;
      if (auto dict = section_at(at)) {
        for (const char* key : {"/Prev", "/XRefStm"})
          if (dict->getKey(key).isInteger()) pending.push_back(dict->getKey(key).getIntValue());
      }
    }
  }

 private:
  QPDFTokenizer::Token read_token() {
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    return tokenizer.readToken(input_, std::string(description_), true);
  }

  // The offset of the last `keyword` in the file, as a keyword (not part of a longer word).
  std::size_t last_keyword(std::string_view keyword) const {
    for (std::size_t at = bytes_.rfind(keyword); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : bytes_.rfind(keyword, at - 1)) {
      const std::size_t end = at + keyword.size();
      if (end >= bytes_.size() || !std::isalnum(static_cast<unsigned char>(bytes_[end]))) return at;
    }
    return std::string_view::npos;
  }

  // The dictionary of the section at `at` (a table's trailer or a stream's own), after its stream is
  // inflated within the room left; none when no section stands there.
  std::optional<QPDFObjectHandle> section_at(qpdf_offset_t at) {
    try {
      input_->seek(at, SEEK_SET);
      const auto first = read_token();
      if (first.isWord("xref")) return trailer_after(input_->tell());
      // "<number> <generation> obj", then the stream's dictionary.
      if (first.getType() != QPDFTokenizer::tt_integer ||
          read_token().getType() != QPDFTokenizer::tt_integer || !read_token().isWord("obj"))
        return std::nullopt;
      QPDFTokenizer tokenizer;
      bool empty = false;
      QPDFObjectHandle dict =
          QPDFObjectHandle::parse(input_, std::string(description_), tokenizer, empty, nullptr, &scratch_);
      if (!dict.isDictionary()) return std::nullopt;
      if (!read_token().isWord("stream")) return dict;
      if (dict.getKey("/Type").isNameAndEquals("/XRef")) measure(dict, data_start());
      return dict;
    } catch (const Refused&) {
      throw;
    } catch (const std::exception&) {
      // What the reader cannot parse it does not inflate either: it rebuilds the table by scanning.
      return std::nullopt;
    }
  }

  // The trailer dictionary after the table that begins at `from`.
  std::optional<QPDFObjectHandle> trailer_after(qpdf_offset_t from) {
    const std::size_t trailer = bytes_.find("trailer", static_cast<std::size_t>(from));
    if (trailer == std::string_view::npos) return std::nullopt;
    input_->seek(static_cast<qpdf_offset_t>(trailer + 7), SEEK_SET);
    QPDFTokenizer tokenizer;
    bool empty = false;
    QPDFObjectHandle dict =
        QPDFObjectHandle::parse(input_, std::string(description_), tokenizer, empty, nullptr, &scratch_);
    if (!dict.isDictionary()) return std::nullopt;
    return dict;
  }

  // Where a stream's data begins, just after the "stream" keyword that was read: past the line end
  // that follows it ("\r\n", "\n" or a lone "\r").
  std::size_t data_start() const {
    std::size_t at = static_cast<std::size_t>(input_->tell());
    if (at < bytes_.size() && bytes_[at] == '\r') ++at;
    if (at < bytes_.size() && bytes_[at] == '\n') ++at;
    return at;
  }

  // Inflates the stream whose data begins at `start` with the filters of `dict`, within the room left:
  // its /Length when "endstream" follows it, else everything up to the end of the file.
  void measure(QPDFObjectHandle dict, std::size_t start) {
    for (const char* key : {"/Filter", "/DecodeParms"}) {
      QPDFObjectHandle value = dict.getKey(key);
      if (value.isIndirect() ||
          (value.isArray() && std::any_of(value.aitems().begin(), value.aitems().end(),
                                          [](QPDFObjectHandle item) { return item.isIndirect(); })))
        throw Refused(fmt::format(
            "{}: its cross-reference stream names its {} through another object, which no report of this "
            "tool does",
            description_, std::string_view(key).substr(1)));
    }
    std::size_t length = bytes_.size() - std::min(start, bytes_.size());
    if (QPDFObjectHandle declared = dict.getKey("/Length");
        declared.isInteger() && declared.getIntValue() >= 0) {
      const auto end = start + static_cast<std::size_t>(declared.getIntValue());
      const std::size_t keyword = bytes_.find_first_not_of(kWhitespace, std::min(end, bytes_.size()));
      if (end <= bytes_.size() && keyword != std::string_view::npos &&
          bytes_.substr(keyword).starts_with("endstream"))
        length = end - start;
    }
    QPDFObjectHandle stream =
        QPDFObjectHandle::newStream(&scratch_, std::string(bytes_.substr(start, length)));
    for (const char* key : {"/Filter", "/DecodeParms"})
      if (dict.hasKey(key)) stream.getDict().replaceKey(key, dict.getKey(key));
    const auto left = inflate_within(stream, room_);
    if (!left) inflates_past(description_, "cross-reference streams", max_bytes_);
    room_ = *left;
  }

  std::string_view bytes_;
  std::size_t room_;
  std::size_t max_bytes_;
  std::string_view description_;
  Buffer buffer_;
  std::shared_ptr<InputSource> input_;
  QPDF scratch_;
  std::set<qpdf_offset_t> visited_;
};

}  // namespace

void check_cross_reference_streams(std::string_view bytes, std::size_t max_bytes,
                                   std::string_view description) {
  CrossReferenceWalk(bytes, max_bytes, description).run();
}

void check_object_streams(QPDF& doc, std::size_t max_bytes, std::string_view description) {
  std::set<int> streams;
  try {
    for (const auto& [object, entry] : doc.getXRefTable())
      if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
  } catch (const std::exception& e) {
    throw std::runtime_error(fmt::format("{}: {}", description, e.what()));
  }
  std::size_t room = max_bytes;
  for (const int number : streams) {
    QPDFObjectHandle stream = doc.getObjectByID(number, 0);
    if (!stream.isStream()) continue;
    const auto left = inflate_within(stream, room);
    if (!left) inflates_past(description, "object streams", max_bytes);
    room = *left;
  }
}

}  // namespace vz::pdf::engine
