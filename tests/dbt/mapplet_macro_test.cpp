// A mapplet's extraction, its macro (parameters, output columns, pass-through body), the macro file text
// and the pairing of an instance's ports.
#include "dbt/mapplet_macro.hpp"
#include "dbt/template_text.hpp"

#include <gtest/gtest.h>

#include "mapplet_fixture.hpp"

namespace vz::dbt {
namespace {

using vz::test::link;
using vz::test::mapplet_of;
using vz::test::port;
using vz::test::tx;

// Keeps order and repeats, so a comparison also checks the position of each port; datatypes are
// left out.
std::vector<std::string> names(const std::vector<PortEntry>& ports) {
  std::vector<std::string> out;
  for (const auto& p : ports) out.push_back(p.name);
  return out;
}

// The type text is matched by case: "Input Transformation" and the short "Output" are recognised,
// the lower-case "input" is not. IN3 is therefore kept as an ordinary transformation, and IN2
// rather than IN3 is the last input.
TEST(MappletMacroTest, ExtractionTakesTheLastInputAndOutputTransformation) {
  auto first = tx("IN1", "Input Transformation", {port("A", "OUTPUT")});
  auto second = tx("IN2", "Input Transformation",
                   {port("B", "OUTPUT", "decimal"), port("C", "INPUT"), port("D", "LOCAL VARIABLE")});
  auto lower_word = tx("IN3", "input", {port("Z", "OUTPUT")});
  auto raw_word = tx("OUT", "Output", {port("Y", "INPUT")});
  const auto mapplet = mapplet_of("M", {first, second, lower_word, raw_word}, {link("IN1", "OUT")});
  const MappletInternals internals = extract_mapplet_internals(mapplet);
  EXPECT_EQ(internals.name, "M");
  EXPECT_EQ(internals.transformations.size(), 4U);
  EXPECT_EQ(internals.instances.size(), 4U);
  EXPECT_EQ(internals.connectors.size(), 1U);
  // Ports come from IN2 alone, not merged with A of IN1, and they are taken whatever their
  // direction: C is an INPUT and D a LOCAL VARIABLE. B keeps its declared decimal.
  EXPECT_EQ(internals.input_ports,
            (std::vector<PortEntry>{{"B", "decimal"}, {"C", "string"}, {"D", "string"}}));
  EXPECT_EQ(names(internals.output_ports), std::vector<std::string>{"Y"});

  // A mapplet with nothing inside still carries its name, and its lists come back empty.
  const inf::model::Mapplet bare{.name = "E"};
  const auto empty = extract_mapplet_internals(bare);
  EXPECT_EQ(empty.name, "E");
  EXPECT_TRUE(empty.transformations.empty());
  EXPECT_TRUE(empty.input_ports.empty());
  EXPECT_TRUE(empty.output_ports.empty());
}

// A type outside the known members keeps its raw text, so that a warning can still quote it; a
// type never set gives an empty text.
TEST(MappletMacroTest, TypeTextOfMembersRawTextAndNothing) {
  EXPECT_EQ(detail::tx_type_str(tx("E", "Expression")), "Expression");
  EXPECT_EQ(detail::tx_type_str(tx("E", "Custom Thing")), "Custom Thing");
  EXPECT_EQ(detail::tx_type_str(inf::model::Transformation{.name = "E"}), "");
}

// A mapplet whose walk fails (no connectors) and one without transformations.
TEST(MappletMacroTest, PassThroughMacroChoosesParametersAndColumns) {
  // Without connectors there is no graph to walk, which forces the pass-through macro in each case
  // below. There are two input ports against three output ports, so the pairing has to cope with
  // the surplus.
  const auto no_walk = mapplet_of(
      "Mplt_Clean",
      {tx("INP", "Input Transformation", {port("A", "OUTPUT", "decimal"), port("B", "OUTPUT")}),
       tx("OUT", "Output Transformation", {port("X", "INPUT"), port("Y", "INPUT"), port("Z", "INPUT")})});
  // The optional lists keep "not given" and "given but empty" apart at the call, although both
  // lead to the mapplet's own ports.
  struct Case {
    const char* label;
    std::optional<std::vector<std::string>> inputs;
    std::optional<std::vector<std::string>> outputs;
    std::vector<std::string> params;
    std::vector<std::string> columns;
    std::string body;
  };
  // Columns pair with parameters by position, and once the parameters run out the last one is
  // repeated: x reads a, y reads b, and z, the third column of two parameters, reads b again.
  // Names given from outside replace the mapplet's ports and keep their case in the lists, while
  // the body writes them in lower case, so Up_1 becomes up_1.
  const std::vector<Case> cases = {
      {"ports of the mapplet",
       std::nullopt,
       std::nullopt,
       {"A", "B"},
       {"X", "Y", "Z"},
       "SELECT\n  {{ a }} AS x,\n  {{ b }} AS y,\n  {{ b }} AS z\nFROM _mplt_input"},
      {"empty lists count as not given",
       std::vector<std::string>{},
       std::vector<std::string>{},
       {"A", "B"},
       {"X", "Y", "Z"},
       "SELECT\n  {{ a }} AS x,\n  {{ b }} AS y,\n  {{ b }} AS z\nFROM _mplt_input"},
      {"external names win",
       std::vector<std::string>{"Up_1"},
       std::vector<std::string>{"OUT_A"},
       {"Up_1"},
       {"OUT_A"},
       "SELECT\n  {{ up_1 }} AS out_a\nFROM _mplt_input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const MacroOutput macro = translate_mapplet_to_sql(no_walk, nullptr, c.inputs, c.outputs);
    EXPECT_EQ(macro.macro_name, "mplt_clean");
    EXPECT_EQ(names(macro.input_ports), c.params);
    // Parameters are typed as string even where the port says otherwise: A is declared decimal in
    // the mapplet above.
    for (const auto& p : macro.input_ports) EXPECT_EQ(p.datatype, "string");
    EXPECT_EQ(macro.output_columns, c.columns);
    EXPECT_EQ(template_text(macro.sql_body), c.body);
    EXPECT_TRUE(macro.is_passthrough);
    EXPECT_EQ(macro.warnings, std::vector<std::string>{
                                  "Mapplet 'Mplt_Clean': internal graph walk could not produce translated "
                                  "SQL, generated passthrough macro"});
  }

  // Without transformations: no warning; without any output column every input row is handed on.
  const MacroOutput bare = translate_mapplet_to_sql(inf::model::Mapplet{.name = "Bare"}, nullptr);
  EXPECT_TRUE(bare.warnings.empty());
  EXPECT_EQ(bare.sql_body, "SELECT\n  *\nFROM _mplt_input");
  // Output columns without any parameter are NULL.
  EXPECT_EQ(detail::build_passthrough_body({}, {"A"}), "SELECT\n  NULL AS a\nFROM _mplt_input");
}

// The body refers to In_A, the name inferred from the entry, so the macro has to declare that
// parameter and not the caller's EXT; otherwise the reference would be unbound when the macro is
// expanded. The columns were settled before the walk: no outputs are given and there is no Output
// transformation, so they stay the external input names.
TEST(MappletMacroTest, TranslatedMacroTakesTheInferredParametersButKeepsItsColumns) {
  const auto mapplet = mapplet_of(
      "M",
      {tx("INP", "Input Transformation", {port("In_A", "OUTPUT")}), tx("EXP", "Expression", {port("In_A")})},
      {link("INP", "EXP", "In_A")});
  const MacroOutput macro = translate_mapplet_to_sql(mapplet, nullptr, std::vector<std::string>{"EXT"});
  EXPECT_FALSE(macro.is_passthrough);
  EXPECT_EQ(names(macro.input_ports), std::vector<std::string>{"In_A"});
  EXPECT_EQ(macro.output_columns, std::vector<std::string>{"EXT"});
  EXPECT_EQ(template_text(macro.sql_body),
            "SELECT in_a AS in_a FROM (SELECT {{ in_a }} AS in_a FROM _mplt_input) AS _src");
}

// The macro name and its parameters are written in lower case to agree with the references in the
// body, which is copied unchanged with its line breaks. Without parameters the parentheses remain,
// as Jinja expects them in a macro's signature.
TEST(MappletMacroTest, MacroFileText) {
  EXPECT_EQ(generate_macro_file("M_Clean", {{"A", "string"}, {"b", "string"}}, "SELECT 1"),
            "{% macro m_clean(a, b) %}\nSELECT 1\n{% endmacro %}\n");
  EXPECT_EQ(generate_macro_file("m", {}, "SELECT\n  2"), "{% macro m() %}\nSELECT\n  2\n{% endmacro %}\n");
}

// External ports are taken from the connectors touching the instance, internal ones from the Input
// and Output transformations. The two sides share no names, so position is the only thing that can
// join them.
TEST(MappletMacroTest, PortMappingPairsByPosition) {
  const auto mapplet =
      mapplet_of("M", {tx("INP", "Input Transformation", {port("I1", "OUTPUT"), port("I2", "OUTPUT")}),
                       tx("OUT", "Output Transformation", {port("O1", "INPUT")})});
  const inf::model::Instance instance{.name = "mp"};
  // The arguments follow the direction of the data: source instance and field, then target
  // instance and field.
  const auto c = [](std::string from, std::string ff, std::string to, std::string tf) {
    return inf::model::Connector{.from_instance = from, .from_field = ff, .to_instance = to, .to_field = tf};
  };
  // E1 arrives twice but takes one place, so E2 is still second and pairs with I2. E3 is third
  // against two internal ports and keeps its own name, as does R2 against the single O1. E4 goes
  // to "MP", which is another instance because names are compared by case. Inputs come first in
  // the result even though the first connector here is an output.
  const std::vector<inf::model::Connector> connectors = {
      c("mp", "R1", "tgt", "x"), c("src", "a", "mp", "E1"), c("src", "a2", "mp", "E1"),
      c("src", "b", "mp", "E2"), c("src", "c", "mp", "E3"), c("src", "d", "MP", "E4"),
      c("mp", "R1", "tgt", "y"), c("mp", "R2", "tgt", "z")};
  EXPECT_EQ(build_port_mapping(instance, mapplet, connectors),
            (std::vector<PortMapping>{{"E1", "I1", "input"},
                                      {"E2", "I2", "input"},
                                      {"E3", "E3", "input"},
                                      {"R1", "O1", "output"},
                                      {"R2", "R2", "output"}}));
  // Nothing is mapped without connectors, although the mapplet does have ports.
  EXPECT_TRUE(build_port_mapping(instance, mapplet, {}).empty());
}

}  // namespace
}  // namespace vz::dbt
