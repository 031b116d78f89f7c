/*
 * Turns the TOML specification into option presets, mail settings and a clock epoch. The loaders
 * all go through detail::parse, which answers malformed text with an empty table, so such a file
 * acts like one that sets nothing. load_section cuts out one command's table and anchors its
 * paths, and apply then keeps just the values whose parameters are still at their defaults, so an
 * explicit option wins over the file. Nothing is cached between calls: each load reads the file
 * again.
 */
#include "cli/run_spec.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "core/clock.hpp"
#include "support/fs.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace vz::cli {
namespace {

namespace fs = std::filesystem;

using support::py::strip;

// The entry `key` of `data` as a table: empty when absent; another kind of value is an error.
toml::table table_entry(const toml::table& data, std::string_view key, const fs::path& spec_path) {
  const toml::node* node = data.get(key);
  if (node == nullptr) return {};
  // Returns a copy, so the result stays valid when `data` is a temporary, as it is in load_global.
  if (const toml::table* t = node->as_table()) return *t;
  throw std::invalid_argument(
      fmt::format("Run specification {}: the entry '{}' must be a table", spec_path.string(), key));
}

// Strings are taken first because streaming one would put TOML quotes round it; a number such as
// 587 is streamed and gives "587".
std::string text_form(const toml::node& node) {
  if (const auto* s = node.as_string()) return s->get();
  std::ostringstream out;
  node.visit([&](const auto& value) { out << value; });
  return out.str();
}

// Python's truth value of a TOML value: false, 0, 0.0, "", [] and {} are false.
bool truthy(const toml::node& node) {
  if (auto b = node.as_boolean()) return b->get();
  if (auto i = node.as_integer()) return i->get() != 0;
  if (auto f = node.as_floating_point()) return f->get() != 0.0;
  if (auto s = node.as_string()) return !s->get().empty();
  if (auto a = node.as_array()) return !a->empty();
  if (auto t = node.as_table()) return !t->empty();
  // Dates, times and date-times are what is left, and they count as true, midnight included.
  return true;
}

// Absent and falsy values both give "", so `smtp_user = 0` reads as unset and not as the text "0",
// while 25 gives "25".
std::string text_setting(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr || !truthy(*node)) return "";
  return strip(text_form(*node));
}

// A float is cut toward zero (587.9 gives 587), a flag gives 1 or 0, and a string must pass
// py_int. Dates, arrays, tables and strings that do not convert end in the error built by `fail`.
std::int64_t whole_number(const toml::node& node, const fs::path& spec_path) {
  auto fail = [&] {
    return std::invalid_argument(
        fmt::format("Run specification {}, table [notification]: the value of 'smtp_port' must be a whole "
                    "number, not '{}'",
                    spec_path.string(), text_form(node)));
  };
  if (auto i = node.as_integer()) return i->get();
  if (auto b = node.as_boolean()) return b->get() ? 1 : 0;
  if (auto f = node.as_floating_point()) {
    double v = std::trunc(f->get());
    // Casting a double outside the range of int64 is undefined, and that range ends near 9.22e18,
    // so the bound stops just short of it. NaN and the infinities pass through trunc unchanged and
    // are caught by isfinite.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) throw fail();
    return static_cast<std::int64_t>(v);
  }
  if (auto s = node.as_string()) {
    if (auto value = support::py_int(s->get())) return *value;
  }
  throw fail();
}

// A parameter with no recorded source counts as untouched, as does one filled from a default map.
// Any other source blocks the specification's value.
bool at_default(const CliContext& ctx, const std::string& name) {
  auto source = ctx.get_parameter_source(name);
  return !source || *source == ParameterSource::DEFAULT || *source == ParameterSource::DEFAULT_MAP;
}

