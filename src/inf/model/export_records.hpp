// The records of a parsed export, from the root PowermartAST down to ports and links, each with its
// dictionary form (the export dump is the root's dictionary form written as JSON).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "inf/model/enums.hpp"
#include "inf/model/parse_tree.hpp"
#include "inf/model/text_map.hpp"
#include "sql/ast_node.hpp"

namespace vz::inf::reader {
struct DataflowGraph;
/// The graph's dictionary form (defined with the graph type).
nlohmann::ordered_json graph_to_dict(const DataflowGraph& graph);
}  // namespace vz::inf::reader

// Every field carries an initialiser so that designated initialisers may leave any field out.

namespace vz::inf::model {

/// A dictionary form: keys keep their insertion order.
using Dict = nlohmann::ordered_json;

/// What the reading pipeline stores beside a table attribute's value: nothing, an expression parse
/// tree, one SQL tree or the SQL trees of several statements (text is kept as it is).
using ParsedValue =
    std::variant<std::monostate, std::string, parser::ExprTree, sql::NodeP, std::vector<sql::NodeP>>;

/// The text written for a parsed value: null for nothing, text unchanged, else the tree's text form.
Dict tree_text(const ParsedValue& value);
/// The text written for an expression parse tree: null for none, else its text form.
Dict tree_text(const parser::ExprTree& tree);

// ---------------------------------------------------------------------------------------------
// Generic records

/// An element that no reader knows, kept whole.
struct GenericNode {
  std::string tag{};
  TextMap attributes{};
  std::vector<GenericNode> children{};
  std::optional<std::string> text{};

