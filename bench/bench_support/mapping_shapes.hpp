// Generated exports of one mapping whose size grows with N in one direction: a chain of Expressions, many
// targets, many lookups side by side or one after another on one pipeline.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vz::bench {

/// The shapes of a generated mapping. All read one source through a Source Qualifier, of eight columns but
/// for kPorts.
enum class MappingShape {
  kExpressionChain,  ///< N Expressions one after another, each computing one column, then one target
  kTargets,          ///< N Expressions side by side on the Source Qualifier, each loading a target of its own
  kLookups,          ///< N connected lookups side by side on the Source Qualifier, all returns in one target
  kWideExpression,   ///< one Expression computing N columns, half through variable ports, into one target
  kPorts,            ///< a source of N columns through its Source Qualifier into a target of N columns
  kChainedLookups,   ///< N lookups one after another, each passing the pipeline's columns on, all returns in
                     ///< one target
  kRouterGroups,  ///< one Router of N groups on the Source Qualifier, each group loading a target of its own
};

/// The shape's name for reports ("chain", "targets", "lookups", "wide", "ports", "lookup_chain", "router").
std::string_view shape_name(MappingShape shape);

/// The export text of one folder with one mapping of `shape` and size `n`.
std::string mapping_shape_xml(MappingShape shape, std::size_t n);

/// Writes the export to a new file in the temporary directory and returns its path.
std::filesystem::path write_mapping_shape(MappingShape shape, std::size_t n);

}  // namespace vz::bench
