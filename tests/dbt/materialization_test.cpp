/*
 * Checks which dbt config block a model gets, how that block prints, and how a merge key is
 * inferred from a target and its lookups. The set of row actions, or the lack of an analysis,
 * selects the materialization, and the resulting config is mostly compared through its printed
 * text. A UniqueKey can be absent, one string or a list, and the tests keep these apart, since
 * they print and warn differently. Key inference runs on a small graph whose nodes hold raw
 * pointers into the fixture, so the fixture has to outlive each call and its elements must not
 * move.
 */
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbt/update_strategy.hpp"

namespace vz::dbt {
namespace {

using Keys = std::vector<std::string>;

// Fields a row does not set keep their defaults, so on_schema_change='append_new_columns' appears
// unless a row empties it. Items print in a fixed order: materialized, incremental_strategy,
// unique_key, on_schema_change, then the extras.
TEST(Materialization, ConfigBlockText) {
  struct Row {
    MaterializationConfig config;
    std::string expected;
  };
  // In the escaping row, O'Key prints as O\'Key, and a name that already holds a backslash before
  // its quote gets both escaped: \' becomes \\\'. Escaping the quote alone would give \\', where
  // the doubled backslash is a literal one and the quote ends the string.
  const std::vector<Row> rows = {
      {{.materialized = "table"},
       "{{ config(materialized='table', on_schema_change='append_new_columns') }}"},
      {{.materialized = "incremental", .incremental_strategy = "append"},
       "{{ config(materialized='incremental', incremental_strategy='append', "
       "on_schema_change='append_new_columns') }}"},
      {{.materialized = "incremental", .incremental_strategy = "merge", .unique_key = "ID"},
       "{{ config(materialized='incremental', incremental_strategy='merge', unique_key='ID', "
       "on_schema_change='append_new_columns') }}"},
      {{.materialized = "incremental", .incremental_strategy = "merge", .unique_key = Keys{"A", "B"}},
       "{{ config(materialized='incremental', incremental_strategy='merge', unique_key=['A', 'B'], "
       "on_schema_change='append_new_columns') }}"},
      // a one-element list keeps the bracket form
      {{.materialized = "incremental", .unique_key = Keys{"A"}},
       "{{ config(materialized='incremental', unique_key=['A'], on_schema_change='append_new_columns') }}"},
      // empty keys, an empty strategy and an empty on_schema_change leave their items out
      {{.materialized = "incremental", .incremental_strategy = "", .unique_key = Keys{}},
       "{{ config(materialized='incremental', on_schema_change='append_new_columns') }}"},
      {{.materialized = "incremental", .unique_key = "", .on_schema_change = ""},
       "{{ config(materialized='incremental') }}"},
      // extra items follow, in insertion order
      {{.materialized = "table", .extra = {{"schema", "stg"}, {"alias", "orders"}}},
       "{{ config(materialized='table', on_schema_change='append_new_columns', schema='stg', "
       "alias='orders') }}"},
      // names from the export cannot end their literal early
      {{.materialized = "incremental", .unique_key = Keys{"O'Key", "A\\') }}"}},
       "{{ config(materialized='incremental', unique_key=['O\\'Key', 'A\\\\\\') }}'], "
       "on_schema_change='append_new_columns') }}"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.config.to_jinja(), row.expected);
}

// Fills in the actions and leaves the rest of the analysis at its defaults, so the strategy chosen
// in these tests depends on the action set.
UpdateStrategyAnalysis analysis_of(std::set<DmlAction> actions) {
  UpdateStrategyAnalysis analysis;
  analysis.actions = std::move(actions);
  return analysis;
}

// UPDATE or DELETE anywhere in the set leads to merge with the key. INSERT and REJECT, alone or
// together, lead to append, and the key passed in is not printed.
TEST(Materialization, ChosenByActions) {
  using enum DmlAction;
  struct Row {
    // Absent and empty differ: no analysis gives a plain table, while an analysis with an empty
    // action set gives an incremental append.
    std::optional<std::set<DmlAction>> actions;  // nothing: no analysis
    std::string expected;
  };
  const std::string append =
      "{{ config(materialized='incremental', incremental_strategy='append', "
      "on_schema_change='append_new_columns') }}";
  const std::string merge_with_key =
      "{{ config(materialized='incremental', incremental_strategy='merge', unique_key='ID', "
      "on_schema_change='append_new_columns') }}";
  const std::vector<Row> rows = {
      {std::nullopt, "{{ config(materialized='table', on_schema_change='append_new_columns') }}"},
      {std::set{INSERT}, append},
      {std::set{INSERT, REJECT}, append},
      {std::set{REJECT}, append},
      {std::set<DmlAction>{}, append},
      {std::set{UPDATE}, merge_with_key},
      {std::set{DELETE}, merge_with_key},
      {std::set{INSERT, UPDATE, DELETE, REJECT}, merge_with_key},
  };
  for (const auto& row : rows) {
    std::vector<std::string> warnings;
    // The analysis needs a named local, because the next call takes a pointer to it. A row without
    // actions becomes a null pointer there.
    const auto analysis = row.actions ? std::optional(analysis_of(*row.actions)) : std::nullopt;
    const auto config = build_materialization(analysis ? &*analysis : nullptr, "ID", &warnings);
    EXPECT_EQ(config.to_jinja(), row.expected);
    // A key is supplied for each row, so even the merge rows have nothing to warn about.
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(Materialization, MergeWithoutKeyWarnsOnlyWhenTheKeyIsAbsent) {
  const auto analysis = analysis_of({DmlAction::INSERT, DmlAction::UPDATE});
  // Starts with one entry to show that the warning is added after existing ones and the list is
  // not cleared.
  std::vector<std::string> warnings = {"earlier"};
  auto config = build_materialization(&analysis, std::nullopt, &warnings);
  // The missing key does not downgrade the strategy: the result is still merge, with the key left
  // unset for someone to fill in.
  EXPECT_EQ(config.incremental_strategy, "merge");
  EXPECT_FALSE(config.unique_key.has_value());
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "earlier",
                          "Update Strategy requires merge but unique_key could not be inferred \u2014 set "
                          "unique_key manually in dbt_project.yml"}));

  // without a list to append to, the same configuration and no failure
  EXPECT_EQ(build_materialization(&analysis).to_jinja(), config.to_jinja());

  // an empty key is a key: no warning, and no unique_key item
  for (const UniqueKey& empty : {UniqueKey(""), UniqueKey(Keys{})}) {
    // A fresh list for each form of empty key, so a warning from the first pass could not be
    // mistaken for one from the second.
    std::vector<std::string> none;
    const auto merged = build_materialization(&analysis, empty, &none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(merged.to_jinja(),
              "{{ config(materialized='incremental', incremental_strategy='merge', "
              "on_schema_change='append_new_columns') }}");
  }

  // a list key is stored as given
  const auto deleted = analysis_of({DmlAction::DELETE});
  // A DELETE on its own is enough to need a key, and the two-column list must come back as a list
  // in the same order.
  std::vector<std::string> none;
  EXPECT_EQ(build_materialization(&deleted, Keys{"A", "B"}, &none).unique_key, UniqueKey(Keys{"A", "B"}));
  EXPECT_TRUE(none.empty());
}

// Append has no use for a key, so "ID" is discarded from the config itself and not merely hidden
// when it is printed.
TEST(Materialization, InsertOnlyDropsTheGivenKey) {
  const auto analysis = analysis_of({DmlAction::INSERT});
  EXPECT_FALSE(build_materialization(&analysis, "ID").unique_key.has_value());
}

// A mapping with one target and lookups, for key inference.
struct KeyFixture {
  // Graph nodes keep the address of this member, so a copied or moved fixture would hold nodes
  // that still point into the old object.
  inf::model::Target target;
  std::vector<inf::model::Transformation> lookups;  // reserved up front: nodes point into it
  inf::reader::DataflowGraph graph;
  inf::reader::GraphNode target_node;

  explicit KeyFixture(std::vector<inf::model::TargetField> fields, bool resolved = true) {
    target.name = "Customer_Dim";
    target.fields = std::move(fields);
    // Growth past the reserved capacity would move the elements and leave earlier nodes with
    // dangling pointers. A test that needs more than eight lookups must raise this number.
    lookups.reserve(8);
    target_node.instance_name = "TGT_CUSTOMER";
    target_node.transformation_type = "Target Definition";
    // Left unset for an unresolved target, which hides the name "Customer_Dim" from inference and
    // leaves just the instance name to match.
    if (resolved) target_node.transformation_ref = &target;
    // The graph receives its own node from this one, so the fields above have to be set before
    // this line.
    graph.nodes.insert_or_assign(target_node);
  }

  void add_lookup(std::string table, std::optional<std::string> condition,
                  std::string type = "Lookup Procedure") {
    auto& lookup = lookups.emplace_back();
    // The size is read after the element is added, so names run LKP_1, LKP_2 and so on. They must
    // stay distinct, because the graph finds nodes by instance name and a repeat would replace an
    // earlier lookup.
    lookup.name = "LKP_" + std::to_string(lookups.size());
    lookup.table_attributes.push_back({.name = "Lookup table name", .value = std::move(table)});
    // A missing condition adds no attribute at all, which is a different case from an attribute
    // with an empty value.
    if (condition) lookup.table_attributes.push_back({.name = "Lookup condition", .value = *condition});
    inf::reader::GraphNode node;
    node.instance_name = lookup.name;
    node.transformation_type = std::move(type);
    node.transformation_ref = &lookup;
    graph.nodes.insert_or_assign(std::move(node));
  }

  /// The last lookup added, its instance setting `attributes` over its definition's.
  void set_on_instance(std::vector<inf::model::TableAttribute> attributes) {
    // Needs an earlier add_lookup, since back() on an empty vector is undefined. Adding at the end
    // of a deque leaves references to its existing elements valid, so no capacity is reserved
    // here.
    auto& instance = instances.emplace_back();
    instance.name = lookups.back().name;
    instance.table_attributes = std::move(attributes);
    // Copies the stored node to keep its type and definition pointer, then puts it back under the
    // same name with the instance attached. The lookup is therefore replaced and not added twice.
    inf::reader::GraphNode node = *graph.nodes.find(instance.name);
    node.instance_ref = &instance;
    graph.nodes.insert_or_assign(std::move(node));
  }

  UniqueKey key() const { return infer_unique_key(target_node, graph); }

  std::deque<inf::model::Instance> instances;  // nodes point into it
};

inf::model::TargetField field(std::string name, std::string key_type = "") {
  inf::model::TargetField out;
  out.name = std::move(name);
  out.key_type = std::move(key_type);
  return out;
}

// The definition names OTHER_TABLE, which would not match, so a key can come only from the
// instance's settings. The lowercase attribute name shows that case is ignored, and the later
// blank condition does not displace the filled one.
TEST(Materialization, UniqueKeyReadsALookupInstancesOwnSettingsFirst) {
  KeyFixture fixture({field("ID")});
  fixture.add_lookup("OTHER_TABLE", "X = IN_X");
  fixture.set_on_instance({{.name = "lookup table name", .value = "Customer_Dim"},
                           {.name = "Lookup condition", .value = "CUST_ID = IN_CUST_ID"},
                           {.name = "Lookup condition", .value = "  "}});
  EXPECT_EQ(fixture.key(), UniqueKey("CUST_ID"));
}

// Primary key columns are found whatever the case of their key type and keep field order. Two give
// a list, ID then CODE, while a single one gives a plain string and not a one-element list. A
// foreign key does not count.
TEST(Materialization, UniqueKeyFromPrimaryKeyColumns) {
  KeyFixture two({field("ID", "PRIMARY KEY"), field("NAME", "NOT A KEY"), field("CODE", "Primary Key")});
  two.add_lookup("Customer_Dim", "X = IN_X");
  EXPECT_EQ(two.key(), UniqueKey(Keys{"ID", "CODE"}));  // the lookup is not consulted

  KeyFixture one({field("ID", "PRIMARY KEY"), field("NAME")});
  EXPECT_EQ(one.key(), UniqueKey("ID"));

  KeyFixture none({field("ID", "FOREIGN KEY")});
  EXPECT_EQ(none.key(), std::nullopt);
}

// Keys are the left sides of the equality comparisons: "CUST_ID = IN_CUST_ID AND REGION =
// IN_REGION" gives CUST_ID and REGION. Comparisons such as <= and >= are skipped even though they
// contain an equals sign.
TEST(Materialization, UniqueKeyFromLookupsOnTheTarget) {
  struct Row {
    std::string table;
    std::optional<std::string> condition;
    UniqueKey expected;
  };
  const std::vector<Row> rows = {
      {"CUSTOMER_DIM", "CUST_ID = IN_CUST_ID AND REGION = IN_REGION", Keys{"CUST_ID", "REGION"}},
      // only the capital word splits
      {"customer_dim", "CUST_ID = IN_CUST_ID and REGION = IN_REGION", "CUST_ID"},
      // the instance name matches too; an owner prefix does not
      {"tgt_customer", "K=IN_K", "K"},
      {"DW.CUSTOMER_DIM", "CUST_ID = IN_CUST_ID", std::nullopt},
      // range and not-equal comparisons give no key
      {"CUSTOMER_DIM", "EFF_DATE <= IN_DATE AND CUST_ID = IN_CUST_ID AND END_DATE >= IN_DATE", "CUST_ID"},
      {"CUSTOMER_DIM", "A != IN_A", std::nullopt},
      {"CUSTOMER_DIM", "A < IN_A", std::nullopt},
      {"CUSTOMER_DIM", std::nullopt, std::nullopt},
      {"", "A = IN_A", std::nullopt},
  };
  for (const auto& row : rows) {
    // A new fixture per row keeps one row's lookup from matching in the next. The field has no key
    // type, so inference has to turn to the lookup.
    KeyFixture fixture({field("ID")});
    fixture.add_lookup(row.table, row.condition);
    EXPECT_EQ(fixture.key(), row.expected) << row.table << " / " << row.condition.value_or("<none>");
  }
}

// The first three lookups fail on type, missing condition and table name in turn. The fourth
// supplies C and D, and the search stops there: E from the fifth is not merged in, so the order of
// adding matters.
TEST(Materialization, UniqueKeyFromTheFirstLookupWithKeys) {
  KeyFixture fixture({});
  fixture.add_lookup("CUSTOMER_DIM", "A = IN_A", "Expression");  // not a lookup
  fixture.add_lookup("CUSTOMER_DIM", std::nullopt);
  fixture.add_lookup("OTHER", "B = IN_B");
  fixture.add_lookup("Customer_Dim", "C = IN_C AND D = IN_D");
  fixture.add_lookup("CUSTOMER_DIM", "E = IN_E");
  EXPECT_EQ(fixture.key(), UniqueKey(Keys{"C", "D"}));

  // an unresolved target is matched by its instance name only
  KeyFixture unresolved({}, false);
  // Would match if the target's own name were known. Here it is passed over, and the key comes
  // from the next lookup.
  unresolved.add_lookup("CUSTOMER_DIM", "A = IN_A");
  unresolved.add_lookup("TGT_Customer", "B = IN_B");
  EXPECT_EQ(unresolved.key(), UniqueKey("B"));
}

}  // namespace
}  // namespace vz::dbt
