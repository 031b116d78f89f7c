// The SQL layer's public interface: trees, parsing, rendering and transpiling.
#pragma once

#include <memory>
#include <string>

namespace vz::sql {

class Node;
/// An immutable, shareable SQL tree.
using NodeP = std::shared_ptr<const Node>;

/// A stable text of a tree for dumps and audit snapshots.
std::string text_form(const NodeP& node);

}  // namespace vz::sql