// Picks the Epoch alternative by the TOML kind of the value and does no range check of its own.
core::clock::Epoch epoch_of(const toml::node& node) {
  using core::clock::Epoch;
  using namespace std::chrono;
  // Fractions finer than a microsecond are cut off, not rounded: 1999 nanoseconds give 1
  // microsecond.
  auto wall = [](const toml::date& d, const toml::time& t) {
    return support::WallTime{local_days{year{d.year} / month{d.month} / day{d.day}} + hours{t.hour} +
                             minutes{t.minute} + seconds{t.second} +
                             duration_cast<microseconds>(nanoseconds{t.nanosecond})};
  };
  if (auto b = node.as_boolean()) return Epoch{b->get()};
  if (auto i = node.as_integer()) return Epoch{std::int64_t{i->get()}};
  if (auto f = node.as_floating_point()) return Epoch{f->get()};
  if (auto s = node.as_string()) return Epoch{s->get()};
  if (auto dt = node.as_date_time()) {
    const toml::date_time& v = dt->get();
    // Stays empty for a date-time written without an offset, which keeps it distinct from one
    // written with offset zero; +02:00 gives 120 minutes.
    std::optional<microseconds> offset;
    if (v.offset) offset = minutes{v.offset->minutes};
    return Epoch{support::IsoDateTime{wall(v.date, v.time), offset}};
  }
  // A bare date stands for midnight of that day, with no offset.
  if (auto d = node.as_date()) return Epoch{support::IsoDateTime{wall(d->get(), toml::time{}), std::nullopt}};
  if (auto t = node.as_time()) {
    const toml::time& v = t->get();
    return Epoch{core::clock::TimeOfDay{hours{v.hour} + minutes{v.minute} + seconds{v.second} +
                                        duration_cast<microseconds>(nanoseconds{v.nanosecond})}};
  }
  return Epoch{text_form(node)};  // an array or a table: read through its text, which no clock accepts
}

}  // namespace

// A host made up of whitespace alone counts as not set.
bool NotificationConfig::configured() const { return !support::py::is_blank(smtp_host); }

std::string NotificationConfig::effective_from() const {
  std::string from = strip(from_address);
  return from.empty() ? strip(smtp_user) : from;
}

// The mask has a fixed width, so it does not give away the password's length, and an empty
// password prints as empty so that a log shows whether one was set.
std::string format_as(const NotificationConfig& c) {
  return fmt::format(
      "NotificationConfig(smtp_host='{}', smtp_port={}, smtp_user='{}', smtp_password='{}', "
      "from_address='{}', "
      "use_tls={})",
      c.smtp_host, c.smtp_port, c.smtp_user, c.smtp_password.empty() ? "" : "********", c.from_address,
      c.use_tls ? "True" : "False");
}

// The outer keys use underscores because load_section looks them up after replacing the dashes. A
// path option that is not listed here keeps its text as written, so a new one must be added to its
// command's set.
const std::map<std::string, std::set<std::string>, std::less<>>& path_keys() {
  static const std::map<std::string, std::set<std::string>, std::less<>> table{
      {"analyze", {"path", "output"}},
      {"convert", {"path", "output", "rules_dir"}},
      {"reconcile", {"output_dir"}},
      {"serve", {"output_dir"}},
      {"audit_report", {"audit_trail_path", "output"}},
      {"audit_summary", {"audit_file", "output"}},
      {"verify_pdf", {"pdf_path"}},
  };
  return table;
}

namespace detail {

toml::table parse(const fs::path& spec_path) {
  std::string bytes = support::read_text_file(spec_path);
  // A byte-order mark is not TOML; the reader would skip it, so it is refused here.
  if (bytes.starts_with("\xEF\xBB\xBF") || support::find_invalid_utf8(bytes) != std::string_view::npos)
    return {};
  // The read above stays outside this block so that its failure reaches the caller; a syntax error
  // alone becomes an empty table.
  try {
    return toml::parse(bytes, spec_path.string());
  } catch (const toml::parse_error&) {
    return {};
  }
}

toml::table resolve_paths(const toml::table& section, const std::set<std::string>& keys,
                          const fs::path& base_dir) {
  toml::table copy = section;
  for (const std::string& key : keys) {
    // Null when the key is absent or holds something other than a string, and such entries are
    // left as they are.
    auto* value = copy.get_as<std::string>(key);
    if (value == nullptr) continue;
    const std::string& text = value->get();
    // With the base /etc/vz, "out/a.md" becomes "/etc/vz/out/a.md", while "" and "/tmp/x" stay
    // unchanged.
    if (text.empty() || text.front() == '/') continue;
    *value = support::join_path(base_dir, text).string();
  }
  return copy;
}

}  // namespace detail

