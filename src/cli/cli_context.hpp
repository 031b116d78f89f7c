// The context of a running command: where each option's value came from, the enclosing command's context,
// and the option values shared between commands.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace vz::cli {

/// Where the value of a command-line parameter came from.
enum class ParameterSource { DEFAULT, DEFAULT_MAP, COMMANDLINE, ENVIRONMENT };

/// One command's context: the source of each of its parameters, its parent and the shared values.
class CliContext {
 public:
  /// A top-level context with a new, empty shared object.
  CliContext() : obj_(std::make_shared<toml::table>()) {}
  /// The context of a subcommand of `parent`; it shares the parent's object.
  explicit CliContext(const CliContext& parent) : parent_(&parent), obj_(parent.obj_) {}

  /// Where the named parameter's value came from, or nothing when no source was recorded.
  std::optional<ParameterSource> get_parameter_source(std::string_view name) const {
    auto it = sources_.find(name);
    if (it == sources_.end()) return std::nullopt;
    return it->second;
  }
  /// Records where the named parameter's value came from.
  void set_parameter_source(std::string name, ParameterSource source) { sources_[std::move(name)] = source; }

  /// The enclosing command's context, or null at the top level.
  const CliContext* parent() const { return parent_; }

  /// Option values shared between the commands of one run, by option name; values keep their kind.
  toml::table& obj() const { return *obj_; }

 private:
  const CliContext* parent_ = nullptr;
  std::shared_ptr<toml::table> obj_;
  std::map<std::string, ParameterSource, std::less<>> sources_;
};

}  // namespace vz::cli
