/*
 * Turns a FOLDER element, and the CONFIG and SHORTCUT elements inside it, into records. Each
 * reader takes the element's known attributes first; those with a child table then run it over the
 * children, each row appending to one list of the record. The folder reader hands the other kinds,
 * such as mappings and sessions, to readers of their own. Once all of them are in, it ties each
 * mapping to the folder's sources by name.
 */
#include <unordered_map>

#include "inf/parser/xml_reader_elements.hpp"
#include "support/text.hpp"

namespace vz::inf::parser::detail {

using namespace model;

namespace {

// Appends to each mapping's `sources` the folder's own Source record that each of its source-definition
// instances names (by transformation name, else by instance name), in instance order.
void link_sources(Folder& folder) {
  // The keys are views into the names of the Source records, which the folder's shared pointers
  // keep in place while this map lives. With two sources named ORDERS, the key still views the
  // first one's name while the value is the second, so both must stay in the folder.
  std::unordered_map<std::string_view, std::shared_ptr<Source>> by_name;
  for (const auto& source : folder.sources) by_name[source->name] = source;  // a later namesake wins
  for (auto& mapping : folder.mappings) {
    for (const auto& instance : mapping.instances) {
      // Only case is folded: "Source Definition" and "SOURCE DEFINITION" both pass, and instances
      // of other types are skipped.
      if (support::py::lower(instance.transformation_type) != "source definition") continue;
      // Both arms are strings of the instance itself, so the reference binds without a copy. An
      // instance with an empty transformation name and the name ORDERS is looked up as ORDERS.
      const std::string& key =
          instance.transformation_name.empty() ? instance.name : instance.transformation_name;
      // A key that no Source of this folder bears adds nothing, even if a shortcut has that name.
      // Two instances of one source push the same pointer twice, so the list can repeat a record,
      // which it shares with the folder.
      if (auto it = by_name.find(key); it != by_name.end()) mapping.sources.push_back(it->second);
    }
  }
}

}  // namespace

Config parse_config(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "DESCRIPTION", "ISDEFAULT", "VERSIONNUMBER"};
  static constexpr std::array<ChildRule<Config>, 2> kChildren{{
      {"ATTRIBUTE", [](Config& r, const XmlElement& c) { r.attributes.push_back(parse_attribute(c)); }},
      {"METADATAEXTENSION",
       [](Config& r, const XmlElement& c) { r.metadata_extensions.push_back(parse_metadata_extension(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  Config out{
      .name = attrs.take("NAME"),
      .description = attrs.take("DESCRIPTION"),
      .is_default = attrs.take("ISDEFAULT"),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<false>(elem, out, kChildren);
  return out;
}

Shortcut parse_shortcut(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME",          "REPOSITORYNAME", "REFOBJECTNAME", "REFERENCEDDBD",
                               "REFERENCETYPE", "OBJECTTYPE",     "OBJECTSUBTYPE", "FOLDERNAME",
                               "DBDNAME",       "COMMENTS",       "VERSIONNUMBER"};
  // The children of a SHORTCUT are not read.
  auto attrs = extract_attrs(elem, kKnown);
  return {
      .name = attrs.take("NAME"),
      .repository_name = attrs.take("REPOSITORYNAME"),
      .ref_object_name = attrs.take("REFOBJECTNAME"),
      .referenced_dbd = attrs.take("REFERENCEDDBD"),
      .reference_type = attrs.take("REFERENCETYPE"),
      .object_type = attrs.take("OBJECTTYPE"),
      .object_subtype = attrs.take("OBJECTSUBTYPE"),
      .folder_name = attrs.take("FOLDERNAME"),
      .dbdname = attrs.take("DBDNAME"),
      .comments = attrs.take("COMMENTS"),
      .version_number = attrs.take("VERSIONNUMBER", "1"),
      .raw_attrs = attrs.take_raw(),
  };
}

Folder parse_folder(const XmlElement& elem) {
  static const KnownSet kKnown{"NAME", "DESCRIPTION", "OWNER", "GROUP", "SHARED", "PERMISSIONS", "UUID"};
  // Every element kind a folder holds, and the reader that turns it into a record of the folder.
  static constexpr std::array<ChildRule<Folder>, 13> kChildren{{
      {"SOURCE", [](Folder& r,
                    const XmlElement& c) { r.sources.push_back(std::make_shared<Source>(parse_source(c))); }},
      {"TARGET", [](Folder& r, const XmlElement& c) { r.targets.push_back(parse_target(c)); }},
      {"TRANSFORMATION",
       [](Folder& r, const XmlElement& c) { r.transformations.push_back(parse_transformation(c)); }},
      {"MAPPING", [](Folder& r, const XmlElement& c) { r.mappings.push_back(parse_mapping(c)); }},
      {"MAPPLET", [](Folder& r, const XmlElement& c) { r.mapplets.push_back(parse_mapplet(c)); }},
      {"WORKFLOW", [](Folder& r, const XmlElement& c) { r.workflows.push_back(parse_workflow(c)); }},
      {"SESSION", [](Folder& r, const XmlElement& c) { r.sessions.push_back(parse_session(c)); }},
      {"TASK", [](Folder& r, const XmlElement& c) { r.tasks.push_back(parse_task(c)); }},
      {"CONFIG", [](Folder& r, const XmlElement& c) { r.configs.push_back(parse_config(c)); }},
      {"SCHEDULER", [](Folder& r, const XmlElement& c) { r.schedulers.push_back(parse_scheduler(c)); }},
      {"SHORTCUT", [](Folder& r, const XmlElement& c) { r.shortcuts.push_back(parse_shortcut(c)); }},
      {"WORKLET",
       [](Folder& r, const XmlElement& c) {
         r.worklets.push_back(parse_workflow(c));
         // The mark goes on the record just appended, so it has to follow the push_back: before
         // it, back() would be the previous worklet, or undefined for the first one.
         r.worklets.back().is_worklet = true;
       }},
      {"METADATAEXTENSION",
       [](Folder& r, const XmlElement& c) { r.metadata_extensions.push_back(parse_metadata_extension(c)); }},
  }};
  auto attrs = extract_attrs(elem, kKnown);
  Folder out{
      .name = attrs.take("NAME"),
      .description = attrs.take("DESCRIPTION"),
      .owner = attrs.take("OWNER"),
      .group = attrs.take("GROUP"),
      .shared = attrs.take("SHARED"),
      .permissions = attrs.take("PERMISSIONS"),
      .uuid = attrs.take("UUID"),
      .raw_attrs = attrs.take_raw(),
  };
  read_children<true>(elem, out, kChildren);
  // A MAPPING may stand before the SOURCE it names, so linking from the MAPPING row could miss
  // sources still to come.
  link_sources(out);
  return out;
}

}  // namespace vz::inf::parser::detail
