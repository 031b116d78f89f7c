// HTML pages from mustache templates: every inserted value escaped, and filters, registered by name,
// whose output is safe markup that goes into the page unchanged.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/embedded_file.hpp"

namespace vz::workbench::web {

/// A template that does not parse or render, named with the engine's reason.
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Turns text into safe markup (the filter escapes whatever it takes from the text itself).
using Filter = std::function<std::string(std::string_view text)>;

/// The templates of an application, found by file name.
///
/// A template is mustache: `{{name}}` inserts a value HTML-escaped (dotted names reach into records),
/// `{{#name}}...{{/name}}` repeats over a list or shows a part when the value is true or a record that
/// is not empty, `{{^name}}...{{/name}}` shows a part when it is absent, false or empty, `{{> file}}`
/// includes another template of the set. A filter is applied as a section around the value it takes:
/// `{{#highlight_sql}}{{{model.sql}}}{{/highlight_sql}}`; the section's text is rendered without
/// escaping, handed to the filter, and the filter's result is inserted unchanged. Triple braces
/// belong only inside a filter section.
class TemplateSet {
 public:
  /// The templates among `files` whose path lies under `folder` (e.g. "templates/"), by file name
  /// ("dashboard.html"). Throws TemplateError for a template that does not parse.
  TemplateSet(std::span<const support::EmbeddedFile> files, std::string_view folder);

  /// Registers `filter` under `name`. A value of the context named like a filter or a part is dropped
  /// when a page is rendered, so no data can stand in for either.
  void register_filter(std::string name, Filter filter);

  /// The page made from the template `name` with the members of `context` as its values: texts
  /// as they are (ill-formed UTF-8 replaced), numbers in their JSON form, null, false, empty lists
  /// and empty records as absent. Throws TemplateError for an unknown template or a failed render.
  std::string render(std::string_view name, const nlohmann::ordered_json& context) const;

  /// True when the set holds a template called `name`.
  bool contains(std::string_view name) const { return templates_.find(name) != templates_.end(); }

 private:
  std::map<std::string, std::string, std::less<>> templates_;
  std::map<std::string, Filter, std::less<>> filters_;
  std::set<std::string, std::less<>> reserved_;
};

}  // namespace vz::workbench::web
