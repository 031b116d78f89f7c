#include "inf/reader/port_facts.hpp"

#include <functional>
#include <variant>

namespace vz::inf::reader {

namespace {

const std::vector<std::string>& empty_list() {
  static const std::vector<std::string> empty;
  return empty;
}

void append_once(std::vector<std::string>& list, const std::string& name) {
  for (const auto& n : list)
    if (n == name) return;
  list.push_back(name);
}

}  // namespace

PortFacts::PortFacts(const DataflowGraph& graph) : graph_(&graph) {
  const std::size_t n = graph.nodes.size();
  std::vector<std::vector<std::size_t>> parents(n);
  for (const Edge& edge : graph.edges) {
    append_once(upstreams_[edge.to_instance], edge.from_instance);
    append_once(wired_outputs_[edge.from_instance], edge.from_field);
    feeds_[edge.to_instance].try_emplace(edge.to_field, PortFeed{edge.from_instance, edge.from_field});
    const auto from = graph.nodes.index_of(edge.from_instance);
    const auto to = graph.nodes.index_of(edge.to_instance);
    if (from && to && *from != *to) parents[*to].push_back(*from);
  }
  // Ancestor rows by a depth-first walk with memo; a cycle stops where it meets a node in progress.
  ancestors_.assign(n, std::vector<bool>());
  std::vector<char> state(n, 0);  // 0 new, 1 in progress, 2 done
  std::function<void(std::size_t)> visit = [&](std::size_t i) {
    state[i] = 1;
    std::vector<bool> row(n, false);
    for (std::size_t p : parents[i]) {
      row[p] = true;
      if (state[p] == 0) visit(p);
      const auto& prow = ancestors_[p];
      for (std::size_t k = 0; k < prow.size(); ++k)
        if (prow[k]) row[k] = true;
    }
    row[i] = false;
    ancestors_[i] = std::move(row);
    state[i] = 2;
  };
  for (std::size_t i = 0; i < n; ++i)
    if (state[i] == 0) visit(i);
}

const std::vector<std::string>& PortFacts::upstreams(std::string_view instance) const {
  const auto it = upstreams_.find(instance);
  return it == upstreams_.end() ? empty_list() : it->second;
}

const std::vector<std::string>& PortFacts::wired_outputs(std::string_view instance) const {
  const auto it = wired_outputs_.find(instance);
  return it == wired_outputs_.end() ? empty_list() : it->second;
}

const PortFeed* PortFacts::feed(std::string_view instance, std::string_view port) const {
  const auto it = feeds_.find(instance);
  if (it == feeds_.end()) return nullptr;
  const auto f = it->second.find(port);
  return f == it->second.end() ? nullptr : &f->second;
}

bool PortFacts::descends_from(std::string_view instance, std::string_view ancestor) const {
  const auto i = graph_->nodes.index_of(instance);
  const auto a = graph_->nodes.index_of(ancestor);
  if (!i || !a) return false;
  const auto& row = ancestors_[*i];
  return *a < row.size() && row[*a];
}

const model::Transformation* transformation_of(const GraphNode& node) {
  const auto* t = std::get_if<const model::Transformation*>(&node.transformation_ref);
  return t ? *t : nullptr;
}

const model::TransformField* field_of(const GraphNode& node, std::string_view port) {
  if (const auto* t = transformation_of(node))
    for (const auto& field : t->fields)
      if (field.name == port) return &field;
  return nullptr;
}

std::string_view expression_type(const model::TransformField& field) {
  const std::string* mark = field.raw_attrs.find("EXPRESSIONTYPE");
  return mark ? std::string_view(*mark) : std::string_view();
}

bool is_master_port(const model::TransformField& field) {
  return field.port_type.text().find("MASTER") != std::string_view::npos;
}

bool is_output_port(const model::TransformField& field) {
  return field.port_type.text().find("OUTPUT") != std::string_view::npos;
}

bool is_union(const GraphNode& node) {
  if (node.transformation_type == "Union") return true;
  if (node.transformation_type != "Custom Transformation") return false;
  const auto* t = transformation_of(node);
  const std::string* tmpl = t ? t->raw_attrs.find("TEMPLATENAME") : nullptr;
  return tmpl && *tmpl == "Union Transformation";
}

}  // namespace vz::inf::reader