NotificationConfig load_notification(const fs::path& spec_path) {
  toml::table data;
  try {
    data = detail::parse(spec_path);
  } catch (const std::system_error&) {
    // Covers the failed read alone: a `notification` entry that is not a table, or a bad port,
    // still throws from the code below.
    return {};
  }
  toml::table table = table_entry(data, "notification", spec_path);
  NotificationConfig config;
  config.smtp_host = text_setting(table, "smtp_host");
  // An absent port keeps 587 and an absent `use_tls` keeps true; a key that is present is
  // converted, so `use_tls = 0` turns TLS off.
  if (const toml::node* port = table.get("smtp_port")) config.smtp_port = whole_number(*port, spec_path);
  config.smtp_user = text_setting(table, "smtp_user");
  config.smtp_password = text_setting(table, "smtp_password");
  config.from_address = text_setting(table, "from_address");
  if (const toml::node* tls = table.get("use_tls")) config.use_tls = truthy(*tls);
  return config;
}

toml::table load_section(const fs::path& spec_path, std::string_view command) {
  // Made absolute and canonical first, so relative values do not depend on how the path was
  // spelled, and a symbolic link leads to the directory of the real file.
  fs::path base_dir = fs::weakly_canonical(fs::absolute(spec_path)).parent_path();
  toml::table data = detail::parse(spec_path);
  std::string key(command);
  // Must precede both lookups below: "audit-report" finds the table [audit_report] and the path
  // keys of the same name.
  std::replace(key.begin(), key.end(), '-', '_');
  toml::table section = table_entry(data, key, spec_path);
  auto keys = path_keys().find(key);
  if (keys == path_keys().end()) return section;
  return detail::resolve_paths(section, keys->second, base_dir);
}

toml::table load_global(const fs::path& spec_path) {
  return table_entry(detail::parse(spec_path), "global", spec_path);
}

// The result is keyed by parameter name, not by specification key. If two pairs name the same
// parameter, the later one present in `spec` replaces the earlier.
toml::table apply(const CliContext& ctx, const toml::table& spec,
                  const std::vector<std::pair<std::string, std::string>>& key_map) {
  toml::table resolved;
  for (const auto& [spec_key, parameter] : key_map) {
    const toml::node* value = spec.get(spec_key);
    if (value == nullptr || !at_default(ctx, parameter)) continue;
    resolved.insert_or_assign(parameter, *value);
  }
  return resolved;
}

void apply_global(const CliContext& ctx, const fs::path& spec_path) {
  toml::table glob = load_global(spec_path);
  toml::table det = table_entry(detail::parse(spec_path), "determinism", spec_path);
  // Done before the early return, so the epoch takes effect even when there is no `global` table
  // or no parent context.
  if (const toml::node* epoch = det.get("epoch")) core::clock::freeze(epoch_of(*epoch));
  if (glob.empty() || ctx.parent() == nullptr) return;
  for (const std::string name : {"quiet", "printable"}) {
    const toml::node* value = glob.get(name);
    // The source is looked up in the parent context, but the value goes into this context's `obj`.
    // A value of false is copied too, since the test is for presence.
    if (value != nullptr && at_default(*ctx.parent(), name)) ctx.obj().insert_or_assign(name, *value);
  }
}

}  // namespace vz::cli
