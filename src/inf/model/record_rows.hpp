// Each export record described once, as rows: the XML attribute or child element a member is read
// from and the dictionary key it is written under. The rows drive the export reader (its known
// attributes and children) and every record's dictionary form; their order is the dictionary's key order.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "inf/model/export_records.hpp"

namespace vz::inf::model {

/// One member of the record `R`. `xml` names the XML attribute (for text, yes/no, enumeration, optional
/// text and number members) or the child element (for record, record-list and name-list members) the
/// member is read from; empty when the reader does not fill it. `key` is its dictionary key; empty when
/// it is not written. An absent attribute leaves the member at its default.
template <class R, class M>
struct Row {
  // The row does not own its text. Both names are views, which is sound because the rows are built
  // from string literals that live as long as the program; a view of a temporary string would
  // dangle.
  std::string_view xml;
  // The member's type is part of the row's type, so code that walks the rows can choose at compile
  // time how to read or write it. The same pointer serves both directions: it is applied to
  // whichever record is at hand.
  M R::*member;
  // The makers below fill these fields by position, in the order xml, member, key, blank_is_none.
  // Reordering the fields means changing every maker, and since both names have the same type, a
  // swap of the two would still compile.
  std::string_view key;
  /// Optional text only: a present but empty attribute counts as absent.
  bool blank_is_none = false;
};

/// Kinds of member types, for the code that walks the rows.
namespace detail {
// Each trait answers false in its general form and true in the specialisation that follows. The
// match is exact: a vector of int matches, but a const vector of int or a reference to one does
// not, so callers must strip const and references from the type first.
template <class T>
struct IsVector : std::false_type {};
// Only vectors with the default allocator match, because the second template argument is left at
// its default.
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
/// The lists of folders and repositories, which the reader fills while their earlier items are read.
template <class T>
struct IsDeque : std::false_type {};
// Appending to a deque leaves references to its existing items valid, whereas a growing vector may
// move them. That is why these lists have a trait of their own instead of counting as vectors.
template <class T>
struct IsDeque<std::deque<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
// This matches an optional of anything, so the code that walks the rows still has to look at the
// type inside to tell text from a number or a record.
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
// Only shared_ptr itself matches. A class derived from it, such as GraphSlot, gives false and
// needs its own case wherever it is a member.
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsEnumOrText : std::false_type {};
// An optional that holds such a value is an optional to these traits, not an enumeration. The
// outer layer has to be tested and unwrapped before this one can answer true.
template <class E>
struct IsEnumOrText<EnumOrText<E>> : std::true_type {};
}  // namespace detail

/// The rows of one record type, specialised below: `static constexpr std::tuple kRows{...}`.
template <class R>
struct RecordRows;

/// The ways a row is made; every RecordRows specialisation derives from this.
struct RowMakers {
  /// A member read from `xml` and written under `key`.
  template <class R, class M>
  static constexpr Row<R, M> row(std::string_view xml, M R::*member, std::string_view key) {
    // Both template arguments are deduced from the member pointer, so a table never spells out a
    // member's type. The flag is left out and stays false: row("NAME", &R::name, "name") gives xml
    // "NAME", key "name" and blank_is_none false.
    return {xml, member, key};
  }
  /// Optional text read from `xml`, where an empty value counts as absent.
  template <class R, class M>
  static constexpr Row<R, M> non_blank(std::string_view xml, M R::*member, std::string_view key) {
    // The only maker that sets the flag. With it, EXPRESSION="" leaves the member as if the
    // attribute were not there, while the same empty text read through row() counts as present.
    return {xml, member, key, true};
  }
  /// A member the reader does not fill (the reading pipeline does, or nobody).
  template <class R, class M>
  static constexpr Row<R, M> written(M R::*member, std::string_view key) {
    // The empty braces make an empty xml name, which marks the member as not read. Its place in
    // the tuple still fixes where its key appears in the dictionary.
    return {{}, member, key};
  }
  /// A member that is read but never written to the dictionary form.
  template <class R, class M>
  static constexpr Row<R, M> read_only(std::string_view xml, M R::*member) {
    // The empty braces make an empty key, so the member is filled from the export but adds nothing
    // to the dictionary form.
    return {xml, member, {}};
  }
};

// ---------------------------------------------------------------------------------------------
// Generic records

template <>
struct RecordRows<MetadataExtension> : RowMakers {
  using R = MetadataExtension;
  // A tuple is needed because rows for members of different types are themselves different types,
  // which an array could not hold. The makers can be called in this initialiser because they
  // belong to a base class that is already complete; a constexpr function declared in this struct
  // itself could not be used here yet. The general template is declared but not defined, so
  // walking the rows of a record without a specialisation fails to compile.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("VENDORNAME", &R::vendor_name, "vendor_name"),
      row("DOMAINNAME", &R::domain_name, "domain_name"),
      row("DATATYPE", &R::datatype, "datatype"),
      row("VALUE", &R::value, "value"),
      row("MAXLENGTH", &R::max_length, "max_length"),
      row("DESCRIPTION", &R::description, "description"),
      row("ISSHAREREAD", &R::is_share_read, "is_share_read"),
      row("ISSHAREWRITE", &R::is_share_write, "is_share_write"),
      row("ISCLIENTVISIBLE", &R::is_client_visible, "is_client_visible"),
      row("ISCLIENTEDITABLE", &R::is_client_editable, "is_client_editable"),
      row("ISREUSABLE", &R::is_reusable, "is_reusable"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<TableAttribute> : RowMakers {
  using R = TableAttribute;
  // The text read from VALUE and value_parsed are separate members with separate keys. The reader
  // fills only the first, and the second is written directly after it so that both forms stay side
  // by side in the output.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("VALUE", &R::value, "value"),
      written(&R::value_parsed, "value_parsed"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<Attribute> : RowMakers {
  using R = Attribute;
  // The shortest way to see the order rule: these rows give the keys name, value, raw_attrs in
  // that order. Unlike a table attribute, this record has no parsed form of its value.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("VALUE", &R::value, "value"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

// ---------------------------------------------------------------------------------------------
// Sources and targets

template <>
struct RecordRows<SourceField> : RowMakers {
  using R = SourceField;
  // The SOURCEFIELD row names the same element the record itself is read from, so fields can nest,
  // with the inner ones under "children". LENGTH and PHYSICALLENGTH, like OFFSET and
  // PHYSICALOFFSET, are separate attributes with separate keys, and neither stands in for the
  // other.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DATATYPE", &R::datatype, "datatype"),
      row("PRECISION", &R::precision, "precision"),
      row("SCALE", &R::scale, "scale"),
      row("FIELDNUMBER", &R::field_number, "field_number"),
      row("FIELDTYPE", &R::field_type, "field_type"),
      row("KEYTYPE", &R::key_type, "key_type"),
      row("NULLABLE", &R::nullable, "nullable"),
      row("HIDDEN", &R::hidden, "hidden"),
      row("LENGTH", &R::length, "length"),
      row("LEVEL", &R::level, "level"),
      row("OCCURS", &R::occurs, "occurs"),
      row("OFFSET", &R::offset, "offset"),
      row("PHYSICALLENGTH", &R::physical_length, "physical_length"),
      row("PHYSICALOFFSET", &R::physical_offset, "physical_offset"),
      row("PICTURETEXT", &R::picture_text, "picture_text"),
      row("USAGE_FLAGS", &R::usage_flags, "usage_flags"),
      row("BUSINESSNAME", &R::business_name, "business_name"),
      row("DESCRIPTION", &R::description, "description"),
      row("SOURCEFIELD", &R::children, "children"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

// Both Source and Target have a FLATFILE row, so a change to these keys shows up in the
// dictionaries of sources and targets alike.
template <>
struct RecordRows<FlatFileConfig> : RowMakers {
  using R = FlatFileConfig;
  // The keys are written by hand and not derived from the XML names: CONSECDELIMITERSASONE becomes
  // consecutive_delimiters_as_one, and PADBYTES becomes pad_bytes. Some XML names contain
  // underscores and others do not, so each must be copied exactly as the export spells it.
  static constexpr std::tuple kRows{
      row("CODEPAGE", &R::codepage, "codepage"),
      row("DELIMITED", &R::delimited, "delimited"),
      row("DELIMITERS", &R::delimiters, "delimiters"),
      row("ESCAPE_CHARACTER", &R::escape_character, "escape_character"),
      row("NULL_CHARACTER", &R::null_character, "null_character"),
      row("NULLCHARTYPE", &R::null_char_type, "null_char_type"),
      row("QUOTE_CHARACTER", &R::quote_character, "quote_character"),
      row("CONSECDELIMITERSASONE", &R::consecutive_delimiters_as_one, "consecutive_delimiters_as_one"),
      row("STRIPTRAILINGBLANKS", &R::strip_trailing_blanks, "strip_trailing_blanks"),
      row("PADBYTES", &R::pad_bytes, "pad_bytes"),
      row("LINESEQUENTIAL", &R::line_sequential, "line_sequential"),
      row("REPEATABLE", &R::repeatable, "repeatable"),
      row("SKIPROWS", &R::skip_rows, "skip_rows"),
      row("ROWDELIMITER", &R::row_delimiter, "row_delimiter"),
      row("SHIFTSENSITIVEDATA", &R::shift_sensitive_data, "shift_sensitive_data"),
      row("MULTIDELIMITERSASAND", &R::multi_delimiters_as_and, "multi_delimiters_as_and"),
      row("KEEPESCAPECHAR", &R::keep_escape_char, "keep_escape_char"),
      row("FILENAME", &R::filename, "filename"),
      row("FILETYPE", &R::filetype, "filetype"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<Source> : RowMakers {
  using R = Source;
  // OBJECTVERSION and VERSIONNUMBER are two attributes and keep two keys. Attributes come first
  // and child elements after them, and the two members the reader does not fill through rows close
  // the dictionary.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DATABASETYPE", &R::database_type, "database_type"),
      row("DBDNAME", &R::dbdname, "dbdname"),
      row("DESCRIPTION", &R::description, "description"),
      row("BUSINESSNAME", &R::business_name, "business_name"),
      row("OBJECTVERSION", &R::object_version, "object_version"),
      row("OWNERNAME", &R::owner_name, "owner_name"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("SOURCEFIELD", &R::fields, "fields"),
      row("FLATFILE", &R::flatfile, "flatfile"),
      row("TABLEATTRIBUTE", &R::table_attributes, "table_attributes"),
      row("METADATAEXTENSION", &R::metadata_extensions, "metadata_extensions"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

template <>
struct RecordRows<TargetField> : RowMakers {
  using R = TargetField;
  // This is not the source field table with another name. It has no FIELDTYPE, HIDDEN, LEVEL,
  // OCCURS or USAGE_FLAGS row, no length or offset rows and no nested fields, and its dictionary
  // has no generic_children key. A row added to one table is not picked up by the other.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DATATYPE", &R::datatype, "datatype"),
      row("PRECISION", &R::precision, "precision"),
      row("SCALE", &R::scale, "scale"),
      row("FIELDNUMBER", &R::field_number, "field_number"),
      row("KEYTYPE", &R::key_type, "key_type"),
      row("NULLABLE", &R::nullable, "nullable"),
      row("PICTURETEXT", &R::picture_text, "picture_text"),
      row("BUSINESSNAME", &R::business_name, "business_name"),
      row("DESCRIPTION", &R::description, "description"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

// Where two rows share a line they still count from left to right, so the keys come out as name,
// index_field_list, unique, description, raw_attrs.
template <>
struct RecordRows<TargetIndex> : RowMakers {
  using R = TargetIndex;
  // The index's columns are known only from INDEXFIELDLIST: its children are not read.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),       row("INDEXFIELDLIST", &R::index_field_list, "index_field_list"),
      row("UNIQUE", &R::unique, "unique"), row("DESCRIPTION", &R::description, "description"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<Target> : RowMakers {
  using R = Target;
  // The shared rows follow the order used for Source, but the tables differ in content: only a
  // target has CONSTRAINT, TABLESPACE and TARGETINDEX, and only a source has DBDNAME and
  // OWNERNAME. Code that handles both dictionaries cannot expect the same set of keys.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DATABASETYPE", &R::database_type, "database_type"),
      row("DESCRIPTION", &R::description, "description"),
      row("BUSINESSNAME", &R::business_name, "business_name"),
      row("OBJECTVERSION", &R::object_version, "object_version"),
      row("CONSTRAINT", &R::constraint, "constraint"),
      row("TABLESPACE", &R::tablespace, "tablespace"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("TARGETFIELD", &R::fields, "fields"),
      row("TARGETINDEX", &R::indexes, "indexes"),
      row("FLATFILE", &R::flatfile, "flatfile"),
      row("TABLEATTRIBUTE", &R::table_attributes, "table_attributes"),
      row("METADATAEXTENSION", &R::metadata_extensions, "metadata_extensions"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

// ---------------------------------------------------------------------------------------------
// Transformations

template <>
struct RecordRows<TransformField> : RowMakers {
  using R = TransformField;
  // No child rows: every child of a port is kept whole.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DATATYPE", &R::datatype, "datatype"),
      row("PRECISION", &R::precision, "precision"),
      row("SCALE", &R::scale, "scale"),
      row("PORTTYPE", &R::port_type, "port_type"),
      non_blank("EXPRESSION", &R::expression_raw, "expression_raw"),
      written(&R::expression_ast, "expression_ast"),
      row("DEFAULTVALUE", &R::default_value, "default_value"),
      row("DESCRIPTION", &R::description, "description"),
      row("PICTURETEXT", &R::picture_text, "picture_text"),
      row("GROUP", &R::group_name, "group_name"),
      read_only("RANKPORT", &R::rankport),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

// EXPRESSION is handled here just as it is for a port: an empty value counts as absent, and
// expression_ast is written right after the raw text. Changing that treatment in one table alone
// would make groups and ports disagree about what an empty expression means.
template <>
struct RecordRows<Group> : RowMakers {
  using R = Group;
  // ORDER and TYPE are the group's own attributes. The group carries no list of its ports; a port
  // names its group through its GROUP attribute instead, written there as group_name.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("ORDER", &R::order, "order"),
      non_blank("EXPRESSION", &R::expression_raw, "expression_raw"),
      written(&R::expression_ast, "expression_ast"),
      row("TYPE", &R::type, "type"),
      row("DESCRIPTION", &R::description, "description"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<Transformation> : RowMakers {
  using R = Transformation;
  // GROUP is a child element here and fills the list of groups, while on a port the same name is
  // an attribute. The names do not clash because each record's rows are looked up on their own.
  // SOURCEFIELD children are kept under source_fields, apart from the TRANSFORMFIELD ports under
  // fields.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("TYPE", &R::type, "type"),
      row("REUSABLE", &R::reusable, "reusable"),
      row("DESCRIPTION", &R::description, "description"),
      row("OBJECTVERSION", &R::object_version, "object_version"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("TRANSFORMFIELD", &R::fields, "fields"),
      row("GROUP", &R::groups, "groups"),
      row("TABLEATTRIBUTE", &R::table_attributes, "table_attributes"),
      row("METADATAEXTENSION", &R::metadata_extensions, "metadata_extensions"),
      row("SOURCEFIELD", &R::source_fields, "source_fields"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

// ---------------------------------------------------------------------------------------------
// Mappings and mapplets

template <>
struct RecordRows<Connector> : RowMakers {
  using R = Connector;
  // The keys come in two runs of three, first the from end and then the to end, each as instance,
  // field, instance type. The XML names differ only in their FROM or TO prefix, so a mixed-up pair
  // would compile and silently turn connections around.
  static constexpr std::tuple kRows{
      row("FROMINSTANCE", &R::from_instance, "from_instance"),
      row("FROMFIELD", &R::from_field, "from_field"),
      row("FROMINSTANCETYPE", &R::from_instance_type, "from_instance_type"),
      row("TOINSTANCE", &R::to_instance, "to_instance"),
      row("TOFIELD", &R::to_field, "to_field"),
      row("TOINSTANCETYPE", &R::to_instance_type, "to_instance_type"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<Instance> : RowMakers {
  using R = Instance;
  // TYPE is stored as instance_type to keep it apart from transformation_type, which has its own
  // attribute. The underscores in TRANSFORMATION_NAME and TRANSFORMATION_TYPE matter: the
  // session's transformation records use TRANSFORMATIONNAME and TRANSFORMATIONTYPE without them.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("TRANSFORMATION_NAME", &R::transformation_name, "transformation_name"),
      row("TRANSFORMATION_TYPE", &R::transformation_type, "transformation_type"),
      row("TYPE", &R::instance_type, "instance_type"),
      row("REUSABLE", &R::reusable, "reusable"),
      row("DESCRIPTION", &R::description, "description"),
      row("DBDNAME", &R::dbdname, "dbdname"),
      // The NAME of each such child.
      row("ASSOCIATED_SOURCE_INSTANCE", &R::associated_source_instances, "associated_source_instances"),
      row("TABLEATTRIBUTE", &R::table_attributes, "table_attributes"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

template <>
struct RecordRows<MappingVariable> : RowMakers {
  using R = MappingVariable;
  // MAPPINGVARIABLE rows appear in Mapping, Mapplet and Session. DEFAULTVALUE goes through row(),
  // so an empty default is kept as a present value and not treated as a missing one.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DATATYPE", &R::datatype, "datatype"),
      row("PRECISION", &R::precision, "precision"),
      row("SCALE", &R::scale, "scale"),
      row("DEFAULTVALUE", &R::default_value, "default_value"),
      row("DESCRIPTION", &R::description, "description"),
      row("ISEXPRESSIONVARIABLE", &R::is_expression_variable, "is_expression_variable"),
      row("ISPARAM", &R::is_param, "is_param"),
      row("AGGFUNCTION", &R::agg_function, "agg_function"),
      row("USERDEFINED", &R::user_defined, "user_defined"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<TargetLoadOrder> : RowMakers {
  using R = TargetLoadOrder;
  // Of the records here, only Mapping has a row for this element. ORDER comes first, so the
  // dictionary opens with the position and then names the target instance.
  static constexpr std::tuple kRows{
      row("ORDER", &R::order, "order"),
      row("TARGETINSTANCE", &R::target_instance, "target_instance"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<Mapping> : RowMakers {
  using R = Mapping;
  // Neither dataflow_graph nor sources has an XML name, so reading the mapping's element alone
  // leaves them at their defaults. They are filled by later steps, and a dictionary made before
  // those steps shows them unfilled. Their place between raw_attrs and generic_children is part of
  // the output order.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DESCRIPTION", &R::description, "description"),
      row("ISVALID", &R::is_valid, "is_valid"),
      row("OBJECTVERSION", &R::object_version, "object_version"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("TRANSFORMATION", &R::transformations, "transformations"),
      row("INSTANCE", &R::instances, "instances"),
      row("CONNECTOR", &R::connectors, "connectors"),
      row("TARGETLOADORDER", &R::target_load_orders, "target_load_orders"),
      row("MAPPINGVARIABLE", &R::mapping_variables, "mapping_variables"),
      row("METADATAEXTENSION", &R::metadata_extensions, "metadata_extensions"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::dataflow_graph, "dataflow_graph"),
      written(&R::sources, "sources"),
      written(&R::generic_children, "generic_children"),
  };
};

// The rows otherwise follow Mapping, but there is no dataflow_graph and no sources key, so code
// that reads a mapplet's dictionary must not look for them.
template <>
struct RecordRows<Mapplet> : RowMakers {
  using R = Mapplet;
  // No TARGETLOADORDER row: such a child of a mapplet is kept whole.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DESCRIPTION", &R::description, "description"),
      row("ISVALID", &R::is_valid, "is_valid"),
      row("OBJECTVERSION", &R::object_version, "object_version"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("TRANSFORMATION", &R::transformations, "transformations"),
      row("INSTANCE", &R::instances, "instances"),
      row("CONNECTOR", &R::connectors, "connectors"),
      row("MAPPINGVARIABLE", &R::mapping_variables, "mapping_variables"),
      row("METADATAEXTENSION", &R::metadata_extensions, "metadata_extensions"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

// ---------------------------------------------------------------------------------------------
// Tasks and sessions

template <>
struct RecordRows<Task> : RowMakers {
  using R = Task;
  // The element name ATTRIBUTE is easily misread: it names child elements that are collected into
  // a list, not an XML attribute of the task. The other records with an ATTRIBUTE row use it the
  // same way.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("TYPE", &R::type, "type"),
      row("DESCRIPTION", &R::description, "description"),
      row("REUSABLE", &R::reusable, "reusable"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

template <>
struct RecordRows<ConnectionReference> : RowMakers {
  using R = ConnectionReference;
  // CNXREFNAME and CONNECTIONNAME are two different names and are kept under separate keys.
  // Replacing one by the other would lose which reference used which connection.
  static constexpr std::tuple kRows{
      row("CNXREFNAME", &R::cnx_ref_name, "cnx_ref_name"),
      row("CONNECTIONNAME", &R::connection_name, "connection_name"),
      row("CONNECTIONTYPE", &R::connection_type, "connection_type"),
      row("CONNECTIONSUBTYPE", &R::connection_subtype, "connection_subtype"),
      row("VARIABLE", &R::variable, "variable"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<SessionExtension> : RowMakers {
  using R = SessionExtension;
  // Connection references are nested inside the extension and written before its attributes. Each
  // reference has an ATTRIBUTE row of its own, so settings of a connection and settings of the
  // extension stay in separate lists.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("TYPE", &R::type, "type"),
      row("SUBTYPE", &R::subtype, "subtype"),
      row("SINSTANCENAME", &R::sinstance_name, "sinstance_name"),
      row("TRANSFORMATIONTYPE", &R::transformation_type, "transformation_type"),
      row("DSQINSTNAME", &R::dsq_inst_name, "dsq_inst_name"),
      row("DSQINSTTYPE", &R::dsq_inst_type, "dsq_inst_type"),
      row("CONNECTIONREFERENCE", &R::connection_references, "connection_references"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<SessTransformationInst> : RowMakers {
  using R = SessTransformationInst;
  // There is no NAME row, so the dictionary has no "name" key. The record is identified by
  // sinstance_name, which comes first, and by transformation_name.
  static constexpr std::tuple kRows{
      row("SINSTANCENAME", &R::sinstance_name, "sinstance_name"),
      row("TRANSFORMATIONNAME", &R::transformation_name, "transformation_name"),
      row("TRANSFORMATIONTYPE", &R::transformation_type, "transformation_type"),
      row("PARTITIONTYPE", &R::partition_type, "partition_type"),
      row("ISREPARTITIONPOINT", &R::is_repartition_point, "is_repartition_point"),
      row("STAGE", &R::stage, "stage"),
      row("PIPELINE", &R::pipeline, "pipeline"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

template <>
struct RecordRows<ConfigReference> : RowMakers {
  using R = ConfigReference;
  // The reference name comes before the type here, while SessionComponent puts the type first. The
  // order is visible in the output, so bringing the two tables into line would change the
  // dictionaries.
  static constexpr std::tuple kRows{
      row("REFOBJECTNAME", &R::ref_object_name, "ref_object_name"),
      row("TYPE", &R::type, "type"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<SessionComponent> : RowMakers {
  using R = SessionComponent;
  // Unlike a ConfigReference, a component also records whether it is reusable and has a
  // generic_children key for children that no row names.
  static constexpr std::tuple kRows{
      row("TYPE", &R::type, "type"),
      row("REFOBJECTNAME", &R::ref_object_name, "ref_object_name"),
      row("REUSABLE", &R::reusable, "reusable"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

template <>
struct RecordRows<Session> : RowMakers {
  using R = Session;
  // SESSIONCOMPONENT children are written as "components" here but as "session_components" for a
  // task instance, and TASK children are written as "tasks". A reader of the dictionary has to
  // know which record it holds before it picks a key.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DESCRIPTION", &R::description, "description"),
      row("ISVALID", &R::is_valid, "is_valid"),
      row("MAPPINGNAME", &R::mapping_name, "mapping_name"),
      row("REUSABLE", &R::reusable, "reusable"),
      row("SORTORDER", &R::sort_order, "sort_order"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("SESSTRANSFORMATIONINST", &R::transformation_insts, "transformation_insts"),
      row("CONFIGREFERENCE", &R::config_reference, "config_reference"),
      row("SESSIONEXTENSION", &R::session_extensions, "session_extensions"),
      row("SESSIONCOMPONENT", &R::components, "components"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      row("TASK", &R::tasks, "tasks"),
      row("METADATAEXTENSION", &R::metadata_extensions, "metadata_extensions"),
      row("MAPPINGVARIABLE", &R::mapping_variables, "mapping_variables"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

// ---------------------------------------------------------------------------------------------
// Workflows and schedulers

template <>
struct RecordRows<ScheduleInfo> : RowMakers {
  using R = ScheduleInfo;
  // No child rows: the schedule's settings live only in its children, kept whole.
  static constexpr std::tuple kRows{
      row("SCHEDULETYPE", &R::schedule_type, "schedule_type"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

template <>
struct RecordRows<Scheduler> : RowMakers {
  using R = Scheduler;
  // The schedule's details sit one level down, under schedule_info. This record has no
  // generic_children key itself; the nested ScheduleInfo has one, and the settings are found
  // there.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DESCRIPTION", &R::description, "description"),
      row("REUSABLE", &R::reusable, "reusable"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("SCHEDULEINFO", &R::schedule_info, "schedule_info"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<TaskInstance> : RowMakers {
  using R = TaskInstance;
  // TASKNAME names the task that this instance refers to, while NAME is the instance's own name,
  // and the two may differ. Extensions and components can be given on the instance as well as on a
  // session, so both records have rows for them.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DESCRIPTION", &R::description, "description"),
      row("TASKTYPE", &R::task_type, "task_type"),
      row("TASKNAME", &R::task_name, "task_name"),
      row("ISENABLED", &R::is_enabled, "is_enabled"),
      row("REUSABLE", &R::reusable, "reusable"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      row("SESSIONEXTENSION", &R::session_extensions, "session_extensions"),
      row("SESSIONCOMPONENT", &R::session_components, "session_components"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

template <>
struct RecordRows<WorkflowLink> : RowMakers {
  using R = WorkflowLink;
  // CONDITION uses row() and not non_blank(), so an empty condition counts as a present, empty
  // text. Switching makers would make it look the same as a link without the attribute.
  static constexpr std::tuple kRows{
      row("FROMTASK", &R::from_task, "from_task"),
      row("TOTASK", &R::to_task, "to_task"),
      row("CONDITION", &R::condition, "condition"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

// TASK elements become task_defs, while the plain key "tasks" holds the TASKINSTANCE elements.
// Swapping those keys would still compile but would exchange definitions and their uses. No
// attribute supplies is_worklet: it is written between suspension_email and scheduler, and it
// tells the two kinds of element apart in the output.
template <>
struct RecordRows<Workflow> : RowMakers {
  using R = Workflow;
  // Read from a WORKFLOW or a WORKLET element; a WORKLET nested in a workflow has no row and is kept whole.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DESCRIPTION", &R::description, "description"),
      row("ISVALID", &R::is_valid, "is_valid"),
      row("ISENABLED", &R::is_enabled, "is_enabled"),
      row("SERVERNAME", &R::server_name, "server_name"),
      row("SCHEDULERNAME", &R::scheduler_name, "scheduler_name"),
      row("SUSPEND_ON_ERROR", &R::suspend_on_error, "suspend_on_error"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("ISSERVICE", &R::is_service, "is_service"),
      row("ISRUNNABLESERVICE", &R::is_runnable_service, "is_runnable_service"),
      row("SERVER_DOMAINNAME", &R::server_domain_name, "server_domain_name"),
      row("REUSABLE_SCHEDULER", &R::reusable_scheduler, "reusable_scheduler"),
      row("TASKS_MUST_RUN_ON_SERVER", &R::tasks_must_run_on_server, "tasks_must_run_on_server"),
      row("SUSPENSION_EMAIL", &R::suspension_email, "suspension_email"),
      written(&R::is_worklet, "is_worklet"),
      row("SCHEDULER", &R::scheduler, "scheduler"),
      row("SESSION", &R::sessions, "sessions"),
      row("TASK", &R::task_defs, "task_defs"),
      row("TASKINSTANCE", &R::tasks, "tasks"),
      row("WORKFLOWLINK", &R::links, "links"),
      row("WORKFLOWVARIABLE", &R::workflow_variables, "workflow_variables"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      row("METADATAEXTENSION", &R::metadata_extensions, "metadata_extensions"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

// ---------------------------------------------------------------------------------------------
// Configurations, shortcuts, folders and the root

template <>
struct RecordRows<Config> : RowMakers {
  using R = Config;
  // The settings themselves are in the ATTRIBUTE children; the rows before them only identify the
  // configuration and say whether it is the default one.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DESCRIPTION", &R::description, "description"),
      row("ISDEFAULT", &R::is_default, "is_default"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      row("ATTRIBUTE", &R::attributes, "attributes"),
      row("METADATAEXTENSION", &R::metadata_extensions, "metadata_extensions"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<Shortcut> : RowMakers {
  using R = Shortcut;
  // REFERENCEDDBD and DBDNAME are read into separate members, as are REPOSITORYNAME and
  // FOLDERNAME. The rows only record the reference as written: nothing in this table looks up the
  // object it points to.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("REPOSITORYNAME", &R::repository_name, "repository_name"),
      row("REFOBJECTNAME", &R::ref_object_name, "ref_object_name"),
      row("REFERENCEDDBD", &R::referenced_dbd, "referenced_dbd"),
      row("REFERENCETYPE", &R::reference_type, "reference_type"),
      row("OBJECTTYPE", &R::object_type, "object_type"),
      row("OBJECTSUBTYPE", &R::object_subtype, "object_subtype"),
      row("FOLDERNAME", &R::folder_name, "folder_name"),
      row("DBDNAME", &R::dbdname, "dbdname"),
      row("COMMENTS", &R::comments, "comments"),
      row("VERSIONNUMBER", &R::version_number, "version_number"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

// Row order is output order and not reading order, so listing sources before mappings does not
// make them available while a mapping is read. Links between the two need the whole folder.
template <>
struct RecordRows<Folder> : RowMakers {
  using R = Folder;
  // Worklets are marked and mappings linked to the folder's sources once the folder is read.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("DESCRIPTION", &R::description, "description"),
      row("OWNER", &R::owner, "owner"),
      row("GROUP", &R::group, "group"),
      row("SHARED", &R::shared, "shared"),
      row("PERMISSIONS", &R::permissions, "permissions"),
      row("UUID", &R::uuid, "uuid"),
      row("SOURCE", &R::sources, "sources"),
      row("TARGET", &R::targets, "targets"),
      row("TRANSFORMATION", &R::transformations, "transformations"),
      row("MAPPING", &R::mappings, "mappings"),
      row("MAPPLET", &R::mapplets, "mapplets"),
      row("WORKFLOW", &R::workflows, "workflows"),
      row("WORKLET", &R::worklets, "worklets"),
      row("SESSION", &R::sessions, "sessions"),
      row("TASK", &R::tasks, "tasks"),
      row("CONFIG", &R::configs, "configs"),
      row("SCHEDULER", &R::schedulers, "schedulers"),
      row("SHORTCUT", &R::shortcuts, "shortcuts"),
      row("METADATAEXTENSION", &R::metadata_extensions, "metadata_extensions"),
      written(&R::raw_attrs, "raw_attrs"),
      written(&R::generic_children, "generic_children"),
  };
};

// Folders have no XML name in this table, so code that collects children by row will not gather
// FOLDER elements; the streaming reader deals with them itself. The row is still needed to give
// the "folders" key and its place after the attributes.
template <>
struct RecordRows<Repository> : RowMakers {
  using R = Repository;
  // The export reader streams the folders: each is read and released before the next.
  static constexpr std::tuple kRows{
      row("NAME", &R::name, "name"),
      row("VERSION", &R::version, "version"),
      row("CODEPAGE", &R::codepage, "codepage"),
      row("DATABASETYPE", &R::database_type, "database_type"),
      written(&R::folders, "folders"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

template <>
struct RecordRows<PowermartAST> : RowMakers {
  using R = PowermartAST;
  // Only the two attributes are read through rows. The repositories and the warnings are filled by
  // other code, and their rows just fix the keys and their order, with warnings after the
  // repositories and raw_attrs last.
  static constexpr std::tuple kRows{
      row("CREATION_DATE", &R::creation_date, "creation_date"),
      row("REPOSITORY_VERSION", &R::repository_version, "repository_version"),
      written(&R::repositories, "repositories"),
      written(&R::warnings, "warnings"),
      written(&R::raw_attrs, "raw_attrs"),
  };
};

}  // namespace vz::inf::model
