/*
 * Generates the XML of an export with one mapping whose size is set by n. ExportText gathers
 * definitions, transformations, instances and connectors in separate strings, and document() joins
 * them in that order, so calls that feed different sections may come in any order.
 * mapping_shape_xml lays down the source and its qualifier, lets one switch case add the rest of
 * the pipeline, and returns the joined text, which write_mapping_shape puts in a file. Elements
 * are linked by name alone, so the names passed to the connecting methods must match the ports
 * created.
 */
#include "bench_support/mapping_shapes.hpp"

#include <unistd.h>

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/fs.hpp"

namespace vz::bench {

namespace {

// The pipeline's width in every shape but kPorts. Cases that need one input column per step cycle
// through these columns.
constexpr std::size_t kColumns = 8;

// The export text of a mapping, built element by element.
struct ExportText {
  // Kept apart because one call often feeds two of them: source() adds a definition and an
  // instance, which stand in different places of the document.
  std::string definitions, transformations, instances, connectors;

  // Adds the source with fields C1..C`columns`, numbered from 1, and places an instance of the
  // same name in the mapping.
  void source(const std::string& name, std::size_t columns = kColumns) {
    definitions +=
        fmt::format("<SOURCE NAME=\"{}\" DATABASETYPE=\"Oracle\" DBDNAME=\"db\" OWNERNAME=\"\">\n", name);
    for (std::size_t c = 1; c <= columns; ++c)
      definitions += fmt::format(
          "<SOURCEFIELD NAME=\"C{0}\" DATATYPE=\"varchar2\" FIELDNUMBER=\"{0}\" KEYTYPE=\"NOT A KEY\" "
          "PRECISION=\"20\" SCALE=\"0\"/>\n",
          c);
    definitions += "</SOURCE>\n";
    instance(name, name, "Source Definition", "SOURCE");
  }

  // Adds a target with the pipeline columns C1.. first and `values` computed columns V_1.. after
  // them. Numbering runs on across both: with 8 columns and 3 values, V_1 is field 9 and V_3 field
  // 11.
  void target(const std::string& name, std::size_t values, std::size_t columns = kColumns) {
    definitions += fmt::format("<TARGET NAME=\"{}\" DATABASETYPE=\"Oracle\">\n", name);
    std::size_t number = 0;
    // `number` is raised before it is printed, so the first field gets 1.
    const auto field = [&](const std::string& column) {
      definitions += fmt::format(
          "<TARGETFIELD NAME=\"{}\" DATATYPE=\"varchar2\" FIELDNUMBER=\"{}\" PRECISION=\"20\" "
          "SCALE=\"0\"/>\n",
          column, ++number);
    };
    for (std::size_t c = 1; c <= columns; ++c) field(fmt::format("C{}", c));
    for (std::size_t v = 1; v <= values; ++v) field(fmt::format("V_{}", v));
    definitions += "</TARGET>\n";
    instance(name, name, "Target Definition", "TARGET");
  }

  // A port: name, port type and expression (none when empty).
  struct Port {
    std::string name, type, expression;
    // The default lets most ports be written with three values; only the Router's ports give a
    // fourth.
    std::string attributes{};  // more attributes of the field, as export text
  };

  // `groups`: the transformation's GROUP elements, as export text.
  void transformation(const std::string& name, const std::string& type, const std::vector<Port>& ports,
                      const std::vector<std::pair<std::string, std::string>>& attributes = {},
                      const std::string& groups = "") {
    // Names, expressions and groups go into the XML as they are, without escaping, so a caller
    // must pass text that is already valid inside a double-quoted attribute.
    transformations += fmt::format("<TRANSFORMATION NAME=\"{}\" TYPE=\"{}\" REUSABLE=\"NO\">\n", name, type);
    transformations += groups;
    // Ports are written in the order given. The wide Expression relies on this to place a variable
    // port ahead of the output that reads it.
    for (const auto& port : ports) {
      transformations += fmt::format(
          "<TRANSFORMFIELD NAME=\"{}\" DATATYPE=\"string\" PORTTYPE=\"{}\" PRECISION=\"20\" SCALE=\"0\"",
          port.name, port.type);
      // An empty expression leaves the attribute out altogether instead of writing an empty one.
      if (!port.expression.empty()) transformations += fmt::format(" EXPRESSION=\"{}\"", port.expression);
      if (!port.attributes.empty()) transformations += " " + port.attributes;
      transformations += "/>\n";
    }
    for (const auto& [attribute, value] : attributes)
      transformations += fmt::format("<TABLEATTRIBUTE NAME=\"{}\" VALUE=\"{}\"/>\n", attribute, value);
    transformations += "</TRANSFORMATION>\n";
    instance(name, name, type, "TRANSFORMATION");
  }

