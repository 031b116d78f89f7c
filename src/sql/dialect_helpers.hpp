// Shared vocabulary for the rows of dialect tables: renames, typed readers and date formats.
#pragma once

#include <string>
#include <string_view>

#include "sql/dialect.hpp"
#include "sql/generator.hpp"

namespace vz::sql::detail {

/// A generator row's handler that renders a typed function under another name: `NAME(args)`.
GenHandler rename_function(std::string_view name);

/// Renders a node with the generic handler of its kind (for overrides that change a copy first).
void render_generic(Generator& g, const Node& node);

/// A reader row: `name` read as the typed node `kind` when it has `min_args` to `max_args` arguments.
FunctionRow typed(std::string_view name, Kind kind, int min_args, int max_args);
/// A reader row: `name` read by a builder function.
FunctionRow custom(std::string_view name, FunctionBuilder build);
/// A reader row: `name` stays an anonymous call in this dialect even when the generic one types it.
FunctionRow anonymous(std::string_view name);

/// A type row: `name` becomes `to`, parameters kept.
TypeRow rename_type(std::string_view name, std::string_view to);

/// The soft problem of a known function called with arguments it cannot take.
std::string arity_problem(const FunctionCall& call, std::string_view expected);

/// Builds a bare keyword node (a date unit).
NodeP unit_keyword(std::string_view word);

/// An Oracle date format ('YYYY-MM-DD HH24:MI:SS') as a strftime format ('%Y-%m-%d %H:%M:%S').
std::string oracle_format_to_strftime(std::string_view format);

/// True when a strftime format holds a time of day: hours, minutes, seconds, a fraction, AM/PM or an
/// offset.
bool strftime_has_time(std::string_view format);

}  // namespace vz::sql::detail
