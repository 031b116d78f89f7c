/*
 * Turns the records of a parsed export into ordered JSON and writes the root's form as text or to
 * a file. Most to_dict methods hand over to record_dict, which walks the type's rows and calls
 * value_dict on each member; that in turn calls to_dict on nested records, so one call on the root
 * descends through the tree. Parse results leave this recursion through tree_text, which flattens
 * them to a string or null. GenericNode builds its dictionary by hand.
 */
#include "inf/model/dict_helpers.hpp"
#include "sql/api.hpp"
#include "support/fs.hpp"
#include "support/json.hpp"

namespace vz::inf::model {

Dict tree_text(const parser::ExprTree& tree) {
  if (!tree) return Dict();
  return parser::text_form(*tree);
}

Dict tree_text(const ParsedValue& value) {
  struct Visitor {
    Dict operator()(std::monostate) const { return Dict(); }
    Dict operator()(const std::string& text) const { return text; }
    // The argument is already an ExprTree, so this picks the overload above, not the enclosing
    // function, and does not recurse.
    Dict operator()(const parser::ExprTree& tree) const { return tree_text(tree); }
    Dict operator()(const sql::NodeP& node) const { return node ? Dict(sql::text_form(node)) : Dict(); }
    // Several statements become one JSON string, not an array: two trees whose texts are A and B
    // give "[A, B]". An empty vector gives "[]", which stays distinct from the null written for no
    // parse result.
    Dict operator()(const std::vector<sql::NodeP>& nodes) const {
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

// Written by hand because record_dict would emit an absent optional as null, while here a missing
// text has no key. A text that is present but empty is still written as "".
Dict GenericNode::to_dict() const {
  Dict d = Dict::object();
  detail::put(d, "tag", tag);
  detail::put(d, "attributes", detail::map_dict(attributes));
  if (!children.empty()) detail::put(d, "children", detail::value_dict(children));
  if (text) detail::put(d, "text", *text);
  return d;
}

// For this and the following one-line methods, a field is written only if RecordRows lists it with
// a non-empty key, so adding a struct member alone does not change the output.
Dict MetadataExtension::to_dict() const { return detail::record_dict(*this); }
Dict TableAttribute::to_dict() const { return detail::record_dict(*this); }
Dict Attribute::to_dict() const { return detail::record_dict(*this); }
Dict SourceField::to_dict() const { return detail::record_dict(*this); }
Dict FlatFileConfig::to_dict() const { return detail::record_dict(*this); }
Dict Source::to_dict() const { return detail::record_dict(*this); }
Dict TargetField::to_dict() const { return detail::record_dict(*this); }
Dict TargetIndex::to_dict() const { return detail::record_dict(*this); }
Dict Target::to_dict() const { return detail::record_dict(*this); }
Dict TransformField::to_dict() const { return detail::record_dict(*this); }
Dict Group::to_dict() const { return detail::record_dict(*this); }
Dict Transformation::to_dict() const { return detail::record_dict(*this); }
Dict Connector::to_dict() const { return detail::record_dict(*this); }
Dict Instance::to_dict() const { return detail::record_dict(*this); }
Dict MappingVariable::to_dict() const { return detail::record_dict(*this); }
Dict TargetLoadOrder::to_dict() const { return detail::record_dict(*this); }
Dict Mapping::to_dict() const { return detail::record_dict(*this); }
Dict Mapplet::to_dict() const { return detail::record_dict(*this); }
Dict Task::to_dict() const { return detail::record_dict(*this); }
Dict ConnectionReference::to_dict() const { return detail::record_dict(*this); }
Dict SessionExtension::to_dict() const { return detail::record_dict(*this); }
Dict SessTransformationInst::to_dict() const { return detail::record_dict(*this); }
Dict ConfigReference::to_dict() const { return detail::record_dict(*this); }
Dict SessionComponent::to_dict() const { return detail::record_dict(*this); }
Dict Session::to_dict() const { return detail::record_dict(*this); }
Dict ScheduleInfo::to_dict() const { return detail::record_dict(*this); }
Dict Scheduler::to_dict() const { return detail::record_dict(*this); }
Dict TaskInstance::to_dict() const { return detail::record_dict(*this); }
Dict WorkflowLink::to_dict() const { return detail::record_dict(*this); }
Dict Workflow::to_dict() const { return detail::record_dict(*this); }
Dict Config::to_dict() const { return detail::record_dict(*this); }
Dict Shortcut::to_dict() const { return detail::record_dict(*this); }
Dict Folder::to_dict() const { return detail::record_dict(*this); }
Dict Repository::to_dict() const { return detail::record_dict(*this); }
Dict PowermartAST::to_dict() const { return detail::record_dict(*this); }

// The dictionary is rebuilt on every call and nothing is cached, so changes made to the records
// after an earlier call appear in the next text.
std::string PowermartAST::to_json(int indent) const {
  return support::dumps(to_dict(), {.indent = indent, .ensure_ascii = false});
}

void PowermartAST::dump(const std::filesystem::path& path) const {
  // The whole text is built before the file is touched; the directory is never created.
  support::write_text_file(path, to_json(), /*create_parents=*/false);
}

}  // namespace vz::inf::model
