/*
 * Tests the two steps that turn a mapping's instance into graph ports. resolve_instance picks the
 * definition an instance refers to, as a variant of pointers into the folder or mapping, and
 * build_ports then lists that definition's fields as a pair of input and output ports. The small
 * helpers build records with just the members a test needs. Later tests hand definitions straight
 * to build_ports, so a failure there does not depend on name lookup.
 */
#include "inf/reader/instance_resolver.hpp"

#include <gtest/gtest.h>

namespace vz::inf::reader {
namespace {

using model::EnumOrText;
using model::PortType;

std::shared_ptr<model::Source> source(std::string name, std::vector<model::SourceField> fields = {}) {
  return std::make_shared<model::Source>(model::Source{.name = std::move(name), .fields = std::move(fields)});
}

model::Transformation transformation(std::string name, std::vector<model::TransformField> fields = {}) {
  return model::Transformation{.name = std::move(name), .fields = std::move(fields)};
}

// The type may be a known enumerator or, through EnumOrText::raw, a text kept as it was written.
model::TransformField field(std::string name, EnumOrText<PortType> type) {
  return model::TransformField{.name = std::move(name), .port_type = std::move(type)};
}

// The name is fixed to INST and differs from the definitions' names, so the tests can tell that
// ports carry the instance's name.
model::Instance instance(std::string type, std::string ref) {
  return model::Instance{
      .name = "INST", .transformation_name = std::move(ref), .transformation_type = std::move(type)};
}

// Which record a resolution found: "source:0" is folder.sources[0], "mapping-tx:1"
// mapping.transformations[1].
struct Resolution {
  // Type and ref are passed to instance() as the transformation type and transformation name.
  std::string type;
  std::string ref;
  std::string expected;
};

TEST(InstanceResolverTest, ResolvesByTypeAndExactName) {
  // Names are repeated on purpose: S is two sources and a transformation, and SHARED is defined in
  // both the folder and the mapping. The expected results thus show which list was searched and
  // which entry won.
  model::Folder folder{
      .sources = {source("S"), source("S"), source("ONLY_SOURCE")},
      .targets = {model::Target{.name = "T"}},
      .transformations = {transformation("SHARED"), transformation("FOLDER_ONLY"), transformation("S")},
      .mapplets = {model::Mapplet{.name = "MPL"}}};
  model::Mapping mapping{.name = "m", .transformations = {transformation("SHARED"), transformation("EXP")}};

  // Identifies the found record by its address, since names are ambiguous here. A pointer to a
  // copy would match no element and end as "?".
  const auto describe = [&](const DefinitionRef& ref) -> std::string {
    if (const auto* s = std::get_if<const model::Source*>(&ref))
      for (std::size_t i = 0; i < folder.sources.size(); ++i)
        if (folder.sources[i].get() == *s) return "source:" + std::to_string(i);
    if (const auto* t = std::get_if<const model::Target*>(&ref))
      return *t == &folder.targets[0] ? "target:0" : "?";
    if (const auto* m = std::get_if<const model::Mapplet*>(&ref))
      return *m == &folder.mapplets[0] ? "mapplet:0" : "?";
    if (const auto* tx = std::get_if<const model::Transformation*>(&ref)) {
      for (std::size_t i = 0; i < mapping.transformations.size(); ++i)
        if (&mapping.transformations[i] == *tx) return "mapping-tx:" + std::to_string(i);
      for (std::size_t i = 0; i < folder.transformations.size(); ++i)
        if (&folder.transformations[i] == *tx) return "folder-tx:" + std::to_string(i);
    }
    // monostate is how a failed lookup is represented; "?" marks a pointer that belongs to none of
    // the lists.
    return std::holds_alternative<std::monostate>(ref) ? "none" : "?";
  };

  const std::vector<Resolution> rows = {
      {"Source Definition", "S", "source:0"},     // the first of two sources of that name
      {"Source Definition", "SHARED", "none"},    // sources are not looked for among transformations
      {"Source Definition", "S ", "none"},        // no trimming
      {"Source Definition", "s", "none"},         // case counts
      {"source definition", "S", "folder-tx:2"},  // an unknown type text looks among transformations
      {"Target Definition", "T", "target:0"},
      {"Target Definition", "S", "none"},
      {"Mapplet", "MPL", "mapplet:0"},
      {"Expression", "SHARED", "mapping-tx:0"},  // the mapping's own definition wins
      {"Expression", "EXP", "mapping-tx:1"},
      {"Lookup Procedure", "FOLDER_ONLY", "folder-tx:1"},
      {"", "FOLDER_ONLY", "folder-tx:1"},
      {"Expression", "MISSING", "none"},
  };
  for (const Resolution& row : rows) {
    SCOPED_TRACE(row.type + " / " + row.ref);
    EXPECT_EQ(describe(resolve_instance(instance(row.type, row.ref), mapping, folder)), row.expected);
  }
}

TEST(InstanceResolverTest, PortTypesDecideTheLists) {
  struct Row {
    EnumOrText<PortType> type;
    bool output;
    bool input;
  };
  // The rows follow one pattern: a type with OUTPUT in its name gives an output port, one with
  // INPUT or LOOKUP gives an input port, and some give both. Raw texts are treated alike, with
  // case: "VARIABLE/OUTPUT" is an output, while "output" gives no port.
  const std::vector<Row> rows = {
      {PortType::INPUT, false, true},
      {PortType::OUTPUT, true, false},
      {PortType::INPUT_OUTPUT, true, true},
      {PortType::LOOKUP_OUTPUT, true, true},
      {PortType::INPUT_LOOKUP, false, true},
      {PortType::LOOKUP_OUTPUT_RETURN, true, true},
      {PortType::LOOKUP_RETURN_OUTPUT, true, true},
      {PortType::LOCAL_VARIABLE, false, false},
      {PortType::LOOKUP, false, true},
      {PortType::GENERATED_KEY_OUTPUT, true, false},
      {PortType::GENERATED_COLUMN_ID_OUTPUT, true, false},
      {PortType::INPUT_OUTPUT_MASTER, true, true},
      {PortType::INPUT_MASTER, false, true},
      {EnumOrText<PortType>::raw(""), false, false},
      {EnumOrText<PortType>::raw("VARIABLE/OUTPUT"), true, false},
      {EnumOrText<PortType>::raw("output"), false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type.text()));
    const model::Transformation tx = transformation("EXP", {field("P", row.type)});
    // The definition has a single field, so each list holds either no port or one. A field that
    // counts both ways appears in both lists.
    const auto [inputs, outputs] = build_ports(&tx, instance("Expression", "EXP"));
    EXPECT_EQ(outputs.size(), row.output ? 1u : 0u);
    EXPECT_EQ(inputs.size(), row.input ? 1u : 0u);
    // The port keeps the field's original type text, even when it is listed under just one
    // direction.
    for (const Port& port : inputs) EXPECT_EQ(port.port_type, row.type.text());
    for (const Port& port : outputs) EXPECT_EQ(port.port_type, row.type.text());
  }
}

TEST(InstanceResolverTest, PortsOfEachKindOfDefinition) {
  // Flattens each port to "instance.field:type", so that one comparison covers order, names and
  // types.
  const auto names = [](const std::vector<Port>& ports) {
    std::vector<std::string> out;
    for (const Port& p : ports)
      out.push_back(std::string(p.instance_name) + "." + std::string(p.field_name) + ":" +
                    std::string(p.port_type.text()));
    return out;
  };
  // The same Mapplet-typed instance serves all the cases below: the ports follow from the kind of
  // definition passed in, not from the instance's type text.
  const model::Instance inst = instance("Mapplet", "MPL");
  using Names = std::vector<std::string>;

  const auto src =
      source("S", {model::SourceField{.name = "ID", .datatype = "number"}, model::SourceField{.name = "NM"}});
  // Source fields have no port type of their own; each becomes an OUTPUT port, in field order.
  auto [src_in, src_out] = build_ports(src.get(), inst);
  EXPECT_EQ(names(src_in), Names{});
  EXPECT_EQ(names(src_out), (Names{"INST.ID:OUTPUT", "INST.NM:OUTPUT"}));
  EXPECT_EQ(src_out[0].datatype, "number");

  const model::Target tgt{.name = "T", .fields = {model::TargetField{.name = "ID"}}};
  // Target fields are the mirror image: each becomes an INPUT port.
  auto [tgt_in, tgt_out] = build_ports(&tgt, inst);
  EXPECT_EQ(names(tgt_in), Names{"INST.ID:INPUT"});
  EXPECT_EQ(names(tgt_out), Names{});

  const model::Mapplet mapplet{
      .name = "MPL",
      .transformations = {transformation("A", {field("a1", PortType::INPUT), field("a2", PortType::OUTPUT)}),
                          transformation("B", {field("b1", PortType::INPUT_OUTPUT)})}};
  // A mapplet exposes the fields of all its inner transformations, in order and without the
  // transformation's name: a1 of A and b1 of B become INST.a1 and INST.b1. The INPUT/OUTPUT field
  // b1 is in both lists.
  auto [mpl_in, mpl_out] = build_ports(&mapplet, inst);
  EXPECT_EQ(names(mpl_in), (Names{"INST.a1:INPUT", "INST.b1:INPUT/OUTPUT"}));
  EXPECT_EQ(names(mpl_out), (Names{"INST.a2:OUTPUT", "INST.b1:INPUT/OUTPUT"}));

  const model::Source empty_source{.name = "E"};
  auto [e_in, e_out] = build_ports(&empty_source, inst);
  EXPECT_TRUE(e_in.empty() && e_out.empty());
  // An unresolved instance, held as an empty variant, gives no ports and raises no error.
  auto [n_in, n_out] = build_ports(DefinitionRef{}, inst);
  EXPECT_TRUE(n_in.empty() && n_out.empty());
}

TEST(InstanceResolverTest, PrecisionAndScaleAsWholeNumbers) {
  // Surrounding whitespace, one leading sign and leading zeros are accepted, as in "\t12\n" giving
  // 12 and "007" giving 7. Anything else left over rejects the whole text, so "10.5" gives no
  // value instead of 10. The last row exceeds the 64-bit maximum of 9223372036854775807 and also
  // gives no value instead of a clamped one.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> rows = {
      {"10", 10},
      {" 7 ", 7},
      {"-3", -3},
      {"+4", 4},
      {"007", 7},
      {"0", 0},
      {"\t12\n", 12},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"10.5", std::nullopt},
      {"1e3", std::nullopt},
      {"+-3", std::nullopt},
      {"- 3", std::nullopt},
      {"+", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, number] : rows) {
    SCOPED_TRACE(text);
    // The same text is used for precision and scale, so each row checks that both are read by the
    // same rules.
    const model::Source src{.name = "S",
                            .fields = {model::SourceField{.name = "F", .precision = text, .scale = text}}};
    // The second list of the pair holds the outputs, which is where a source's fields go.
    const auto ports = build_ports(&src, instance("Source Definition", "S")).second;
    EXPECT_EQ(ports.at(0).precision, number);
    EXPECT_EQ(ports.at(0).scale, number);
  }
}

}  // namespace
}  // namespace vz::inf::reader
