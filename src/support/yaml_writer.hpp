// Block-style YAML text of JSON-like values, for the project files the converter writes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vz::support {

/// The YAML text of `document` in block style: keys in insertion order, two spaces per nesting
/// level, list items "- " at the indentation of the key that holds the list, empty lists and maps
/// as [] and {} on their key's line. Integers, true/false and null are written as such, floats
/// as YAML floats; text is plain unless it would read back as anything else or break the
/// syntax, and is then double-quoted with escapes. The text ends with a line feed.
/// Throws std::invalid_argument for text that is not well-formed UTF-8 or a binary value.
std::string to_yaml(const nlohmann::ordered_json& document);

/// One text as a YAML scalar, the way `to_yaml` writes text: plain when it reads back as the same text,
/// else double-quoted with escapes. Throws std::invalid_argument for text that is not UTF-8.
std::string yaml_scalar(std::string_view text);

/// One text as a double-quoted YAML scalar with escapes. Throws as `yaml_scalar`.
std::string yaml_double_quoted(std::string_view text);

}  // namespace vz::support
