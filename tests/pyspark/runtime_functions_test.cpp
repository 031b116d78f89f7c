// The runtime stand-in gives the values the function table states: every function of the table has
// its runtime function, and the values of the ETL tool (the dbt side's value tests) come out of it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "codegen/function_map.hpp"
#include "notebook_runner.hpp"
#include "support/text.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::pyspark {
namespace {

// Evaluates each line "expression\texpected" with `zt`, `D` (a date-time from ISO text) and `T` (a table
// of two rows) and prints the lines whose value differs.
constexpr std::string_view kScript = R"(
import sys, datetime
sys.path.insert(0, sys.argv[1])
from zelto_lib_pyspark import ZtFunctions as zt, Col as C
from zelto_lib_pyspark._values import csv_text
from zelto_lib_pyspark._frame import ZtTable
def D(text): return datetime.datetime.fromisoformat(text)
def T(): return ZtTable({'A': [1, None]}, [1, 2])
for line in open(sys.argv[2], encoding='utf-8').read().split('\n'):
    if not line: continue
    expression, expected = line.split('\t')
    try:
        value = eval(expression)
        value = value.values[0] if hasattr(value, 'values') else value
        text = 'NULL' if value is None else csv_text(value)
    except Exception as error:
        text = 'error: %s' % error
    if text != expected:
        print('%s gives %r, expected %r' % (expression, text, expected))
for name in sys.argv[3:]:
    if not hasattr(zt, name):
        print('no runtime function zt.%s' % name)
)";

// One line of the file the Python script reads: the two members separated by a tab. Neither may
// contain a raw tab or line break, because the script splits on both and unpacks exactly two
// parts.
struct Value {
  // Python source passed to eval, where zt, C, D and T are available. Escapes meant for Python
  // need a doubled backslash in C++, as in the is_spaces and enc_base64 rows, so that Python and
  // not the C++ compiler decodes them.
  std::string expression;
  // The value as csv_text writes it, NULL for None, or "error: " followed by the message when the
  // expression raises. If the result is a column, only its first row is compared; an expression
  // ending in .values[1] picks the second row itself. Nothing is normalised here, so a midnight
  // time must be written out.
  std::string expected;
};

