// Shared vocabulary for the rows of dialect tables: renames, typed readers and date formats.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// Oracle's NUMBER for a writer: without precision a float (DOUBLE), with precision a DECIMAL of at most
/// 38 digits.
DataType respell_number(const DataType& type);

/// Renders TO_DATE(text, 'oracle format') as `function`(text, format) with the format in the writer's
/// own spelling (`spell` of its strftime form) and a literal text's punctuation as the format has it;
/// TO_DATE(text) as CAST(text AS DATE). TO_DATE(text, format, TRUE) reads text as Oracle does: its runs of
/// punctuation and the format's as single blanks, and, where it may end before the format's time of day,
/// by each cut of the format (`cuts` renders the call with the list of them).
void render_to_date(Generator& g, const Call& call, std::string_view function,
                    std::string (*spell)(std::string_view strftime_format),
                    void (*cuts)(Generator& g, const NodeP& text,
                                 const std::vector<std::string>& formats) = nullptr);

/// An Oracle format with each run of punctuation as one blank ('DD-MM-YYYY HH24:MI' as 'DD MM YYYY HH24 MI');
/// nullopt when a part must match as written (quoted text, A.M., an offset, FX's exact matching) or the
/// punctuation does not lie between fields.
std::optional<std::string> spaced_oracle_format(std::string_view format);

/// The string literal a node is, or nullptr.
const String* literal_text(const NodeP& node);
/// The number literal a node is, or nullptr.
const Number* literal_number(const NodeP& node);
/// True when the node is the number literal written `text` ("1").
bool is_number_literal(const NodeP& node, std::string_view text);

/// The soft problem of a known function called with arguments it cannot take.
std::string arity_problem(const FunctionCall& call, std::string_view expected);

/// A number of days as an interval: whole literal days as INTERVAL n DAY, anything else through seconds so
/// that fractions of a day (0.5 = 12 hours) are kept.
NodeP days_interval(const NodeP& amount);

/// Builds a bare keyword node (a date unit).
NodeP unit_keyword(std::string_view word);

/// A Teradata FORMAT phrase of a date or time ('YYYY-MM-DD', 'MMMBDD,BYYYY', 'HH:MI:SS') as the Oracle
/// format that reads and writes the same text; empty when it holds an element that has none.
std::string teradata_format_to_oracle(std::string_view format);

/// An Oracle date format ('YYYY-MM-DD HH24:MI:SS') as a strftime format ('%Y-%m-%d %H:%M:%S').
std::string oracle_format_to_strftime(std::string_view format);

/// Date text as an Oracle format reads it: Oracle takes any punctuation where the format has some, so
/// the text's runs of punctuation are written as the strftime format's separators, in order, when
/// both have as many ('01/01/1901 00:00' for '%d-%m-%Y %H:%M' is '01-01-1901 00:00'). Otherwise, and
/// for a format with AM/PM or an offset (whose text holds punctuation of its own), the text as it is.
std::string oracle_date_text(std::string_view text, std::string_view strftime_format);

/// True when a strftime format holds a time of day: hours, minutes, seconds, a fraction, AM/PM or an
/// offset.
bool strftime_has_time(std::string_view format);

/// The number of fields of date text (its runs of letters and digits) or of a strftime format (a field
/// and the letters or digits next to it count as one).
std::size_t date_fields(std::string_view text);

/// The strftime format and the formats it gives cut before each of its trailing time-of-day fields that
/// punctuation parts from the field before, longest first ('%d-%m-%Y %H:%M' gives it, '%d-%m-%Y %H' and
/// '%d-%m-%Y'); the format alone when it ends in no such field or holds AM/PM or an offset.
std::vector<std::string> strftime_prefixes(std::string_view format);

}  // namespace vz::sql::detail
