// Mapplets into dbt macros: extraction of a mapplet's inside, the walk that turns it into one SELECT
// over the caller's rows (`_mplt_input`), the macro file text and the port pairing of an instance.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbt/mapplet_macro_records.hpp"
#include "inf/model/export_records.hpp"

namespace vz::dbt {

/// The name of the common table expression that holds the rows a macro call reads.
inline constexpr std::string_view kMappletInput = "_mplt_input";

/// The inside of `mapplet`: its records in export order and the ports of its Input and Output
/// transformations (the last of each kind wins).
MappletInternals extract_mapplet_internals(const inf::model::Mapplet& mapplet);
/// The result refers to the mapplet's records: a temporary mapplet would leave it dangling.
MappletInternals extract_mapplet_internals(inf::model::Mapplet&& mapplet) = delete;

/// Translates a mapplet into a macro. Parameters are the external input columns when given (non-empty),
/// else the Input ports, else the inferred source ports; output columns likewise. When the inside cannot
/// be walked the body hands the parameters through, with a warning.
MacroOutput translate_mapplet_to_sql(
    const inf::model::Mapplet& mapplet, const inf::model::Folder* folder,
    const std::optional<std::vector<std::string>>& external_input_columns = {},
    const std::optional<std::vector<std::string>>& external_output_columns = {});

/// The text of a Jinja macro definition: "{% macro name(a, b) %}", the body, "{% endmacro %}".
std::string generate_macro_file(std::string_view mapplet_name, const std::vector<PortEntry>& input_ports,
                                std::string_view sql_body);

/// Pairs, by position, the ports wired to `mplt_instance` by `connectors` with the mapplet's own port
/// names: every input pairing first, then every output pairing.
std::vector<PortMapping> build_port_mapping(const inf::model::Instance& mplt_instance,
                                            const inf::model::Mapplet& mapplet_definition,
                                            const std::vector<inf::model::Connector>& connectors);

namespace detail {

/// Column name (as exported) to the SQL text that yields it, in first-insertion order.
class ColumnMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  /// Sets `name`; a name already present keeps its place.
  void set(const std::string& name, std::string value);
  /// The value under `name` (exact), or null.
  const std::string* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  friend bool operator==(const ColumnMap&, const ColumnMap&) = default;

 private:
  std::vector<Entry> entries_;
};

/// "{{ " + the name in lower case + " }}": a macro parameter reference.
std::string jinja_ref(std::string_view port);
/// The port's column name in SQL: in lower case, quoted where DuckDB needs it (a reserved word).
std::string sql_name(std::string_view port);
/// Each name mapped to its parameter reference.
ColumnMap jinja_refs(const std::vector<std::string>& names);

/// The type text of a transformation (the member's value, or the stored text).
std::string tx_type_str(const inf::model::Transformation& tx);
/// The type text of an instance.
std::string tx_type_str(const inf::model::Instance& instance);
/// True for a mapplet's Input transformation, whichever of its type texts the export uses.
bool is_input_transformation(const inf::model::Transformation& tx);
/// True for a mapplet's Output transformation, whichever of its type texts the export uses.
bool is_output_transformation(const inf::model::Transformation& tx);

/// The pure output ports of the transformations no connector enters (repeats kept).
std::vector<std::string> infer_input_port_names(const MappletInternals& internals);
/// All ports of the transformations no connector leaves (first occurrences).
std::vector<std::string> infer_output_port_names(const MappletInternals& internals);
/// The instances in first-in first-out topological order; instances on or below a cycle are left out.
std::vector<std::string> internal_topo_sort(const MappletInternals& internals);
/// Instance name to its SQL fragment.
using FragmentMap = std::unordered_map<std::string, std::string>;
/// The fragment that becomes the macro body: the Output transformation's own fragment, else that of the
/// first instance feeding it that has one, else the last fragment in `topo_order`; none when none.
std::optional<std::string> find_sink_sql(const MappletInternals& internals, const FragmentMap& instance_sql,
                                         const std::vector<std::string>& topo_order);

/// The whole inside of the mapplet as one SELECT over `_mplt_input`, or none when it has no graph or
/// no instance yields SQL; findings go to `warnings`.
std::optional<std::string> attempt_internal_walk(const MappletInternals& internals,
                                                 std::vector<std::string>& warnings);

/// The pass-through body: each output column takes the parameter at its position (or the last one).
std::string build_passthrough_body(const std::vector<std::string>& param_names,
                                   const std::vector<std::string>& output_columns);

/// The SQL text of a port's expression with port references replaced through `refs`; the translator's
/// warnings go to `warnings`.
std::string translate_internal_expression(const inf::model::TransformField& fld, const ColumnMap& refs,
                                          std::vector<std::string>& warnings);
/// The date variables as CURRENT_TIMESTAMP(), DECODE as CASE; any other text unchanged.
std::string translate_raw_expression(std::string_view expr_raw);
/// DECODE(value, search, result, ..., default) as a CASE expression; the text unchanged when it is not one.
std::string translate_decode(std::string_view expr_raw);
/// The parts of `s` between its top-level commas (quotes and parentheses respected).
std::vector<std::string> split_top_level_commas(std::string_view s);
/// `sql` with every whole-word occurrence of a port name (any letter case) replaced by its text in
/// `refs`, longest names first.
std::string rewrite_column_refs(std::string_view sql, const ColumnMap& refs);
/// "SELECT expr AS name, ..." over `from_sql` (aliased _src) when given; `from_sql` itself (or the empty
/// text) for an empty map.
std::string build_select_from_cols(const ColumnMap& col_map, const std::optional<std::string>& from_sql = {});
/// The port type text of a field.
std::string pt_val(const inf::model::TransformField& fld);
/// Marked SQL text with every mapping parameter sentinel as its var() reference, typed as `variables`
/// (the mapplet's declarations) declare it.
std::string parameter_references(std::string_view sql,
                                 const std::vector<inf::model::MappingVariable>& variables);

}  // namespace detail

}  // namespace vz::dbt