  // Places a definition in the mapping. The callers here use one name for both instance and
  // definition, and connectors refer to the instance name.
  void instance(const std::string& name, const std::string& definition, const std::string& type,
                const std::string& kind) {
    instances += fmt::format(
        "<INSTANCE NAME=\"{}\" TRANSFORMATION_NAME=\"{}\" TRANSFORMATION_TYPE=\"{}\" TYPE=\"{}\"/>\n", name,
        definition, type, kind);
  }

  // Links one output field to one input field. Nothing checks that either exists; a misspelt name
  // would simply be written out.
  void connect(const std::string& from, const std::string& from_field, const std::string& to,
               const std::string& to_field) {
    connectors +=
        fmt::format("<CONNECTOR FROMINSTANCE=\"{}\" FROMFIELD=\"{}\" TOINSTANCE=\"{}\" TOFIELD=\"{}\"/>\n",
                    from, from_field, to, to_field);
  }

  // Every column C1..C8 (C1..C`columns`) of `from` into the field of the same name of `to`; `skip_first`
  // leaves C1 out.
  void connect_columns(const std::string& from, const std::string& to, bool skip_first = false,
                       std::size_t columns = kColumns) {
    // Starting at 2 serves expression(), whose C1 input has another name and is connected
    // separately.
    for (std::size_t c = skip_first ? 2 : 1; c <= columns; ++c)
      connect(from, fmt::format("C{}", c), to, fmt::format("C{}", c));
  }

  // Sources and targets go directly into the folder, ahead of the mapping; transformations,
  // instances and connectors go inside it. The strings are only read, so the collected text stays
  // as it was.
  std::string document(const std::string& mapping) const {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<POWERMART CREATION_DATE=\"\" REPOSITORY_VERSION=\"1\">\n"
        "<REPOSITORY NAME=\"R\" VERSION=\"1\" CODEPAGE=\"UTF-8\" DATABASETYPE=\"Oracle\">\n"
        "<FOLDER NAME=\"F\" OWNER=\"o\" SHARED=\"NOTSHARED\">\n{}"
        "<MAPPING NAME=\"{}\" ISVALID=\"YES\">\n{}{}{}</MAPPING>\n"
        "</FOLDER>\n</REPOSITORY>\n</POWERMART>\n",
        definitions, mapping, transformations, instances, connectors);
  }
};

// The Source Qualifier SQ_SRC over the source SRC, of `columns` columns.
void source_and_qualifier(ExportText& text, std::size_t columns = kColumns) {
  // Source and qualifier use the same field names, which is what lets connect_columns join them by
  // number.
  text.source("SRC", columns);
  std::vector<ExportText::Port> ports;
  for (std::size_t c = 1; c <= columns; ++c) ports.push_back({fmt::format("C{}", c), "INPUT/OUTPUT", ""});
  text.transformation("SQ_SRC", "Source Qualifier", ports);
  text.connect_columns("SRC", "SQ_SRC", false, columns);
}

// An Expression that reads C1 into C1_IN and computes C1 from it; C2..C8 pass through.
void expression(ExportText& text, const std::string& name, const std::string& from) {
  // The input is called C1_IN so that the output can be called C1. Every Expression thus offers
  // C1..C8 like the qualifier does, and can be followed by another Expression or a target without
  // special cases.
  std::vector<ExportText::Port> ports{{"C1_IN", "INPUT", ""}};
  for (std::size_t c = 2; c <= kColumns; ++c) ports.push_back({fmt::format("C{}", c), "INPUT/OUTPUT", ""});
  // The apostrophes are entities because the text is written unescaped; a reader gets LTRIM(C1_IN)
  // || '.'. Each step adds one dot, so " ab" leaves a chain of three as "ab...".
  ports.push_back({"C1", "OUTPUT", "LTRIM(C1_IN) || &apos;.&apos;"});
  text.transformation(name, "Expression", ports);
  text.connect(from, "C1", name, "C1_IN");
  text.connect_columns(from, name, true);
}

}  // namespace

// The name becomes part of both the mapping name and the file name, so two shapes must not share
// one.
std::string_view shape_name(MappingShape shape) {
  switch (shape) {
    case MappingShape::kExpressionChain:
      return "chain";
    case MappingShape::kTargets:
      return "targets";
    case MappingShape::kLookups:
      return "lookups";
    case MappingShape::kWideExpression:
      return "wide";
    case MappingShape::kPorts:
      return "ports";
    case MappingShape::kChainedLookups:
      return "lookup_chain";
    case MappingShape::kRouterGroups:
      return "router";
  }
  // Reached only by a value that is no enumerator. With no default label, a compiler can warn when
  // a new shape is missing above.
  return "?";
}

