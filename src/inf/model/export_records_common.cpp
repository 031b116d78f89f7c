/*
 * Turns the small shared records, such as raw nodes, metadata extensions and attributes, into Dict
 * objects, and gives parsed values a text form. Each to_dict starts from an empty object, adds its
 * keys with put and leaves the attribute map to map_dict. tree_text is the bridge for parsed
 * content: TableAttribute passes its parsed value through it, so the result holds text where the
 * record holds a tree.
 */
#include "inf/model/dict_helpers.hpp"

namespace vz::inf::model {

using detail::map_dict;
using detail::put;

// A null tree gives a default-constructed Dict, and that early return keeps the dereference below
// it valid.
Dict tree_text(const parser::ExprTree& tree) {
  if (!tree) return Dict();
  return parser::text_form(*tree);
}

// The visitor has one overload per kind of content. An alternative added to ParsedValue needs its
// own overload here, unless it converts to an existing parameter type, or std::visit will not
// compile.
Dict tree_text(const ParsedValue& value) {
  struct Visitor {
    Dict operator()(std::monostate) const { return Dict(); }
    Dict operator()(const std::string& text) const { return text; }
    Dict operator()(const parser::ExprTree& tree) const { return tree_text(tree); }
    // Both branches must be a Dict for the conditional to have one type, hence the explicit
    // wrapping.
    Dict operator()(const sql::NodeP& node) const { return node ? Dict(sql::text_form(node)) : Dict(); }
    Dict operator()(const std::vector<sql::NodeP>& nodes) const {
      // A list becomes one string, not a Dict list: node texts a and b give [a, b], and no nodes
      // give [], which differs from the empty Dict of a null node.
      std::string out = "[";
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i) out += ", ";
        out += sql::text_form(nodes[i]);
      }
      return out + "]";
    }
  };
  return std::visit(Visitor{}, value);
}

Dict GenericNode::to_dict() const {
  Dict d = Dict::object();
  put(d, "tag", tag);
  put(d, "attributes", map_dict(attributes));
  // Children and text are added only when present, so a leaf without text has just tag and
  // attributes. Text that is set but empty is still written.
  if (!children.empty()) put(d, "children", detail::list_dict(children));
  if (text) put(d, "text", *text);
  return d;
}

Dict MetadataExtension::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "vendor_name", vendor_name);
  put(d, "domain_name", domain_name);
  put(d, "datatype", datatype);
  put(d, "value", value);
  put(d, "max_length", max_length);
  put(d, "description", description);
  put(d, "is_share_read", is_share_read);
  put(d, "is_share_write", is_share_write);
  put(d, "is_client_visible", is_client_visible);
  put(d, "is_client_editable", is_client_editable);
  put(d, "is_reusable", is_reusable);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

Dict TableAttribute::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "value", value);
  // The parsed form stands next to value and does not replace it; with nothing parsed it is an
  // empty Dict.
  put(d, "value_parsed", tree_text(value_parsed));
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

Dict Attribute::to_dict() const {
  Dict d = Dict::object();
  put(d, "name", name);
  put(d, "value", value);
  put(d, "raw_attrs", map_dict(raw_attrs));
  return d;
}

}  // namespace vz::inf::model
