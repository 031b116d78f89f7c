// The join a lookup stands for, built once for the Lookup rule, an unconnected lookup call and a lookup
// inside a mapplet: the lookup's rows (its override read in its database's dialect, its table, or its
// flat file), its condition as the tool applies it (an equality of keys matches NULL with NULL), and the
// one match its multiple-match policy keeps.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "inf/reader/lookup_facts.hpp"
#include "sql/ast.hpp"

namespace vz::dbt::rules {

/// The name of the column that ranks the matches of one input row (rank 1 is kept).
inline constexpr std::string_view kMatchRank = "lookup_match_rank";
/// The name of the column of a lookup's rows that counts the rows of its key (see
/// LookupJoin::counts_matches).
inline constexpr std::string_view kMatchCount = "lookup_match_count";
/// The policy under which an input row with several matches is rejected.
inline constexpr std::string_view kReportError = "Report Error";

/// What reading a lookup's rows and condition found: warnings and the mapping parameters its SQL uses.
struct LookupNotes {
  std::vector<std::string> warnings;
  std::set<std::string> variables;
};

/// A lookup's join, ready to be made against the pipeline's rows.
struct LookupJoin {
  /// The lookup's rows: its override, else its lookup columns from its table under its source filter,
  /// else from its flat file; already one row per key when the policy keeps one match and the condition
  /// only compares keys for equality. Null when the lookup reads no rows.
  sql::NodeP source;
  /// The condition over unqualified names (lookup columns and input ports), each equality that compares
  /// a lookup column matching NULL with NULL; null without a condition (or one that does not translate).
  sql::NodeP condition;
  /// The lookup columns the condition compares for equality, in condition order.
  std::vector<std::string> keys;
  /// True when a conjunct compares anything but a lookup column for equality.
  bool other_comparisons = false;
  /// True when the join keeps one match per input row, chosen among the joined rows of each input row
  /// (see match_rank): a policy that keeps one, and a condition that does more than compare keys.
  bool ranks_per_input_row = false;
  /// True when the source's rows (one per key) carry kMatchCount, how many rows the lookup holds for their
  /// key: under "Report Error", which rejects an input row with several matches.
  bool counts_matches = false;
};

/// The join of the lookup `facts` named `name` (instance or transformation), its messages starting with
/// `kind` ("Lookup"); what it reads is noted in `notes`.
LookupJoin build_lookup_join(const inf::reader::LookupFacts& facts, std::string_view kind,
                             std::string_view name, LookupNotes& notes);

/// ROW_NUMBER() over `partition` as kMatchRank, the lookup's rows ordered by its cache order (read through
/// `qualifier` when given): rank 1 is the first match, or the last one under "Use Last Value".
sql::NodeP match_rank(std::vector<sql::NodeP> partition, const inf::reader::LookupFacts& facts,
                      std::string_view qualifier);

/// The rows of `query` (which carries kMatchRank) of rank 1, under the names `columns`.
sql::NodeP first_ranked(sql::NodeP query, const std::vector<std::string>& columns, std::string_view alias);

}  // namespace vz::dbt::rules
