/*
 * Binds each command's options to variables and settles where every value comes from before the
 * command runs. Registering an option files it under its parameter name in the tracker, the key
 * map and the table of assigners. Command::run then works in a fixed order: record command line
 * and environment sources, apply the run specification, check required parameters, call the run
 * function. The sources must be recorded first because the specification is applied against the
 * context that holds them.
 */
#include "cli/commands/command.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "cli/run_spec.hpp"
#include "support/logging.hpp"

namespace vz::cli {
namespace {

// Never returns, which lets the callers below end with it or use a pointer right after testing it.
// Command::run catches the exception and adds the file and table.
[[noreturn]] void wrong_kind(std::string_view key, std::string_view expected) {
  throw std::invalid_argument(fmt::format("the value of '{}' must be {}", key, expected));
}

}  // namespace

void assign_spec_value(const toml::node& value, bool& target, std::string_view key) {
  if (auto b = value.as_boolean()) return void(target = b->get());
  wrong_kind(key, "true or false");
}

void assign_spec_value(const toml::node& value, std::string& target, std::string_view key) {
  if (auto s = value.as_string()) return void(target = s->get());
  wrong_kind(key, "text");
}

void assign_spec_value(const toml::node& value, std::int64_t& target, std::string_view key) {
  if (auto i = value.as_integer()) return void(target = i->get());
  wrong_kind(key, "a whole number");
}

// A whole number is accepted too, so 3 is stored as 3.0. The reverse does not hold: the integer
// overload refuses 3.0.
void assign_spec_value(const toml::node& value, double& target, std::string_view key) {
  if (auto f = value.as_floating_point()) return void(target = f->get());
  if (auto i = value.as_integer()) return void(target = static_cast<double>(i->get()));
  wrong_kind(key, "a number");
}

void assign_spec_value(const toml::node& value, std::vector<std::string>& target, std::string_view key) {
  if (auto s = value.as_string()) return void(target = {s->get()});
  if (auto array = value.as_array()) {
    // Items are gathered apart, so a wrong element throws with the target still unchanged. An
    // empty array gives an empty list.
    std::vector<std::string> items;
    for (const auto& item : *array) {
      const auto* text = item.as_string();
      if (text == nullptr) wrong_kind(key, "text or a list of texts");
      items.push_back(text->get());
    }
    return void(target = std::move(items));
  }
  wrong_kind(key, "text or a list of texts");
}

void OptionTracker::track(CLI::Option* option, std::string name, std::string env) {
  tracked_.push_back({option, std::move(name), std::move(env)});
}

// The command line wins over the environment, and what neither gives is recorded as a default.
// Call it once per parse: a value added from the environment raises the option's count, so a
// second call would record it as COMMANDLINE.
void OptionTracker::record_sources(CliContext& ctx) const {
  for (const Tracked& t : tracked_) {
    if (t.option->count() > 0) {
      ctx.set_parameter_source(t.name, ParameterSource::COMMANDLINE);
      continue;
    }
    const char* value = t.env.empty() ? nullptr : std::getenv(t.env.c_str());
    if (value != nullptr) {
      // Parsing is already over, so the callback has to be run by hand to convert the text and
      // store it in the bound variable.
      t.option->add_result(std::string(value));
      t.option->run_callback();
      ctx.set_parameter_source(t.name, ParameterSource::ENVIRONMENT);
    } else {
      ctx.set_parameter_source(t.name, ParameterSource::DEFAULT);
    }
  }
}

Command::Command(CLI::App& parent, const std::string& name, const std::string& description)
    : name_(name), app_(parent.add_subcommand(name, description)) {}

CLI::Option* Command::flag(const std::string& names, const std::string& name, bool& target,
                           const std::string& help, std::string spec_key) {
  CLI::Option* opt = app_->add_flag(names, target, help);
  std::string key = spec_key.empty() ? name : spec_key;
  // The target is captured by reference and must outlive the command's run; the key is copied.
  bind(opt, name, key, [&target, key](const toml::node& v) { assign_spec_value(v, target, key); });
  return opt;
}

void Command::require(const std::string& name) { required_.push_back(name); }

void Command::bind(CLI::Option* opt, const std::string& name, std::string spec_key,
                   std::function<void(const toml::node&)> assign) {
  tracker_.track(opt, name);
  options_[name] = opt;
  key_map_.emplace_back(spec_key.empty() ? name : std::move(spec_key), name);
  assign_[name] = std::move(assign);
}

void Command::run(const Config& config, const CliContext& root,
                  const std::optional<std::filesystem::path>& spec_path) {
  CliContext ctx(root);
  tracker_.record_sources(ctx);
  toml::table resolved;
  if (spec_path) {
    apply_global(ctx, *spec_path);
    resolved = apply(ctx, load_section(*spec_path, name_), key_map_);
    for (const auto& [parameter, value] : resolved) {
      try {
        // The lookup has no check for a missing entry: it relies on the resolved table holding
        // only parameter names registered through bind.
        assign_.find(parameter.str())->second(value);
      } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(
            fmt::format("Run specification {}, table [{}]: {}", spec_path->string(), spec_table(), e.what()));
      }
    }
  }
  // A default does not satisfy a requirement. The name passed to require must also have been
  // bound, or options_.at throws instead of the usage error.
  for (const std::string& name : required_) {
    const auto source = ctx.get_parameter_source(name);
    const bool given = source == ParameterSource::COMMANDLINE || source == ParameterSource::ENVIRONMENT;
    if (!given && !resolved.contains(name))
      throw UsageError(
          fmt::format("{}: {} is required; give it on the command line or as '{}' in the run "
                      "specification's table [{}]",
                      name_, options_.at(name)->get_name(), spec_key_of(name), spec_table()));
  }
  // Quiet prints errors only, whatever the configured log level.
  if (const auto* quiet = ctx.obj().get_as<bool>("quiet"); quiet && quiet->get()) {
    const auto level = support::level_from_name(config.logging.level);
    support::set_console_level(std::max(level, support::LogLevel::err));
  }
  // The context is a local of this call, so the run function must not keep a reference to it.
  if (run_) run_(CommandRun{config, ctx});
}

std::string Command::spec_table() const {
  std::string table = name_;
  std::replace(table.begin(), table.end(), '-', '_');
  return table;
}

std::string Command::spec_key_of(const std::string& parameter) const {
  for (const auto& [spec_key, name] : key_map_)
    if (name == parameter) return spec_key;
  return parameter;
}

Command& CommandSet::add(const std::string& name, const std::string& description) {
  // Commands are held by pointer, so the returned reference stays valid when the vector grows.
  commands_.push_back(std::make_unique<Command>(app_, name, description));
  return *commands_.back();
}

Command* CommandSet::chosen() const {
  for (const auto& command : commands_)
    if (command->chosen()) return command.get();
  return nullptr;
}

}  // namespace vz::cli
