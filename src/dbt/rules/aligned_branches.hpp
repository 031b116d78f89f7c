// Sibling branches that keep their common upstream's rows one for one (connected lookups, expressions),
// read together: each further branch's steps are applied again over the rows of the first.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mapping_context.hpp"
#include "dbt/rules/upstream_outputs.hpp"

namespace vz::dbt::rules {

/// An output port of a branch instance that a node reads.
using BranchColumn = std::pair<std::string, std::string>;  // instance, field

/// The data upstream's rows carrying the columns of the branches that could be aligned with it.
struct AlignedRows {
  /// The last branch applied, whose rows `output` holds, and those rows.
  std::string instance;
  core::NodeOutputP output;
  /// Each column of the data upstream that was asked for, to its name in `output` (a copy under a new
  /// name when a port of a later branch bears its name).
  std::map<std::string, std::string> data_columns;
  /// Each aligned branch column to its name in `output`; a branch column that is missing here could not
  /// be aligned (a step in its branch filters, groups, joins or reorders rows, or shadows what it reads).
  std::map<BranchColumn, std::string> branch_columns;
};

/// Applies the branch of every instance in `wanted` over the rows of `data` when both descend from one
/// upstream through steps that keep one row per input row; `data_columns` are the data upstream's columns
/// the node reads, kept readable. Nothing when no branch can be aligned. Re-translating a step leaves the
/// context as it was (stored outputs, warnings, expression details).
std::optional<AlignedRows> align_branches(const NamedOutput& data,
                                          const std::vector<std::string>& data_columns,
                                          const std::vector<BranchColumn>& wanted,
                                          core::MappingContext& context);

}  // namespace vz::dbt::rules
