// The closed vocabularies of an export (transformation, port and instance types) and the
// member-or-text holder that keeps an export value outside a vocabulary as its raw text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace vz::inf::model {

/// The kind of a transformation; members in the order `from_string` scans them.
enum class TransformationType : std::uint8_t {
  SOURCE_QUALIFIER,
  EXPRESSION,
  FILTER,
  AGGREGATOR,
  JOINER,
  LOOKUP,
  ROUTER,
  SEQUENCE,
  SEQUENCE_GENERATOR,
  SORTER,
  UNION,
  NORMALIZER,
  UPDATE_STRATEGY,
  STORED_PROCEDURE,
  RANK,
  TRANSACTION_CONTROL,
  CUSTOM,
  JAVA,
  SQL,
  EXTERNAL_PROCEDURE,
  INPUT_TRANSFORMATION,
  OUTPUT_TRANSFORMATION,
  MAPPLET,
};

/// The direction and role of a transformation port.
enum class PortType : std::uint8_t {
  INPUT,
  OUTPUT,
  INPUT_OUTPUT,
  LOOKUP_OUTPUT,
  INPUT_LOOKUP,
  LOOKUP_OUTPUT_RETURN,
  LOOKUP_RETURN_OUTPUT,
  LOCAL_VARIABLE,
  LOOKUP,
  GENERATED_KEY_OUTPUT,
  GENERATED_COLUMN_ID_OUTPUT,
  INPUT_OUTPUT_MASTER,
  INPUT_MASTER,
};

/// What an instance inside a mapping or mapplet stands for.
enum class InstanceType : std::uint8_t { SOURCE, TARGET, TRANSFORMATION, MAPPLET };

/// The value text of a member ("Source Qualifier", "INPUT/OUTPUT", "SOURCE", ...).
std::string_view value(TransformationType member);
std::string_view value(PortType member);
std::string_view value(InstanceType member);

namespace detail {
/// Lookup and warning of one vocabulary, specialised for the three enumerations.
template <class E>
struct Vocabulary;

template <>
struct Vocabulary<TransformationType> {
  static std::optional<TransformationType> find(std::string_view text);
  static void warn_unknown(std::string_view text);
};
template <>
struct Vocabulary<PortType> {
  static std::optional<PortType> find(std::string_view text);
  static void warn_unknown(std::string_view text);
};
template <>
struct Vocabulary<InstanceType> {
  static std::optional<InstanceType> find(std::string_view text);
  static void warn_unknown(std::string_view text);
};
}  // namespace detail

/// A field that holds either a member of the enumeration `E` or the export's raw text.
/// Comparisons with text (and between holders) compare the value text, so a member equals its own
/// value text and nothing else; `is_member` tells a member from raw text that happens to spell one.
template <class E>
class EnumOrText {
 public:
  /// The empty raw text.
  EnumOrText() : value_(std::string()) {}
  EnumOrText(E member) : value_(member) {}  // NOLINT(google-explicit-constructor): members convert freely
  /// Raw text, kept as it is even when it spells a member's value.
  static EnumOrText raw(std::string text) {
    EnumOrText out;
    out.value_ = std::move(text);
    return out;
  }

  /// The member whose value text equals `text` exactly; otherwise `text` itself, after logging the
  /// vocabulary's "Unknown ... type: <text>" warning on the enumerations logger.
  static EnumOrText from_string(std::string_view text) {
    if (auto member = detail::Vocabulary<E>::find(text)) return EnumOrText(*member);
    detail::Vocabulary<E>::warn_unknown(text);
    return raw(std::string(text));
  }

  /// True when the field holds a member.
  bool is_member() const { return std::holds_alternative<E>(value_); }
  /// The member, when the field holds one.
  std::optional<E> member() const {
    if (const E* m = std::get_if<E>(&value_)) return *m;
    return std::nullopt;
  }
  /// The member's value text, or the raw text.
  std::string_view text() const {
    if (const E* m = std::get_if<E>(&value_)) return value(*m);
    return std::get<std::string>(value_);
  }

  friend bool operator==(const EnumOrText& a, const EnumOrText& b) { return a.text() == b.text(); }
  friend bool operator==(const EnumOrText& a, std::string_view text) { return a.text() == text; }
  friend bool operator==(const EnumOrText& a, const char* text) { return a.text() == text; }
  friend bool operator==(const EnumOrText& a, E member) { return a.text() == value(member); }

 private:
  std::variant<E, std::string> value_;
};

/// The same as `EnumOrText<E>::from_string`: `from_string<PortType>("INPUT")`.
template <class E>
EnumOrText<E> from_string(std::string_view text) {
  return EnumOrText<E>::from_string(text);
}

}  // namespace vz::inf::model

/// Members and holders format as their value text.
template <>
struct fmt::formatter<vz::inf::model::TransformationType> : fmt::formatter<std::string_view> {
  auto format(vz::inf::model::TransformationType v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vz::inf::model::value(v), ctx);
  }
};
template <>
struct fmt::formatter<vz::inf::model::PortType> : fmt::formatter<std::string_view> {
  auto format(vz::inf::model::PortType v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vz::inf::model::value(v), ctx);
  }
};
template <>
struct fmt::formatter<vz::inf::model::InstanceType> : fmt::formatter<std::string_view> {
  auto format(vz::inf::model::InstanceType v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vz::inf::model::value(v), ctx);
  }
};
template <class E>
struct fmt::formatter<vz::inf::model::EnumOrText<E>> : fmt::formatter<std::string_view> {
  auto format(const vz::inf::model::EnumOrText<E>& v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(v.text(), ctx);
  }
};
