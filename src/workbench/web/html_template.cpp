#include "workbench/web/html_template.hpp"

#include <set>

#include <kainjow/mustache.hpp>

#include "support/html_entities.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace vz::workbench::web {
namespace {

namespace mustache = kainjow::mustache;
using Json = nlohmann::ordered_json;

bool is_empty_value(const Json& value) {
  return value.is_null() || (value.is_boolean() && !value.get<bool>()) ||
         ((value.is_object() || value.is_array()) && value.empty());
}

// The engine's form of a JSON value. The engine looks filters and included templates up among the
// values, so the `reserved` names (theirs) are never taken from data.
mustache::data to_data(const Json& value, const std::set<std::string, std::less<>>& reserved) {
  if (is_empty_value(value)) return mustache::data(false);
  switch (value.type()) {
    case Json::value_t::boolean:
      return mustache::data(true);
    case Json::value_t::string:
      return mustache::data(support::py::well_formed(value.get_ref<const std::string&>()));
    case Json::value_t::array: {
      mustache::data list = mustache::data::type::list;
      for (const auto& item : value) list.push_back(to_data(item, reserved));
      return list;
    }
    case Json::value_t::object: {
      mustache::data object;
      for (const auto& [key, item] : value.items())
        if (!reserved.contains(key)) object.set(key, to_data(item, reserved));
      return object;
    }
    default:
      return mustache::data(support::dumps(value));
  }
}

// Templates whose file name begins with "_" are parts of pages, included by that name without its
// extension ("{{> _page_head}}").
bool is_partial(const std::string& file_name) { return file_name.starts_with('_'); }
std::string partial_name(const std::string& file_name) { return file_name.substr(0, file_name.rfind('.')); }

mustache::mustache parsed(const std::string& name, const std::string& text) {
  mustache::mustache page(text);
  if (!page.is_valid()) throw TemplateError("template " + name + ": " + page.error_message());
  page.set_custom_escape([](const std::string& s) { return support::html_escape(s); });
  return page;
}

}  // namespace

TemplateSet::TemplateSet(std::span<const support::EmbeddedFile> files, std::string_view folder) {
  for (const auto& file : files) {
    if (!file.path.starts_with(folder)) continue;
    std::string name(file.path.substr(folder.size()));
    std::string text(file.content);
    parsed(name, text);  // refuse a broken template now, not on the first request
    if (is_partial(name)) reserved_.insert(partial_name(name));
    templates_.emplace(std::move(name), std::move(text));
  }
}

void TemplateSet::register_filter(std::string name, Filter filter) {
  reserved_.insert(name);
  filters_.insert_or_assign(std::move(name), std::move(filter));
}

std::string TemplateSet::render(std::string_view name, const Json& context) const {
  const auto found = templates_.find(name);
  if (found == templates_.end()) throw TemplateError("no template named " + std::string(name));
  // The engine keeps state while it renders, so every page gets its own parse of the template.
  mustache::mustache page = parsed(found->first, found->second);
  mustache::data data = context.is_object() ? to_data(context, reserved_) : mustache::data();
  if (!data.is_object()) data = mustache::data();
  for (const auto& entry : templates_) {
    const std::string& text = entry.second;
    if (is_partial(entry.first))
      data.set(partial_name(entry.first), mustache::partial([&text] { return text; }));
  }
  for (const auto& entry : filters_) {
    const Filter& filter = entry.second;
    data.set(entry.first,
             mustache::lambda2([&filter](const std::string& text, const mustache::renderer& render) {
               return filter(render(text, false));
             }));
  }
  std::string html = page.render(data);
  if (!page.is_valid()) throw TemplateError("template " + found->first + ": " + page.error_message());
  return html;
}

}  // namespace vz::workbench::web
