// JSON text as Python's json module writes and reads it, over nlohmann::ordered_json values.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::support {

/// Layout of `dumps`, after the arguments of Python's json.dumps.
struct JsonFormat {
  /// Spaces per nesting level with one member per line (0: new lines, no indentation);
  /// none: the whole value on one line, items separated by ", ".
  std::optional<int> indent = std::nullopt;
  /// Write every character outside printable ASCII as a \uXXXX escape (a surrogate pair beyond
  /// U+FFFF); when off, only '"', '\' and control characters are escaped.
  bool ensure_ascii = true;
};

/// The text of `json.dumps(value, indent=..., ensure_ascii=...)`: members in insertion order,
/// ": " after keys, empty containers as "[]"/"{}", floats as Python's repr, NaN and infinities
/// as the bare words NaN, Infinity and -Infinity, no line end after the last character.
/// Throws std::invalid_argument for a text that is not well-formed UTF-8 or a binary value.
std::string dumps(const nlohmann::ordered_json& value, const JsonFormat& format = {});

/// One JSON value written piece by piece at the end of `out`, giving the text `dumps` gives for the whole
/// value in the same format: a long list need never be held as one value, nor a value copied into it.
/// Objects and arrays are opened and closed around their contents; inside an object each value follows
/// its `key`. Misuse (a value without its key, a close without its open) is a logic error the writer does
/// not check.
class JsonStreamWriter {
 public:
  /// A writer of a value that stands `depth` containers deep in a larger document: its lines are indented
  /// as they are there, so that its text can be placed there with `raw`.
  JsonStreamWriter(std::string& out, JsonFormat format, std::size_t depth = 0)
      : out_(out), format_(format), depth_(depth) {}
  void begin_object();
  void begin_array();
  void key(std::string_view key);
  void value(const nlohmann::ordered_json& value);
  /// A text value, written without a copy into a JSON value.
  void string(std::string_view text);
  /// A value already written, in the same format, by a writer standing where this one stands.
  void raw(std::string_view text);
  void end_object();
  void end_array();

 private:
  void before_value();
  void close(char bracket);

  std::string& out_;
  JsonFormat format_;
  std::size_t depth_;
  std::vector<std::size_t> counts_;  // items written so far in each open container, outermost first
  bool after_key_ = false;
};

/// JSON text that is not valid: the source it came from and a description with the position.
class JsonParseError : public std::runtime_error {
 public:
  JsonParseError(std::string source, std::string description);
  /// The name of the input (usually its path).
  const std::string& source() const { return source_; }
  /// What is wrong and where, e.g. "Unexpected UTF-8 BOM: line 1 column 1 (char 0)".
  const std::string& description() const { return description_; }

 private:
  std::string source_;
  std::string description_;
};

/// Input that is not well-formed UTF-8, so it is not text at all.
class JsonEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An empty object with room for `members` members, so that putting them allocates once.
inline nlohmann::ordered_json object_with_room(std::size_t members) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object.get_ref<nlohmann::ordered_json::object_t&>().reserve(members);
  return object;
}

/// Appends the member `key`, which `object` (an object) does not hold yet, without searching the members
/// before it; an initializer list would first build every member as a value and a two-item list.
template <class V>
void put_member(nlohmann::ordered_json& object, std::string_view key, V&& value) {
  object.get_ref<nlohmann::ordered_json::object_t&>().emplace_back(
      std::string(key), nlohmann::ordered_json(std::forward<V>(value)));
}

/// Builds an object as `object[key] = value` does, one member at a time: a key put again keeps its first
/// place and takes the later value. A repeated key is found through a hash rather than a search of the
/// members before it, so that an object of many members is built in time linear in them.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(std::size_t room = 0);

  template <class V>
  void set(std::string_view key, V&& value) {
    auto& members = object_.get_ref<nlohmann::ordered_json::object_t&>();
    const auto [place, added] = places_.try_emplace(std::string(key), members.size());
    if (added)
      members.emplace_back(std::string(key), nlohmann::ordered_json(std::forward<V>(value)));
    else
      (members.begin() + static_cast<std::ptrdiff_t>(place->second))->second =
          nlohmann::ordered_json(std::forward<V>(value));
  }

  /// The object built; the builder is left empty.
  nlohmann::ordered_json take();

 private:
  nlohmann::ordered_json object_;
  std::unordered_map<std::string, std::size_t> places_;  // each key's place among the members
};

/// Reads one JSON document as Python's json.loads does, including the bare words NaN, Infinity
/// and -Infinity. A leading byte-order mark and any syntax error throw JsonParseError;
/// ill-formed UTF-8 throws JsonEncodingError. `source_name` names the input in the errors.
nlohmann::ordered_json parse_json(std::string_view text, std::string_view source_name);

/// Python's truth value of a JSON value: null, false, 0, 0.0, "", [] and {} are false.
bool py_truthy(const nlohmann::ordered_json& value);

}  // namespace vz::support