std::string mapping_shape_xml(MappingShape shape, std::size_t n) {
  ExportText text;
  // Only kPorts widens the source to n columns; there n counts columns and no further
  // transformation is added.
  source_and_qualifier(text, shape == MappingShape::kPorts ? n : kColumns);
  switch (shape) {
    case MappingShape::kPorts:
      text.target("TGT", 0, n);
      text.connect_columns("SQ_SRC", "TGT", false, n);
      break;
    case MappingShape::kExpressionChain: {
      // `from` is the instance that currently ends the chain. For n = 2 the path is SQ_SRC,
      // EXP_STEP_1, EXP_STEP_2, TGT; for n = 0 the target reads SQ_SRC directly.
      std::string from = "SQ_SRC";
      for (std::size_t i = 1; i <= n; ++i) {
        const std::string name = fmt::format("EXP_STEP_{}", i);
        expression(text, name, from);
        from = name;
      }
      text.target("TGT", 0);
      text.connect_columns(from, "TGT");
      break;
    }
    case MappingShape::kTargets:
      // Every branch starts again at SQ_SRC, so the depth stays fixed while the width grows. A
      // branch adds 8 connectors into its Expression and 8 into its target: n = 3 gives 8 + 3 * 16
      // = 56 with those of the qualifier.
      for (std::size_t i = 1; i <= n; ++i) {
        const std::string name = fmt::format("EXP_SPLIT_{}", i);
        const std::string target = fmt::format("TGT_{}", i);
        expression(text, name, "SQ_SRC");
        text.target(target, 0);
        text.connect_columns(name, target);
      }
      break;
    case MappingShape::kLookups:
      // The target takes C1..C8 straight from the qualifier and one V_ column from each lookup.
      text.target("TGT", n);
      text.connect_columns("SQ_SRC", "TGT");
      for (std::size_t i = 1; i <= n; ++i) {
        const std::string name = fmt::format("LKP_CODE_{}", i);
        // The incoming value needs a port of its own here, as the lookup carries no pipeline
        // columns: the condition of the first lookup reads KEY_1 = IN_KEY_1. Each lookup also
        // names a table of its own.
        const std::string key = fmt::format("KEY_{}", i), in_key = fmt::format("IN_KEY_{}", i),
                          value = fmt::format("VAL_{}", i);
        text.transformation(
            name, "Lookup Procedure",
            {{in_key, "INPUT", ""}, {key, "LOOKUP/OUTPUT", ""}, {value, "LOOKUP/RETURN/OUTPUT", ""}},
            {{"Lookup table name", fmt::format("DIM_CODE_{}", i)},
             {"Lookup condition", key + " = " + in_key},
             {"Lookup policy on multiple match", "Use First Value"}});
        // Inputs cycle through the columns: lookup 1 reads C1, lookup 8 reads C8 and lookup 9
        // reads C1 again.
        text.connect("SQ_SRC", fmt::format("C{}", (i - 1) % kColumns + 1), name, in_key);
        text.connect(name, value, "TGT", fmt::format("V_{}", i));
      }
      break;
    case MappingShape::kChainedLookups: {
      // Each lookup passes C1..C8 on under their own names and returns one value of its own.
      text.target("TGT", n);
      std::string from = "SQ_SRC";
      for (std::size_t i = 1; i <= n; ++i) {
        const std::string name = fmt::format("LKP_STEP_{}", i);
        const std::string key = fmt::format("KEY_{}", i), value = fmt::format("VAL_{}", i);
        std::vector<ExportText::Port> ports;
        for (std::size_t c = 1; c <= kColumns; ++c)
          ports.push_back({fmt::format("C{}", c), "INPUT/OUTPUT", ""});
        // A lookup has ten ports whatever n is: the eight passed on, the key and the returned
        // value.
        ports.push_back({key, "LOOKUP/OUTPUT", ""});
        ports.push_back({value, "LOOKUP/RETURN/OUTPUT", ""});
        // No separate input port is needed, since the condition can name a passed-on column: for
        // lookup 10 it is KEY_10 = C2.
        text.transformation(name, "Lookup Procedure", ports,
                            {{"Lookup table name", fmt::format("DIM_STEP_{}", i)},
                             {"Lookup condition", fmt::format("{} = C{}", key, (i - 1) % kColumns + 1)},
                             {"Lookup policy on multiple match", "Use First Value"}});
        text.connect_columns(from, name);
        // The returned value goes straight to the target and not through the later lookups, which
        // keeps their port lists from growing along the chain.
        text.connect(name, value, "TGT", fmt::format("V_{}", i));
        from = name;
      }
      // The last lookup supplies C1..C8; with n = 0 that is still the qualifier.
      text.connect_columns(from, "TGT");
      break;
    }
    case MappingShape::kRouterGroups: {
      // Group G<i> takes the rows whose C1 is i characters long; its ports C1_<i>..C8_<i> load TGT_<i>.
      std::string groups = "<GROUP NAME=\"INPUT\" TYPE=\"INPUT\" ORDER=\"1\"/>\n";
      std::vector<ExportText::Port> ports;
      for (std::size_t c = 1; c <= kColumns; ++c)
        ports.push_back({fmt::format("C{}", c), "INPUT", "", "GROUP=\"INPUT\""});
      for (std::size_t g = 1; g <= n; ++g) {
        // ORDER 1 belongs to the input group, so group g gets g + 1 and the default group n + 2.
        // For n = 3 the groups take 2, 3 and 4, and the default 5.
        groups += fmt::format(
            "<GROUP NAME=\"G{0}\" TYPE=\"OUTPUT\" EXPRESSION=\"LENGTH(C1) = {0}\" ORDER=\"{1}\"/>\n", g,
            g + 1);
        // Port names must differ within the Router, hence the group number at the end; REF_FIELD
        // names the input column the port repeats. There are 8 + 8 * n ports, so 32 for n = 3.
        for (std::size_t c = 1; c <= kColumns; ++c)
          ports.push_back({fmt::format("C{}_{}", c, g), "OUTPUT", "",
                           fmt::format("GROUP=\"G{}\" REF_FIELD=\"C{}\"", g, c)});
      }
      // The default group gets no ports and no connectors, so rows that meet none of the
      // conditions load no target.
      groups += fmt::format("<GROUP NAME=\"DEFAULT1\" TYPE=\"OUTPUT/DEFAULT\" ORDER=\"{}\"/>\n", n + 2);
      text.transformation("RTR", "Router", ports, {}, groups);
      text.connect_columns("SQ_SRC", "RTR");
      // connect_columns does not fit here because the names differ on the two sides: C2_3 of the
      // Router loads C2 of TGT_3.
      for (std::size_t g = 1; g <= n; ++g) {
        const std::string target = fmt::format("TGT_{}", g);
        text.target(target, 0);
        for (std::size_t c = 1; c <= kColumns; ++c)
          text.connect("RTR", fmt::format("C{}_{}", c, g), target, fmt::format("C{}", c));
      }
      break;
    }
    case MappingShape::kWideExpression: {
      // Every other value goes through a variable port, which later ports read by name.
      std::vector<ExportText::Port> ports;
      for (std::size_t c = 1; c <= kColumns; ++c)
        ports.push_back({fmt::format("C{}", c), "INPUT/OUTPUT", ""});
      // Odd values take two ports and even ones a single port: V_1 is built from VAR_1, which
      // trims C1, while V_2 is the length of C2 as text. For n = 4 that makes 8 + 4 + 2 = 14
      // ports. Both branches add V_<v>, so the connector loop below can run over every v.
      for (std::size_t v = 1; v <= n; ++v) {
        const std::string from = fmt::format("C{}", (v - 1) % kColumns + 1);
        if (v % 2) {
          ports.push_back({fmt::format("VAR_{}", v), "LOCAL VARIABLE", fmt::format("LTRIM({})", from)});
          ports.push_back({fmt::format("V_{}", v), "OUTPUT", fmt::format("VAR_{} || &apos;.&apos;", v)});
        } else {
          ports.push_back({fmt::format("V_{}", v), "OUTPUT", fmt::format("TO_CHAR(LENGTH({}))", from)});
        }
      }
      text.transformation("EXP_WIDE", "Expression", ports);
      text.connect_columns("SQ_SRC", "EXP_WIDE");
      text.target("TGT", n);
      text.connect_columns("EXP_WIDE", "TGT");
      for (std::size_t v = 1; v <= n; ++v)
        text.connect("EXP_WIDE", fmt::format("V_{}", v), "TGT", fmt::format("V_{}", v));
      break;
    }
  }
  // Shape and size make up the mapping name, for example m_chain_3.
  return text.document(fmt::format("m_{}_{}", shape_name(shape), n));
}

std::filesystem::path write_mapping_shape(MappingShape shape, std::size_t n) {
  // The path depends on shape, n and process id alone, so repeating a call in one process gives
  // the same path. Nothing here deletes the file; that is left to the caller.
  const auto path = std::filesystem::temp_directory_path() /
                    fmt::format("vz_bench_{}_{}_{}.xml", shape_name(shape), n, ::getpid());
  support::write_text_file(path, mapping_shape_xml(shape, n));
  return path;
}

}  // namespace vz::bench
