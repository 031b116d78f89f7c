// The analyze command: reads exports and prints what each holds, optionally writing the export dump or
// the analysis report of them all.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/command.hpp"
#include "inf/model/export_records.hpp"

namespace vz::cli {

/// Adds `analyze PATH... [--output FILE.pdf] [--summary-only] [--printable] [--target NAME] [--dump FILE]`
/// to the program's commands.
void add_analyze_command(CommandSet& commands);

/// The one-screen summary of an export read from `source`: counts of folders, definitions, workflows
/// and sessions, transformations by type, parsed expressions and SQL attributes, and the export's
/// warnings (the first 20, then how many more).
std::string summarize_export(const inf::model::PowermartAST& ast, std::string_view source);

}  // namespace vz::cli
