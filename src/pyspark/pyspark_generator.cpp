/*
 * Turns one mapping's dataflow graph into the text of a Python notebook. generate() builds the
 * port facts, emit_code() walks the graph in topological order, and emit_node() hands each node to
 * a handler. In this file, a node's table expression comes from input_table() and bind() writes
 * it, marking the instance as bound so that later nodes can read its variable. The import line is
 * built last, because the names it needs are recorded while the body is written.
 */
#include "pyspark/pyspark_generator.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "core/audit_grading.hpp"
#include "inf/reader/transformation_kind.hpp"
#include "pyspark/python_forms.hpp"
#include "support/file_names.hpp"
#include "support/text.hpp"

namespace vz::pyspark {

using inf::reader::GraphNode;

namespace {

// Runtime names in the order the import line lists them, with their text there.
constexpr std::pair<std::string_view, std::string_view> kImportNames[] = {
    {"ZtDataFrame", "ZtDataFrame"},
    {"ZtHash", "ZtHash"},
    {"ZtProcSummary", "ZtProcSummary"},
    {"ZtFunctions", "ZtFunctions as zt"},
    {"If", "If"},
    {"ElseIf", "ElseIf"},
    {"Else", "Else"},
};

}  // namespace

// session may be null; it is kept as a plain pointer that is not owned, so a given session must
// outlive the generator.
PySparkGenerator::PySparkGenerator(const inf::model::Mapping& mapping, const inf::model::Folder& folder,
                                   const inf::model::Session* session)
    : CodegenBase(mapping, folder), session_(session) {}

const std::vector<std::pair<inf::model::TransformationType, PySparkGenerator::Handler>>&
PySparkGenerator::handler_map() {
  using inf::model::TransformationType;
  // Built once, on the first call, and scanned in order by emit_node(). A kind without a row here
  // goes to handle_unsupported(), so adding a translation takes both a handler and a row.
  static const std::vector<std::pair<TransformationType, Handler>> kMap{
      {TransformationType::SOURCE_QUALIFIER, &PySparkGenerator::handle_source_qualifier},
      {TransformationType::EXPRESSION, &PySparkGenerator::handle_expression},
      {TransformationType::FILTER, &PySparkGenerator::handle_filter},
      {TransformationType::LOOKUP, &PySparkGenerator::handle_lookup},
      {TransformationType::JOINER, &PySparkGenerator::handle_joiner},
      {TransformationType::ROUTER, &PySparkGenerator::handle_router},
      {TransformationType::AGGREGATOR, &PySparkGenerator::handle_aggregator},
      {TransformationType::UPDATE_STRATEGY, &PySparkGenerator::handle_update_strategy},
      {TransformationType::UNION, &PySparkGenerator::handle_union},
      {TransformationType::SEQUENCE_GENERATOR, &PySparkGenerator::handle_sequence},
      {TransformationType::SEQUENCE, &PySparkGenerator::handle_sequence},
      {TransformationType::NORMALIZER, &PySparkGenerator::handle_normalizer},
      {TransformationType::SORTER, &PySparkGenerator::handle_sorter},
      {TransformationType::RANK, &PySparkGenerator::handle_rank},
      {TransformationType::MAPPLET, &PySparkGenerator::handle_mapplet},
      {TransformationType::STORED_PROCEDURE, &PySparkGenerator::handle_stored_procedure},
  };
  return kMap;
}

std::vector<codegen::GeneratedFile> PySparkGenerator::generate() {
  // Must come before the port facts are built, as they dereference graph_.
  if (!graph_) throw std::invalid_argument(fmt::format("Mapping '{}' has no dataflow graph", mapping_.name));
  facts_ = std::make_shared<const inf::reader::PortFacts>(
      *graph_, inf::reader::MappingScope{.mapping = &mapping_, .folder = &folder_, .session = session_});
  // These are row positions within one graph, so none may survive into the walk of another.
  flagging_rows_.reset();
  collect_metadata();
  emit_code();
  // Both calls must follow emit_code(): it fills used_imports_ for the import line and writer_ for
  // the body.
  const std::string raw = build_header(collect_imports()) + writer_.render();
  const NotebookFormatter formatter;
  std::vector<codegen::GeneratedFile> files{
      {"notebooks/" + support::portable_file_name(mapping_.name) + ".py",
       formatter.format(raw, notebook_metadata()), mapping_.name}};
  // The further notebooks are formatted in place before they are moved out, and they take
  // format_simple(), which gets no widget or table metadata.
  for (auto& extra : extra_files_) {
    extra.content = formatter.format_simple(extra.content, extra.mapping_name);
    files.push_back(std::move(extra));
  }
  extra_files_.clear();
  return files;
}

void PySparkGenerator::collect_metadata() { CodegenBase::collect_metadata(); }

void PySparkGenerator::emit_code() {
  used_imports_.insert("ZtDataFrame");
  writer_.block("with ZtDataFrame() as frame:", [&] {
    // Number of lines before the body is written. Comparing with it later shows whether the lookup
    // setup, or the whole body, wrote anything.
    const std::size_t start = writer_.lines().size();
    // The lookup objects come first: any expression may call a lookup.
    for (const auto& name : graph_->topological_order)
      if (const GraphNode* node = graph_->nodes.find(name); node && node->is_lookup())
        emit_lookup_setup(*node);
    if (writer_.lines().size() != start) writer_.blank();
    for (const auto& name : graph_->topological_order)
      if (const GraphNode* node = graph_->nodes.find(name)) emit_node(*node);
    // Python rejects a with block without a statement. This happens, for example, when the graph
    // holds only sources, for which emit_node() writes nothing.
    if (writer_.lines().size() == start) writer_.line("pass");
  });
}

void PySparkGenerator::emit_node(const GraphNode& node) {
  if (is_source(node)) return;
  if (is_target(node)) return handle_target(node);
  const auto kind = inf::reader::kind_of(node);
  const auto& map = handler_map();
  const auto it = std::find_if(map.begin(), map.end(), [&](const auto& row) { return row.first == kind; });
  if (it != map.end())
    (this->*(it->second))(node);
  else
    handle_unsupported(node);
}

std::string PySparkGenerator::collect_imports() const {
  // Follows the order of kImportNames, not the sorted order of the set: ZtFunctions, If and
  // ZtDataFrame give "ZtDataFrame, ZtFunctions as zt, If". A recorded name with no row in that
  // table is left out of the import line.
  std::vector<std::string> names;
  for (const auto& [name, text] : kImportNames)
    if (used_imports_.contains(std::string(name))) names.emplace_back(text);
  if (names.empty()) names.emplace_back("ZtDataFrame");
  return "from zelto_lib_pyspark import " + join(names, ", ");
}

std::string PySparkGenerator::build_header(std::string_view import_line) const {
  // The name lands inside a Python docstring, where a raw quote or backslash could end or alter
  // the string, hence the escaped form.
  return "\"\"\"Generated by Vastrel Zelto from mapping: " + support::escaped_form(mapping_.name) +
         "\"\"\"\n\n" + std::string(import_line) + "\n\n\n";
}

NotebookMetadata PySparkGenerator::notebook_metadata() const {
  NotebookMetadata metadata{.mapping_name = mapping_.name, .target_names = target_names_};
  // widgets_ is an ordered map, so the parameters come out sorted by name, whatever order the
  // expressions met them in.
  for (const auto& [name, widget] : widgets_) metadata.parameters.push_back(widget);
  for (const auto& [instance, table] : source_tables_) metadata.source_tables.push_back(table);
  return metadata;
}

// ---- Frames ----

const std::string& PySparkGenerator::frame_var(const GraphNode& node) {
  return frame_var(node.instance_name);
}

const std::string& PySparkGenerator::frame_var(std::string_view instance) {
  const std::string key(instance);
  // The first call for an instance fixes its name, and later calls return the same one. The key is
  // the instance name exactly as written, so names differing only in case are separate instances.
  if (const auto it = frame_vars_.find(key); it != frame_vars_.end()) return it->second;
  const std::string base = "df_" + support::identifier_form(support::py::lower(instance));
  std::string name = base;
  // Different instances can reduce to the same base. With EXP_A and exp_a, the first met gets
  // df_exp_a and the second df_exp_a_2.
  for (int n = 2; taken_vars_.contains(name); ++n) name = fmt::format("{}_{}", base, n);
  taken_vars_.insert(name);
  // References to elements of an unordered_map survive a rehash, so callers may hold the result
  // while further variables are added.
  return frame_vars_.emplace(key, std::move(name)).first->second;
}

std::string PySparkGenerator::input_table(const GraphNode& node,
                                          const std::vector<std::pair<std::string, std::string>>& columns) {
  // Variable read to its select entries, in the order first met.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  // Each requested column ends up in one of three places: a select group of an upstream variable,
  // missing (written as None), or generated (a sequence value added afterwards).
  std::vector<std::string> missing, generated;
  for (const auto& [column, port] : columns) {
    const inf::reader::PortFeed* feed = facts_->feed(node.instance_name, port);
    // Tested before bound_, because a generator's value is computed on the consumer's rows and not
    // selected from a table. Any field other than CURRVAL, in whatever case, reads nextval.
    if (feed && generators_.contains(feed->from_instance)) {
      const bool current = support::py::upper(feed->from_field) == "CURRVAL";
      generated.push_back(support::py::repr(column) + ": " + frame_var(feed->from_instance) +
                          (current ? ".currval" : ".nextval"));
      continue;
    }
    // A feed from an instance not yet bound would name a Python variable that has no value. The
    // column becomes None with a warning, whereas a port with no feed at all becomes None
    // silently.
    if (feed && !bound_.contains(feed->from_instance)) {
      warnings_.push_back(
          fmt::format("{} '{}': input port '{}' reads '{}', which has no rows before it — NULL",
                      node_type(node), node.instance_name, port, feed->from_instance));
      feed = nullptr;
    }
    if (!feed) {
      missing.push_back(support::py::repr(column) + ": None");
      continue;
    }
    std::string var = frame_var(feed->from_instance);
    std::string source = support::py::lower(feed->from_field);
    // A redirect replaces the variable as well as the column name, so two ports of one instance
    // may end up in different select groups.
    if (const auto it = port_sources_.find({std::string(feed->from_instance), source});
        it != port_sources_.end())
      std::tie(var, source) = it->second;
    // A linear search over a vector keeps the groups in first-met order, which fixes the argument
    // order of frame.align().
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == var; });
    if (group == groups.end()) group = groups.insert(groups.end(), {var, {}});
    group->second.push_back(support::py::repr(column) + ": " + support::py::repr(source));
  }
  std::string table;
  // No upstream supplies rows, so the table is an empty one with the requested column names.
  // Generated columns are left out here, as with_columns() adds them below.
  if (groups.empty()) {
    std::vector<std::string> names;
    for (const auto& entry : columns)
      if (std::none_of(generated.begin(), generated.end(), [&](const std::string& g) {
            return g.rfind(support::py::repr(entry.first) + ":", 0) == 0;
          }))
        names.push_back(support::py::repr(entry.first));
    table = "frame.empty([" + join(names, ", ") + "])";
  } else {
    // None values need rows to sit on, so they join the first group. If id comes from df_a, qty
    // from df_b and note from nowhere, the selects are df_a with id and note, then df_b with qty;
    // they are aligned and then reordered to id, qty, note.
    groups.front().second.insert(groups.front().second.end(), missing.begin(), missing.end());
    std::vector<std::string> selects;
    for (const auto& [var, entries] : groups)
      selects.push_back(var + ".select({" + join(entries, ", ") + "})");
    table = selects.size() == 1 ? selects.front() : "frame.align(" + join(selects, ", ") + ")";
  }
  if (!generated.empty()) table += ".with_columns({" + join(generated, ", ") + "})";
  // Columns of several upstreams, or computed ones, come in the requested order.
  if (groups.size() > 1 || !generated.empty() || (!missing.empty() && !groups.empty())) {
    // Skipped for a single select with nothing missing or generated, and for a purely empty table,
    // since both already list the columns in the requested order.
    std::vector<std::string> names;
    for (const auto& entry : columns) names.push_back(support::py::repr(entry.first));
    table += ".reorder([" + join(names, ", ") + "])";
  }
  return table;
}

