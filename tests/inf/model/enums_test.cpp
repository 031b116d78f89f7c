/*
 * Checks the conversions between export texts and three enumerations, and the holder EnumOrText
 * that keeps either a member or raw text. Text that matches no member is kept unchanged and
 * reported by one warning in the log, so the conversion checks capture the log as well as the
 * result. Tables cover chosen spellings, and a round trip covers the members by number.
 */
#include "inf/model/enums.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/logging.hpp"

namespace vz::inf::model {
namespace {

using support::LogCapture;
using support::LogLevel;

template <class E>
struct Row {
  std::string text;
  std::optional<E> member;  // none: unknown, comes back as the text with a warning
};

template <class E>
void check_rows(const std::vector<Row<E>>& rows, const std::string& warning_prefix) {
  for (const auto& row : rows) {
    SCOPED_TRACE("text: '" + row.text + "'");
    // A new capture for each row, so the record count below belongs to this row alone.
    LogCapture capture;
    auto result = from_string<E>(row.text);
    EXPECT_EQ(result.member(), row.member);
    // A known text comes back as its member's value text, an unknown one as the input itself,
    // which includes the empty string.
    EXPECT_EQ(result.text(), row.member ? value(*row.member) : std::string_view(row.text));
    if (row.member) {
      EXPECT_TRUE(capture.records().empty());
    } else {
      ASSERT_EQ(capture.records().size(), 1u);
      EXPECT_EQ(capture.records()[0].level, LogLevel::warn);
      EXPECT_EQ(capture.records()[0].logger, "vastrel_zelto.inf.model.enums");
      EXPECT_EQ(capture.records()[0].text, warning_prefix + row.text);
    }
  }
}

TEST(EnumsTest, TransformationTypeFromString) {
  using T = TransformationType;
  // The whole text has to match: "Lookup" is unknown because the member is spelled "Lookup
  // Procedure", and a leading blank or a lower-case initial fails as well.
  check_rows<T>({{"Source Qualifier", T::SOURCE_QUALIFIER},
                 {"Lookup Procedure", T::LOOKUP},
                 {"Sequence", T::SEQUENCE},
                 {"Sequence Generator", T::SEQUENCE_GENERATOR},
                 {"Update Strategy", T::UPDATE_STRATEGY},
                 {"Stored Procedure", T::STORED_PROCEDURE},
                 {"Custom Transformation", T::CUSTOM},
                 {"Mapplet", T::MAPPLET},
                 {"Lookup", std::nullopt},
                 {"Custom", std::nullopt},
                 {"Source Definition", std::nullopt},
                 {"Target Definition", std::nullopt},
                 {"expression", std::nullopt},
                 {" Expression", std::nullopt},
                 {"", std::nullopt}},
                "Unknown transformation type: ");
}

TEST(EnumsTest, PortTypeFromString) {
  using P = PortType;
  // Word order counts, so the two LOOKUP texts with RETURN are separate members. LOCAL VARIABLE is
  // spelled with a blank, which makes the underscore form unknown.
  check_rows<P>({{"INPUT", P::INPUT},
                 {"LOOKUP/OUTPUT/RETURN", P::LOOKUP_OUTPUT_RETURN},
                 {"LOOKUP/RETURN/OUTPUT", P::LOOKUP_RETURN_OUTPUT},
                 {"LOCAL VARIABLE", P::LOCAL_VARIABLE},
                 {"GENERATED COLUMN ID/OUTPUT", P::GENERATED_COLUMN_ID_OUTPUT},
                 {"INPUT/MASTER", P::INPUT_MASTER},
                 {"LOCAL_VARIABLE", std::nullopt},
                 {"input", std::nullopt},
                 {"", std::nullopt}},
                "Unknown port type: ");
}

TEST(EnumsTest, InstanceTypeFromString) {
  using I = InstanceType;
  check_rows<I>(
      {{"SOURCE", I::SOURCE}, {"MAPPLET", I::MAPPLET}, {"Source", std::nullopt}, {"", std::nullopt}},
      "Unknown instance type: ");
}

// Every member's value text reads back as that member: the texts are distinct and complete.
template <class E>
void check_round_trip(int count) {
  // The cast relies on members being numbered from zero without gaps. If two members shared a
  // text, from_string could return only one of them and the comparison would fail for the other.
  for (int i = 0; i < count; ++i) {
    const auto member = static_cast<E>(i);
    LogCapture capture;
    EXPECT_EQ(from_string<E>(value(member)).member(), member) << value(member);
    EXPECT_TRUE(capture.records().empty());
  }
}

TEST(EnumsTest, EveryValueTextReadsBackAsItsMember) {
  // The counts are kept by hand: 23 covers the values 0 to 22, and a member added at the end stays
  // untested until its count is raised.
  check_round_trip<TransformationType>(23);
  check_round_trip<PortType>(13);
  check_round_trip<InstanceType>(4);
}

TEST(EnumsTest, ComparisonsUseTheValueText) {
  EnumOrText<PortType> member = PortType::INPUT_OUTPUT;
  EXPECT_TRUE(member == "INPUT/OUTPUT");
  EXPECT_FALSE(member == "input/output");
  EXPECT_FALSE(member == "INPUT_OUTPUT");

  // Raw text that spells a member's value compares equal to it but is not a member.
  auto raw = EnumOrText<PortType>::raw("INPUT");
  EXPECT_TRUE(raw == PortType::INPUT);
  EXPECT_FALSE(raw.is_member());

  // The same word in two vocabularies has two different texts.
  EXPECT_EQ(value(InstanceType::MAPPLET), "MAPPLET");
  EXPECT_EQ(value(TransformationType::MAPPLET), "Mapplet");

  // A default holder is not a member; it carries empty text.
  EXPECT_EQ(EnumOrText<TransformationType>().text(), "");
  EXPECT_FALSE(EnumOrText<TransformationType>().is_member());
}

TEST(EnumsTest, FormatsAsTheValueText) {
  // A plain member, a holder with a member and a holder with raw text all print their text, so the
  // unknown "Source" appears as it stands.
  EXPECT_EQ(
      fmt::format("{} {} {}", TransformationType::SOURCE_QUALIFIER,
                  EnumOrText<PortType>(PortType::INPUT_OUTPUT), EnumOrText<InstanceType>::raw("Source")),
      "Source Qualifier INPUT/OUTPUT Source");
}

}  // namespace
}  // namespace vz::inf::model
