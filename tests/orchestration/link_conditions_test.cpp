/*
 * Pins down how task names and link conditions turn into Python text, using tables of input and
 * expected output. Two translators are covered: translate_condition with is_complex_condition,
 * which know a single status test per link, and detail::translate_link_condition, which also
 * resolves names against a Generation built from a small workflow. They report a condition they
 * cannot handle differently: the first pair gives "True" plus a complex flag, the second an empty
 * optional.
 */
#include <gtest/gtest.h>

#include "orchestration/generator_support.hpp"
#include "workflow_fixtures.hpp"

namespace vz::orchestration {
namespace {

using vz::test::link;
using vz::test::task;

// Outer blanks go before the leading dollar signs, so " $Start " gives "start", while in "$ x" the
// inner blank survives to become the underscore of "_x". Hyphens and spaces turn into underscores;
// dots, parentheses and tabs vanish. A leading digit stays, so the result is not always a valid
// Python name by itself.
TEST(SafeVarnameTest, IdentifierForms) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"$$S_Load-Orders Daily", "s_load_orders_daily"},
      {"s_m_LOAD.CUSTOMERS (rev 2)", "s_m_loadcustomers_rev_2"},
      {" $Start ", "start"},
      {"$ x", "_x"},
      {"Wait 5 min", "wait_5_min"},
      {"123abc", "123abc"},
      {"", ""},
      {"T\u00e2che", "t\u00e2che"},
      {"a\tb", "ab"},
      {"Load Orders-2", "load_orders_2"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(safe_varname(input), expected) << input;
}

// The text "True" is ambiguous on its own: a blank condition and an untranslatable one both yield
// it, and only is_complex_condition tells them apart.
TEST(LinkConditionTest, StatusTestsTranslateAndEverythingElseIsComplex) {
  struct Case {
    std::string condition;
    std::string translated;
    bool complex;
  };
  const std::vector<Case> cases{
      {"", "True", false},
      {"   ", "True", false},
      {"$s_load_orders.Status = SUCCEEDED", "s_load_orders_ok", false},
      {"$S_Load.PrevTaskStatus=succeeded", "s_load_ok", false},
      {"  $s_check.TaskStatus = FAILED  ", "not s_check_ok", false},
      {"$s1.status = Succeeded", "s1_ok", false},
      {"$s1.Status = SUCCEEDED AND $s2.Status = SUCCEEDED", "True", true},
      {"$Cmd-1.Status = FAILED", "True", true},
      {"$s1.Status = ABORTED", "True", true},
      {"$s1.Status <> SUCCEEDED", "True", true},
      {"NOT $s1.Status = FAILED", "True", true},
      {"$s1.TaskPrevStatus = SUCCEEDED", "True", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate_condition(c.condition), c.translated) << c.condition;
    EXPECT_EQ(is_complex_condition(c.condition), c.complex) << c.condition;
  }
}

// The generators understand more of the ETL tool's condition language: decision outcomes, workflow
// variables, AND/OR/NOT; anything else is left untranslated rather than guessed.
TEST(LinkConditionTest, GeneratorsTranslateDecisionsVariablesAndConnectives) {
  // Only names declared here can resolve. $$BUILTIN is declared too, but with "NO" as its last
  // argument, and is expected to stay untranslated just like the undeclared $$UNDECLARED.
  const model::Workflow wf{.tasks = {task("Start", "Start"), task("s1", "Session"), task("s_2", "Session"),
                                     task("dec", "Decision")},
                           .links = {link("Start", "s1")},
                           .workflow_variables = {vz::test::variable("$$SKIP_STEP1", "0", "integer"),
                                                  vz::test::variable("$$REGION", "EU"),
                                                  vz::test::variable("$$BUILTIN", "x", "string", "NO")}};
  const SessionModelMap models;
  detail::Generation gen = detail::make_generation(wf, models, nullptr, "wf_x.py");
  // Python binds "is" tighter than "not", so "not s1_ok is False" means not (s1_ok is False): it
  // holds for True and for None. "not s1_ok" holds for False and None.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"$s1.Status = SUCCEEDED", "s1_ok"},
      // A flag is None while its task has not run: only a failure makes a failure test hold.
      {"$S1.status=failed", "s1_ok is False"},
      {"$s1.Status <> FAILED", "not s1_ok is False"},
      {"$Start.Status=SUCCEEDED", "start_ok"},
      {"$s1.Status <> SUCCEEDED", "not s1_ok"},
      {"$s1.Status = SUCCEEDED AND $s_2.Status = SUCCEEDED", "s1_ok and s_2_ok"},
      {"$s1.Status = FAILED OR ($s_2.Status = FAILED AND $dec.Condition = TRUE)",
       "s1_ok is False or (s_2_ok is False and dec_condition)"},
      {"$dec.Condition = FALSE", "not dec_condition"},
      {"$dec.Condition", "dec_condition"},
      {"NOT $dec.Condition", "not dec_condition"},
      {"$$SKIP_STEP1 = TRUE", "_wf_bool(SKIP_STEP1)"},
      {"$$skip_step1 = FALSE", "not _wf_bool(SKIP_STEP1)"},
      {"$$SKIP_STEP1 >= 3", "_wf_num(SKIP_STEP1) >= 3"},
      {"$$REGION = 'EU'", "str(REGION) == 'EU'"},
      // Not translatable: unknown tasks and variables, other attributes and states, stray text.
      {"$nope.Status = SUCCEEDED", std::nullopt},
      {"$$BUILTIN = TRUE", std::nullopt},
      {"$$UNDECLARED = 1", std::nullopt},
      {"$s1.ErrorCode = 0", std::nullopt},
      {"$s1.Status = ABORTED", std::nullopt},
      {"$s1.Condition = TRUE", std::nullopt},
      {"$s1.Status = SUCCEEDED AND", std::nullopt},
      {"__import__('os').system('rm -rf /')", std::nullopt},
      {"$$REGION = 'EU", std::nullopt},
  };
  for (const auto& [condition, expected] : cases)
    EXPECT_EQ(detail::translate_link_condition(condition, gen.main, gen), expected) << condition;
  // Checked after the loop because every case shares one gen, and some of them emit calls to
  // _wf_bool and _wf_num.
  EXPECT_TRUE(gen.uses_value_helpers);
}

}  // namespace
}  // namespace vz::orchestration