// The C++ side only prepares input and reads the verdict; the evaluation happens in one Python
// process. Each row becomes a line of a file, the script evaluates it and prints a message when
// the text differs, and the test passes when nothing was printed. An exception inside an
// expression is caught and turned into text, so one failing row does not hide the others. The
// names in the function map are then checked for existence, which also covers functions without a
// value row.
TEST(RuntimeFunctionsTest, GivesTheToolsValues) {
  // Declares python and may leave the test, so it stands before anything that dereferences it.
  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  // Month and minute differ in this stamp, so confusing them shows: the format YYMMDDHHMMSS gives
  // 240317100312, where the second MM is again month 03, while hh24:mi:ss.ms gives minute 11. Day
  // 17 lies in the later half of the month, so rounding to MM moves on to 1 April while truncating
  // gives 1 March.
  const std::string stamp = "D('2024-03-17 10:11:12.500000')";
  // Two arguments in one string, twelve hours apart with the later one first: date_diff gives 0.5
  // in days and 12 in hours. The row with the order reversed gives -720 minutes, so the sign
  // follows first minus second.
  const std::string noon = "D('2024-01-02 12:00:00'), D('2024-01-02 00:00:00')";
  // Many rows pin results that plain Python would not give. Positions count from 1, and a negative
  // instr start searches backwards: in CORPORATE FLOOR, OR stands at 2, 5 and 14, so starting at
  // -3, which is position 13, the second hit is 2. Halves round away from zero, so 12.5 gives 13
  // and -12.5 gives -13, and mod keeps the dividend's sign, so -7 and 3 give -1. An omitted
  // else-branch of iif yields 0 or empty text according to the other branch, whereas an explicit
  // None yields NULL.
  const std::vector<Value> values{
      // Text.
      {"zt.substr('abcdef', 0, 3)", "abc"},
      {"zt.substr('abcdef', -3, 2)", "de"},
      {"zt.substr('abcdef', 3)", "cdef"},
      {"zt.substr('abcdef', 2, -1)", ""},
      {"zt.substr(None, 2)", "NULL"},
      {"zt.instr('abcabc', 'b', 3)", "5"},
      {"zt.instr('abcabc', 'b', 1, 2)", "5"},
      {"zt.instr('abcabcabc', 'b', 2, 2)", "5"},
      {"zt.instr('abcabc', 'b', 1, 3)", "0"},
      {"zt.instr('abcabc', 'b', -1)", "5"},
      {"zt.instr('abcabc', 'b', -3)", "2"},
      {"zt.instr('abcabc', 'b', -1, 2)", "2"},
      {"zt.instr('CORPORATE FLOOR', 'OR', -3, 2)", "2"},
      {"zt.instr('CORPORATE FLOOR', 'OR', -1, 1)", "14"},
      {"zt.lpad('ab', 5)", "   ab"},
      {"zt.lpad('abcdef', 3)", "abc"},
      {"zt.lpad(7, 3, 0)", "007"},
      {"zt.rpad('ab', 5, '*')", "ab***"},
      {"zt.replacechr(0, 'abcABC', 'ab', 'x')", "xxcxxC"},
      {"zt.replacechr(1, 'abcABC', 'ab', None)", "cABC"},
      {"zt.replacestr(1, 'abcab', 'abc', 'ab', '*')", "**"},
      {"zt.replacestr(0, 'abcABc', 'ab', 'x')", "xcxc"},
      {"zt.replacestr(1, 'banana', 'a', None)", "bnn"},
      {"zt.concat('x', None)", "x"},
      {"zt.concat(None, None)", "NULL"},
      {"zt.initcap(\"hello wORLD  o'neil x1y\")", "Hello World  O'Neil X1y"},
      {"zt.is_spaces(' \\t\\n ')", "1"},
      {"zt.is_spaces('')", "0"},
      {"zt.is_number(' +3.45e-32 ')", "1"},
      {"zt.is_number('1e')", "0"},
      {"zt.is_date('2024-02-29', 'YYYY-MM-DD')", "1"},
      {"zt.is_date('2023-02-29', 'YYYY-MM-DD')", "0"},
      {"zt.is_date('03/05/2024 10:11:12')", "1"},
      {"zt.enc_base64('h\\u00e9llo')", "aMOpbGxv"},
      {"zt.dec_base64('aMOpbGxv')", "h\u00e9llo"},
      {"zt.soundex('Robert')", "R163"},
      {"zt.reg_extract('ab12cd', '([0-9]+)', 1)", "12"},
      {"zt.reg_replace('aab', 'a+', 'x')", "xb"},
      // Conversions.
      {"zt.to_char(" + stamp + ", 'DD/MM/YY')", "17/03/24"},
      {"zt.to_char(" + stamp + ", 'YYMMDDHHMMSS')", "240317100312"},
      {"zt.to_char(" + stamp + ", 'hh24:mi:ss.ms')", "10:11:12.500"},
      {"zt.to_char(" + stamp + ")", "03/17/2024 10:11:12"},
      {"zt.to_char(12)", "12"},
      {"zt.to_date('20240305 10:11:12', 'YYYYMMDD HH24:MI:SS')", "2024-03-05 10:11:12"},
      {"zt.to_date('03-05-2024', 'MM-DD-YYYY')", "2024-03-05 00:00:00"},
      {"zt.to_date('2024-02-30', 'YYYY-MM-DD')", "error: day is out of range for month"},
      {"zt.to_integer(12.5)", "13"},
      {"zt.to_integer(-12.5)", "-13"},
      {"zt.to_integer('12.7')", "13"},
      {"zt.to_integer(12.9, True)", "12"},
      {"zt.to_bigint('9007199254740993.5')", "9007199254740994"},
      {"zt.to_decimal('15.6789', 2)", "15.68"},
      // Dates.
      {"zt.date_diff(" + noon + ", 'DD')", "0.5"},
      {"zt.date_diff(" + noon + ", 'HH')", "12"},
      {"zt.date_diff(D('2024-01-02 00:00:00'), D('2024-01-02 12:00:00'), 'MI')", "-720"},
      {"zt.add_to_date(" + stamp + ", 'MM', 1)", "2024-04-17 10:11:12.5"},
      {"zt.add_to_date(D('2024-01-31 00:00:00'), 'MM', 1)", "2024-02-29 00:00:00"},
      {"zt.add_to_date(" + stamp + ", 'DD', -17)", "2024-02-29 10:11:12.5"},
      {"zt.get_date_part(" + stamp + ", 'YYY')", "2024"},
      {"zt.get_date_part(" + stamp + ", 'YY')", "2024"},
      {"zt.get_date_part(" + stamp + ", 'HH24')", "10"},
      {"zt.get_date_part(" + stamp + ", 'MS')", "500"},
      {"zt.trunc(" + stamp + ", 'MM')", "2024-03-01 00:00:00"},
      {"zt.trunc(" + stamp + ")", "2024-03-17 00:00:00"},
      {"zt.round(" + stamp + ", 'MM')", "2024-04-01 00:00:00"},
      {"zt.round(D('2024-06-30 23:59:59'), 'YY')", "2024-01-01 00:00:00"},
      {"zt.round(D('2024-03-17 10:11:30'), 'MI')", "2024-03-17 10:12:00"},
      {"zt.make_date_time(2024, 3, 5, 10, 11, 12, 500000000)", "2024-03-05 10:11:12.5"},
      {"zt.set_date_part(" + stamp + ", 'MM', 7)", "2024-07-17 10:11:12.5"},
      {"zt.last_day(D('2024-02-10 08:00:00'))", "2024-02-29 00:00:00"},
      // Numbers, conditions and choices.
      {"zt.round(zt.lit(2.25), 1)", "2.3"},
      {"zt.round(-2.5)", "-3"},
      {"zt.trunc(-2.75, 1)", "-2.7"},
      {"zt.mod(-7, 3)", "-1"},
      {"zt.mod(7, 0)", "NULL"},
      {"zt.lit(7) / 0", "NULL"},
      {"zt.iif(zt.lit(-1) > 0, 'pos')", ""},
      {"zt.iif(zt.lit(-1) > 0, 5)", "0"},
      {"zt.iif(zt.lit(None) > 0, 5, 6)", "6"},
      // An explicit NULL else-branch is NULL, not the omitted branch's 0 or ''.
      {"zt.iif(zt.lit(-1) > 0, 5, None)", "NULL"},
      {"zt.iif(zt.lit(-1) > 0, 'pos', None)", "NULL"},
      // A choice takes only the branch it chooses on each row: the guard idiom works on a non-date, and a
      // failing branch that is chosen still fails.
      {"zt.iif(zt.is_date(C(['2024-01-05', 'n/a']), 'YYYY-MM-DD'), zt.to_date(C(['2024-01-05', 'n/a']), "
       "'YYYY-MM-DD'), None).values[1]",
       "NULL"},
      {"zt.iif(zt.is_date(C(['2024-01-05', 'n/a']), 'YYYY-MM-DD'), zt.to_date(C(['2024-01-05', 'n/a']), "
       "'YYYY-MM-DD'), None)",
       "2024-01-05 00:00:00"},
      {"zt.iif(zt.lit(1) > 0, zt.to_date('n/a', 'YYYY-MM-DD'), None)",
       "error: 'n/a' does not match the date format 'YYYY-MM-DD'"},
      {"zt.decode(1, 1, 'one', zt.to_date('n/a', 'YYYY-MM-DD'))", "one"},
      {"zt.decode(2, 1, 'one', None)", "NULL"},
      {"zt.choose(1, 'a', zt.to_date('n/a', 'YYYY-MM-DD'))", "a"},
      {"zt.decode(None, None, 'none', 'some')", "none"},
      {"zt.decode(2, 1, 'one', 2, 'two')", "two"},
      {"zt.decode(3, 1, 'one')", "NULL"},
      {"zt.choose(2, 'a', 'b', 'c')", "b"},
      {"zt.indexof('b', 'a', 'b')", "2"},
      {"zt.indexof('z', 'a', 'b')", "0"},
      {"zt.isin('b', 'a', 'b')", "1"},
      {"zt.isin(None, ['a'])", "NULL"},
      {"zt.greatest(1, None, 3)", "3"},
      {"(zt.lit(None) > 1) | (zt.lit(1) == 1)", "1"},
      {"(zt.lit(None) > 1) & (zt.lit(1) == 1)", "NULL"},
      {"~(zt.lit(None) > 1)", "NULL"},
      // Aggregates and windows over a column.
      {"zt.sum(zt.lit(0) + __import__('zelto_lib_pyspark').Col([1, None, 2]))", "3"},
      {"zt.avg(__import__('zelto_lib_pyspark').Col([1, None, 2]))", "1.5"},
      {"zt.count(__import__('zelto_lib_pyspark').Col([1, None, 2]))", "2"},
      {"zt.movingsum(__import__('zelto_lib_pyspark').Col([1, 2, 3, 4, 5]), 2).values[1]", "3"},
      {"zt.cume(__import__('zelto_lib_pyspark').Col([1, 2, None, 4])).values[3]", "7"},
      // Where a column is expected, a Python value is refused, as a Spark-backed runtime refuses it.
      {"setattr(T().cols(), 'B', 'x')",
       "error: fc.B = takes a column, not the Python value 'x': write zt.lit('x')"},
      {"T().where(False)", "error: where() takes a column, not the Python value False: write zt.lit(False)"},
      {"T().with_action(1)", "error: with_action() takes a column, not the Python value 1: write zt.lit(1)"},
      {"T().aggregate([], {'N': lambda fc: 1})",
       "error: the aggregate port 'N' takes a column, not the Python value 1: write zt.lit(1)"},
      {"zt.iif(True, 1, 2)",
       "error: IIF's condition takes a column, not the Python value True: write zt.lit(True)"},
      {"len(T().where(zt.lit(True)))", "2"},
      {"T().aggregate([], {'N': lambda fc: zt.lit(1)}).column('N').values[0]", "1"},
  };
  std::string lines;
  // A row expecting empty text ends in the tab, which still splits into two parts. The line break
  // after the last row leaves an empty piece that the script skips.
  for (const auto& value : values) lines += value.expression + "\t" + value.expected + "\n";
  vz::test::TempDir dir;
  // The order is fixed by the script: its first argument, the tools directory, goes to the front
  // of sys.path so that zelto_lib_pyspark is imported from there, the second is the values file,
  // and the rest are function names.
  std::vector<std::string> argv{python->string(), dir.write("check.py", kScript).string(),
                                (vz::test::source_dir() / "tools").string(),
                                dir.write("values.tsv", lines).string()};
  // Drops the three characters of the "zt." prefix, so zt.substr is passed as substr, the bare
  // name hasattr needs. An entry without that prefix would lose the start of its name and be
  // reported as having no runtime function.
  for (const auto& [name, mapping] : codegen::function_map()) argv.push_back(mapping.zt_function.substr(3));
  const auto result = support::run_process(argv, dir.path(), std::chrono::seconds(120));
  // Catches a script that broke off, for instance on a failed import or a line that does not split
  // in two. Differing values leave the exit status at 0, so this check alone would miss them.
  EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
  // On failure googletest shows the printed text, which names each differing expression with the
  // value it gave and the value expected, followed by the names of functions the runtime lacks.
  EXPECT_EQ(result.stdout_text, "");
}

}  // namespace
}  // namespace vz::pyspark