std::string PySparkGenerator::input_ports_table(const GraphNode& node) {
  std::vector<std::pair<std::string, std::string>> columns;
  // The column is named in lower case, but the port keeps its own spelling, as that is what the
  // feed is looked up by.
  for (const auto& port : node.input_ports)
    columns.emplace_back(support::py::lower(port.field_name), port.field_name);
  return input_table(node, columns);
}

// The table text must be complete before this call, since input_table() checks bound_ for the
// upstreams. A node that is never bound makes its consumers read None.
std::string PySparkGenerator::bind(const GraphNode& node, const std::string& table) {
  std::string line = frame_var(node) + " = " + table;
  writer_.line(line);
  bound_.insert(node.instance_name);
  return line;
}

// first_warning is the size of warnings_ taken before the node's work began. If it was 3 and there
// are now 5, entries 3 and 4 are graded. Only a strictly higher rank replaces the level, so
// warnings can worsen the base but not improve it.
std::string PySparkGenerator::graded(std::string_view base, std::size_t first_warning) const {
  std::string_view level = base;
  for (std::size_t i = first_warning; i < warnings_.size(); ++i) {
    const std::string_view found = core::classify_warning(warnings_[i]);
    if (core::confidence_rank(found) > core::confidence_rank(level)) level = found;
  }
  return std::string(level);
}

