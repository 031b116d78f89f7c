// The table of Informatica functions and what generated code calls in their place: one record per
// function, read once from the table embedded at build time (function_map_data.json).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace vz::codegen {

/// How one Informatica function is called on another platform. `notes` states the tool's semantics that
/// the runtime call gives.
struct FunctionMapping {
  std::string informatica_name;
  std::string zt_function;
  std::string snowpark_function;
  std::string param_transform;
  std::string confidence;
  std::string notes;

  bool operator==(const FunctionMapping&) const = default;
};

/// Function name (as stored, not folded) to its record.
using FunctionMap = std::unordered_map<std::string, FunctionMapping>;

/// The map of a stored table: a JSON array of objects with exactly the six members of FunctionMapping,
/// all text; a later object of the same name replaces an earlier one. Throws std::invalid_argument
/// naming `source` and the entry for any other shape.
FunctionMap build_function_map(std::string_view json_text, std::string_view source);

/// The table, built from the embedded data on first use (a malformed table throws every time).
const FunctionMap& function_map();

/// The record stored under `name` in capitals (nothing else normalised), or null.
const FunctionMapping* get_mapping(std::string_view name);

}  // namespace vz::codegen