  Dict to_dict() const;
};

/// A named extension value (METADATAEXTENSION); the yes/no values stay text.
struct MetadataExtension {
  std::string name{};
  std::string vendor_name{};
  std::string domain_name{};
  std::string datatype{};
  std::string value{};
  std::string max_length{};
  std::string description{};
  std::string is_share_read{};
  std::string is_share_write{};
  std::string is_client_visible{};
  std::string is_client_editable{};
  std::string is_reusable{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A named setting of a source, target, transformation or instance (TABLEATTRIBUTE).
struct TableAttribute {
  std::string name{};
  std::string value{};
  /// Filled by the reading pipeline for the expression- and SQL-valued attributes of transformations.
  ParsedValue value_parsed{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A named setting of a session, task, workflow or configuration (ATTRIBUTE).
struct Attribute {
  std::string name{};
  std::string value{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

// ---------------------------------------------------------------------------------------------
// Sources and targets

/// One column of a source definition, with the columns nested inside it (SOURCEFIELD).
struct SourceField {
  std::string name{};
  std::string datatype{};
  std::string precision = "0";
  std::string scale = "0";
  std::string field_number = "0";
  std::string field_type{};
  std::string key_type{};
  std::string nullable{};
  std::string hidden{};
  std::string length = "0";
  std::string level = "0";
  std::string occurs = "0";
  std::string offset = "0";
  std::string physical_length = "0";
  std::string physical_offset = "0";
  std::string picture_text{};
  std::string usage_flags{};
  std::string business_name{};
  std::string description{};
  std::vector<SourceField> children{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// The flat-file settings of a source or target (FLATFILE).
struct FlatFileConfig {
  std::string codepage{};
  std::string delimited{};
  std::string delimiters{};
  std::string escape_character{};
  std::string null_character{};
  std::string null_char_type{};
  std::string quote_character{};
  std::string consecutive_delimiters_as_one{};
  std::string strip_trailing_blanks{};
  std::string pad_bytes{};
  std::string line_sequential{};
  std::string repeatable{};
  std::string skip_rows{};
  std::string row_delimiter{};
  std::string shift_sensitive_data{};
  std::string multi_delimiters_as_and{};
  std::string keep_escape_char{};
  std::string filename{};
  std::string filetype{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A source definition (SOURCE).
struct Source {
  std::string name{};
  std::string database_type{};
  std::string dbdname{};
  std::string description{};
  std::string business_name{};
  std::string object_version = "1";
  std::string owner_name{};
  std::string version_number = "1";
  std::vector<SourceField> fields{};
  std::optional<FlatFileConfig> flatfile{};
  std::vector<TableAttribute> table_attributes{};
  std::vector<MetadataExtension> metadata_extensions{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// One column of a target definition (TARGETFIELD).
struct TargetField {
  std::string name{};
  std::string datatype{};
  std::string precision = "0";
  std::string scale = "0";
  std::string field_number = "0";
  std::string key_type{};
  std::string nullable{};
  std::string picture_text{};
  std::string business_name{};
  std::string description{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// An index of a target definition; its columns only as the INDEXFIELDLIST text (TARGETINDEX).
struct TargetIndex {
  std::string name{};
  std::string index_field_list{};
  std::string unique{};
  std::string description{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A target definition (TARGET).
struct Target {
  std::string name{};
  std::string database_type{};
  std::string description{};
  std::string business_name{};
  std::string object_version = "1";
  std::string constraint{};
  std::string tablespace{};
  std::string version_number = "1";
  std::vector<TargetField> fields{};
  std::vector<TargetIndex> indexes{};
  std::optional<FlatFileConfig> flatfile{};
  std::vector<TableAttribute> table_attributes{};
  std::vector<MetadataExtension> metadata_extensions{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

// ---------------------------------------------------------------------------------------------
// Transformations

/// One port of a transformation (TRANSFORMFIELD).
struct TransformField {
  std::string name{};
  std::string datatype{};
  std::string precision = "0";
  std::string scale = "0";
  EnumOrText<PortType> port_type = PortType::INPUT;
  /// The expression as written; none when absent or empty.
  std::optional<std::string> expression_raw{};
  /// The parse tree of `expression_raw`, set by the reading pipeline.
  parser::ExprTree expression_ast{};
  std::string default_value{};
  std::string description{};
  std::string picture_text{};
  /// The name of the port's group; none when the attribute is absent.
  std::optional<std::string> group_name{};
  /// The port a rank transformation ranks by (never written to the dictionary form).
  bool rankport = false;
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// One group of a transformation, named by the ports that belong to it (GROUP).
struct Group {
  std::string name{};
  std::int64_t order = 0;
  std::optional<std::string> expression_raw{};
  parser::ExprTree expression_ast{};
  std::string type{};
  std::string description{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A transformation definition (TRANSFORMATION).
struct Transformation {
  std::string name{};
  EnumOrText<TransformationType> type{};
  bool reusable = false;
  std::string description{};
  std::string object_version = "1";
  std::string version_number = "1";
  std::vector<TransformField> fields{};
  std::vector<Group> groups{};
  std::vector<TableAttribute> table_attributes{};
  std::vector<MetadataExtension> metadata_extensions{};
  std::vector<SourceField> source_fields{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  /// The ports whose type is a PortType member containing "INPUT", in port order.
  std::vector<const TransformField*> input_ports() const;
  /// The ports whose type is a PortType member containing "OUTPUT", in port order.
  std::vector<const TransformField*> output_ports() const;
  /// The "Sql Query" table attribute.
  std::optional<std::string> sql_query() const;
  /// The "Lookup Sql Override" table attribute.
  std::optional<std::string> lookup_sql_override() const;
  /// The "Lookup table name" table attribute.
  std::optional<std::string> lookup_table_name() const;
  /// The "Update Strategy Expression" table attribute.
  std::optional<std::string> update_strategy_expression() const;
  /// The value of the table attribute `name`, read as every setting is (inf/reader/table_attributes.hpp).
  std::optional<std::string> get_table_attr(std::string_view name) const;

  Dict to_dict() const;
};

// ---------------------------------------------------------------------------------------------
// Mappings and mapplets

/// A link from an output port of one instance to an input port of another (CONNECTOR).
struct Connector {
  std::string from_instance{};
  std::string from_field{};
  std::string from_instance_type{};
  std::string to_instance{};
  std::string to_field{};
  std::string to_instance_type{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// One use of a source, target, transformation or mapplet inside a mapping or mapplet (INSTANCE).
struct Instance {
  std::string name{};
  std::string transformation_name{};
  /// The definition's type as exported ("Source Definition", "Expression", ...).
  std::string transformation_type{};
  EnumOrText<InstanceType> instance_type{};
  bool reusable = false;
  std::string description{};
  std::string dbdname{};
  std::vector<std::string> associated_source_instances{};
  std::vector<TableAttribute> table_attributes{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// A variable or parameter of a mapping, mapplet or session, or a workflow variable.
struct MappingVariable {
  std::string name{};
  std::string datatype{};
  std::string precision = "0";
  std::string scale = "0";
  std::string default_value{};
  std::string description{};
  std::string is_expression_variable{};
  std::string is_param{};
  std::string agg_function{};
  std::string user_defined{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// One entry of the order in which a mapping loads its targets (TARGETLOADORDER).
struct TargetLoadOrder {
  std::string order{};
  std::string target_instance{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A mapping (MAPPING). `sources` shares the folder's own Source records.
struct Mapping {
  std::string name{};
  std::string description{};
  std::string is_valid{};
  std::string object_version = "1";
  std::string version_number = "1";
  std::vector<Transformation> transformations{};
  std::vector<Instance> instances{};
  std::vector<Connector> connectors{};
  std::vector<TargetLoadOrder> target_load_orders{};
  std::vector<MappingVariable> mapping_variables{};
  std::vector<MetadataExtension> metadata_extensions{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};
  /// Set by the graph builder of the reading pipeline and read-only after: copies of the mapping share
  /// it. The graph points into the tree it was built from (its instances and definitions).
  std::shared_ptr<const reader::DataflowGraph> dataflow_graph{};
  /// The folder's sources named by the mapping's source-definition instances, in instance order.
  std::vector<std::shared_ptr<Source>> sources{};

  Dict to_dict() const;
};

/// A mapplet (MAPPLET).
struct Mapplet {
  std::string name{};
  std::string description{};
  std::string is_valid{};
  std::string object_version = "1";
  std::string version_number = "1";
  std::vector<Transformation> transformations{};
  std::vector<Instance> instances{};
  std::vector<Connector> connectors{};
  std::vector<MappingVariable> mapping_variables{};
  std::vector<MetadataExtension> metadata_extensions{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

// ---------------------------------------------------------------------------------------------
// Tasks and sessions

/// A task definition (TASK) of a folder, workflow or session.
struct Task {
  std::string name{};
  std::string type{};
  std::string description{};
  bool reusable = false;
  std::string version_number = "1";
  std::vector<Attribute> attributes{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// A connection used by a session extension (CONNECTIONREFERENCE).
struct ConnectionReference {
  std::string cnx_ref_name{};
  std::string connection_name{};
  std::string connection_type{};
  std::string connection_subtype{};
  std::string variable{};
  std::vector<Attribute> attributes{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// Settings for one mapping instance, with the connections it uses (SESSIONEXTENSION).
struct SessionExtension {
  std::string name{};
  std::string type{};
  std::string subtype{};
  std::string sinstance_name{};
  std::string transformation_type{};
  std::string dsq_inst_name{};
  std::string dsq_inst_type{};
  std::vector<ConnectionReference> connection_references{};
  std::vector<Attribute> attributes{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A session's settings for one transformation instance (SESSTRANSFORMATIONINST).
struct SessTransformationInst {
  std::string sinstance_name{};
  std::string transformation_name{};
  std::string transformation_type{};
  std::string partition_type{};
  std::string is_repartition_point{};
  std::string stage{};
  std::string pipeline{};
  std::vector<Attribute> attributes{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// The session configuration a session uses, by name (CONFIGREFERENCE).
struct ConfigReference {
  std::string ref_object_name{};
  std::string type{};
  std::vector<Attribute> attributes{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A component attached to a session or task instance, by name (SESSIONCOMPONENT).
struct SessionComponent {
  std::string type{};
  std::string ref_object_name{};
  bool reusable = false;
  std::vector<Attribute> attributes{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// A session: one run of one mapping with its connections and settings (SESSION).
struct Session {
  std::string name{};
  std::string description{};
  std::string is_valid{};
  std::string mapping_name{};
  bool reusable = false;
  std::string sort_order{};
  std::string version_number = "1";
  std::vector<SessTransformationInst> transformation_insts{};
  std::optional<ConfigReference> config_reference{};
  std::vector<SessionExtension> session_extensions{};
  std::vector<SessionComponent> components{};
  std::vector<Attribute> attributes{};
  std::vector<Task> tasks{};
  std::vector<MetadataExtension> metadata_extensions{};
  std::vector<MappingVariable> mapping_variables{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

// ---------------------------------------------------------------------------------------------
// Workflows and schedulers

/// The schedule of a scheduler; everything but its type kept as generic trees (SCHEDULEINFO).
struct ScheduleInfo {
  std::string schedule_type{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// A named scheduler of a folder or workflow (SCHEDULER).
struct Scheduler {
  std::string name{};
  std::string description{};
  bool reusable = false;
  std::string version_number = "1";
  std::optional<ScheduleInfo> schedule_info{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// One node of a workflow's task graph (TASKINSTANCE).
struct TaskInstance {
  std::string name{};
  std::string description{};
  std::string task_type{};
  std::string task_name{};
  bool is_enabled = true;
  bool reusable = false;
  std::string version_number = "1";
  std::vector<Attribute> attributes{};
  std::vector<SessionExtension> session_extensions{};
  std::vector<SessionComponent> session_components{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// One edge of a workflow's task graph, with its condition (WORKFLOWLINK).
struct WorkflowLink {
  std::string from_task{};
  std::string to_task{};
  std::string condition{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A workflow or worklet (WORKFLOW, WORKLET); `tasks` are the task instances, `task_defs` the tasks.
struct Workflow {
  std::string name{};
  std::string description{};
  std::string is_valid{};
  std::string is_enabled{};
  std::string server_name{};
  std::string scheduler_name{};
  std::string suspend_on_error{};
  std::string version_number = "1";
  std::string is_service{};
  std::string is_runnable_service{};
  std::string server_domain_name{};
  std::string reusable_scheduler{};
  std::string tasks_must_run_on_server{};
  std::string suspension_email{};
  std::optional<Scheduler> scheduler{};
  std::vector<Session> sessions{};
  std::vector<Task> task_defs{};
  std::vector<TaskInstance> tasks{};
  std::vector<WorkflowLink> links{};
  std::vector<MappingVariable> workflow_variables{};
  std::vector<Attribute> attributes{};
  std::vector<MetadataExtension> metadata_extensions{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};
  /// True for a record read from a folder's WORKLET element.
  bool is_worklet = false;

  /// The task instances: the `tasks` list itself.
  std::vector<TaskInstance>& task_instances() { return tasks; }
  const std::vector<TaskInstance>& task_instances() const { return tasks; }

  Dict to_dict() const;
};

// ---------------------------------------------------------------------------------------------
// Configurations, shortcuts, folders and the root

/// A session configuration object of a folder (CONFIG); not the run configuration.
struct Config {
  std::string name{};
  std::string description{};
  std::string is_default{};
  std::string version_number = "1";
  std::vector<Attribute> attributes{};
  std::vector<MetadataExtension> metadata_extensions{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// A reference from a folder to an object in another folder or repository (SHORTCUT).
struct Shortcut {
  std::string name{};
  std::string repository_name{};
  std::string ref_object_name{};
  std::string referenced_dbd{};
  std::string reference_type{};
  std::string object_type{};
  std::string object_subtype{};
  std::string folder_name{};
  std::string dbdname{};
  std::string comments{};
  std::string version_number = "1";
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// One folder with every definition in it (FOLDER).
struct Folder {
  std::string name{};
  std::string description{};
  std::string owner{};
  std::string group{};
  std::string shared{};
  std::string permissions{};
  std::string uuid{};
  /// The folder's sources; mappings share these records in their own `sources`.
  std::vector<std::shared_ptr<Source>> sources{};
  std::vector<Target> targets{};
  std::vector<Transformation> transformations{};
  std::vector<Mapping> mappings{};
  std::vector<Mapplet> mapplets{};
  std::vector<Workflow> workflows{};
  std::vector<Session> sessions{};
  std::vector<Task> tasks{};
  std::vector<Config> configs{};
  std::vector<Scheduler> schedulers{};
  std::vector<Shortcut> shortcuts{};
  std::vector<Workflow> worklets{};
  std::vector<MetadataExtension> metadata_extensions{};
  TextMap raw_attrs{};
  std::vector<GenericNode> generic_children{};

  Dict to_dict() const;
};

/// One repository of the export (REPOSITORY).
struct Repository {
  std::string name{};
  std::string version{};
  std::string codepage{};
  std::string database_type{};
  /// A deque, so that a folder stays where it is while the reader adds the folders after it.
  std::deque<Folder> folders{};
  TextMap raw_attrs{};

  Dict to_dict() const;
};

/// The root of one parsed export (POWERMART) and the findings collected after reading.
struct PowermartAST {
  std::string creation_date{};
  std::string repository_version{};
  /// A deque, so that a repository and its folders stay where they are while the reader adds more.
  std::deque<Repository> repositories{};
  std::vector<std::string> warnings{};
  TextMap raw_attrs{};

  Dict to_dict() const;
  /// The export dump's JSON text, indented by `indent` spaces per level, non-ASCII written as itself.
  std::string to_json(int indent = 2) const;
  /// Writes `to_json()` to `path` as UTF-8; the directory must exist. Throws on failure.
  void dump(const std::filesystem::path& path) const;
};

}  // namespace vz::inf::model
