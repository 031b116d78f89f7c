// SQL that a session runs before and after loading its targets, carried into dbt models as hooks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbt/dbt_model.hpp"
#include "dbt/model_sql_renderer.hpp"
#include "inf/model/export_records.hpp"

namespace vz::dbt {

/// The statements a model runs before and after it is built, each list in the order they run.
struct SessionHooks {
  std::vector<std::string> pre_hooks{};
  std::vector<std::string> post_hooks{};
  /// What could not be carried as written (a dropped COMMIT, a statement that does not read).
  std::vector<std::string> warnings{};

  bool empty() const { return pre_hooks.empty() && post_hooks.empty(); }
};

/// `sql` as hook text, which dbt renders: every mapping parameter "$$NAME" replaced by the dbt variable
/// reference {{ var("NAME") }} (the name keeps its letter case, as the project's vars do), everything
/// else printed literally.
std::string translate_param_refs(std::string_view sql);

/// The pre and post SQL that `session` runs for `mapping` (which may be null). For every instance
/// of the mapping, in instance order, the session's own setting for that instance wins over the
/// mapping's value; without a mapping, the session's instance settings are read in their order.
/// Attributes "Pre SQL"/"Post SQL" of the session itself come first. Each value is split into statements
/// at the ";" outside its strings and comments; they run in order; blank statements are dropped. Each
/// statement is read in the dialect of the database it runs on (a target instance's on the target's, the
/// others' on the mapping's sources', Oracle's when the export names no database type) and written for
/// the model's database as hook text, the table `target_table` (the model's own) as "{{ this }}". What
/// the reading drops or keeps as written (a table hint, a form DuckDB lacks) is a warning; a statement
/// that does not read stays as written, and a bare COMMIT (the model's transaction is dbt's) is dropped,
/// each with a warning.
SessionHooks extract_hooks(const inf::model::Session& session, const inf::model::Mapping* mapping = nullptr,
                           std::string_view target_table = {});

/// The pre and post SQL run for `mapping`, as extract_hooks reads them, by `session` when one runs it
/// (its values first) and else as the mapping's instances state them; with `own_targets`, a target
/// instance's SQL only when it is one of them (the instances whose rows the model loads).
SessionHooks extract_mapping_hooks(const inf::model::Session* session, const inf::model::Mapping& mapping,
                                   std::string_view target_table = {},
                                   const std::vector<std::string>* own_targets = nullptr);

/// The pre and post SQL of a mapping's instances and of the session that runs it, read once for all the
/// mapping's models: `for_model` gives what extract_mapping_hooks gives for one model without reading
/// every instance again.
class MappingHooks {
 public:
  MappingHooks(const inf::model::Session* session, const inf::model::Mapping& mapping);
  SessionHooks for_model(std::string_view target_table = {},
                         const std::vector<std::string>* own_targets = nullptr) const;

 private:
  using PrePost = std::pair<std::optional<std::string>, std::optional<std::string>>;
  struct InstanceHooks {
    std::string name;
    bool is_target = false;
    std::string_view dialect;  // of the database the SQL runs on
    PrePost values;
  };
  std::string owner_;         // "Session 'name'", or the mapping's for SQL no session runs
  std::string_view dialect_;  // of the mapping's sources
  PrePost session_;
  std::vector<InstanceHooks> instances_;  // those that hold some, in instance order
};

/// `hook` (the text of a pre-hook) as it runs before the model's table exists too: a statement that
/// deletes from, updates, truncates or fills the model's own table ("{{ this }}") runs once the table
/// exists (before, an empty table would change nothing); a statement that only reads it reads no rows of
/// `own_columns` until then. Other hooks stay as they are.
std::string first_run_pre_hook(std::string_view hook, const std::vector<RelationColumn>& own_columns);

/// Adds `hooks` to the model's config block: as the last arguments of an existing config call,
/// or as a new block; to a snapshot's config call in its text. Leaves the model unchanged when `hooks` is
/// empty.
void inject_hooks_into_config(DbtModel& model, const SessionHooks& hooks);

}  // namespace vz::dbt