void PySparkGenerator::node_comment(const GraphNode& node, std::string_view type) {
  writer_.comment(support::comment_form(node.instance_name) + " (" + support::comment_form(type) + ")");
}

// ---- Nodes without a handler ----

void PySparkGenerator::handle_unsupported(const GraphNode& node) {
  // Taken before anything is pushed, so that both the warning below and those from input_table()
  // count towards this node's grade.
  const std::size_t first = warnings_.size();
  const std::string type = node_type(node);
  writer_.comment(support::comment_form(node.instance_name) + " (" + support::comment_form(type) +
                  "): not translated, its rows pass through");
  warnings_.push_back(
      fmt::format("{} '{}': no PySpark translation — rows passing through unchanged, implement "
                  "manually",
                  type.empty() ? "Transformation" : type, node.instance_name));
  // Input ports come first, then the output ports whose lower-case name is not there yet: input ID
  // and output id share one column. An output-only port still gets a column, so consumers can
  // select it, and it holds None when nothing feeds it.
  std::vector<std::pair<std::string, std::string>> columns;
  for (const auto& port : node.input_ports)
    columns.emplace_back(support::py::lower(port.field_name), port.field_name);
  for (const auto& port : node.output_ports) {
    const std::string column = support::py::lower(port.field_name);
    if (std::none_of(columns.begin(), columns.end(), [&](const auto& c) { return c.first == column; }))
      columns.emplace_back(column, port.field_name);
  }
  const std::string line = bind(node, input_table(node, columns));
  writer_.blank();
  record_audit(node, line, graded(core::kStub, first));
}

// ---- Entries ----

NotebookSet generate_notebooks(const inf::model::Mapping& mapping, const inf::model::Folder& folder,
                               const inf::model::Session* session) {
  PySparkGenerator generator(mapping, folder, session);
  NotebookSet out;
  // Has to run before the next two reads, because the audit entries and warnings are recorded
  // during generation.
  out.files = generator.generate();
  out.audit_entries = generator.audit_entries();
  out.warnings = generator.warnings();
  return out;
}

}  // namespace vz::pyspark
