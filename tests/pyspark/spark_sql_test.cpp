// The runtime stand-in runs the notebooks' Spark SQL on SQLite with Spark's meaning: names in back quotes
// and schemas left out, backslash escapes, intervals, units as words, Java date patterns, casts that give
// NULL, exact division and DIV, RLIKE, markers, names given by IDENTIFIER() (a value that is no name
// refused), and tables a query names that the notebook does not pass.
#include <gtest/gtest.h>

#include "notebook_runner.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_paths.hpp"

namespace vz::pyspark {
namespace {

// Runs each line "query\texpected" over the table T and prints the lines whose rows differ; rows are
// joined by ";", values by "|" (NULL as the empty text), an error as its text up to its first ":".
constexpr std::string_view kScript = R"(
import sys, datetime
from decimal import Decimal
sys.path.insert(0, sys.argv[1])
from zelto_lib_pyspark import _spark_sql
from zelto_lib_pyspark._frame import ZtTable
from zelto_lib_pyspark._values import csv_text
D = datetime.datetime
T = ZtTable({'ID': [1, 2, 3], 'D': [D(2024, 1, 5), D(2024, 3, 31, 10), None], 'S': ["it's", None, 'x\\y'],
             'N': [Decimal('1.005'), Decimal('2.5'), None]}, [1, 2, 3])
OTHER = ZtTable({'K': [1, 3]}, [4, 5])
def read(name):
    return OTHER if name.lower() == 'other' else None
for line in open(sys.argv[2], encoding='utf-8').read().split('\n'):
    if not line: continue
    query, expected = line.split('\t')
    try:
        header, rows = _spark_sql.run(query, {'T': T}, {'WANTED': 2, 'SCHEMA': 'erp', 'BAD': 'erp.t; --'}, read)
        text = ';'.join('|'.join(csv_text(v) for v in row) for row in rows)
    except Exception as error:
        text = 'error: %s' % str(error).split(':')[0]
    if text != expected:
        print('%s gives %r, expected %r' % (query, text, expected))
)";

TEST(SparkSqlTest, RunsSparkSqlWithSparksMeaning) {
  VZ_REQUIRE_NOTEBOOK_PYTHON(python);
  const std::vector<std::pair<std::string, std::string>> queries{
      {"SELECT ID FROM `ERP`.`SALES`.`T` WHERE D >= TIMESTAMP '2024-04-07 00:00:00' - INTERVAL 7 DAY", "2"},
      {"SELECT `t`.`ID` FROM `ERP`.`T` AS `t` WHERE `t`.`S` = 'it\\'s' OR `t`.`S` = 'x\\\\y' ORDER BY 1",
       "1;3"},
      {"SELECT TIMESTAMPADD(DAY, 3, D), DATEDIFF(CAST(D AS DATE), CAST('2024-01-01' AS DATE)), "
       "TIMESTAMPDIFF(HOUR, CAST('2024-03-31' AS DATE), D) FROM T WHERE ID = 2",
       "2024-04-03 10:00:00|90|10"},
      {"SELECT TO_TIMESTAMP('05/01/2024', 'dd/MM/yyyy'), TO_TIMESTAMP('x', 'yyyy'), DATE_FORMAT(D, "
       "'yyyyMMdd'), "
       "CAST(TO_TIMESTAMP('01-02-1901', 'dd-MM-yyyy') AS DATE) FROM T WHERE ID = 2",
       "2024-01-05 00:00:00||20240331|1901-02-01 00:00:00"},
      {"SELECT 7 DIV 2, CAST(N AS DECIMAL(10,2)), CAST('abc' AS INT), CONCAT('a', S), CONCAT('a', NULL), "
       "S RLIKE '^it' FROM T WHERE ID = 1",
       "3|1.01||ait's||1"},
      {"SELECT 7 / 2, ID / 0, 6 / 3, 7 DIV 2 FROM T WHERE ID = 1", "3.5||2|3"},
      {"SELECT COUNT(*), STDDEV_SAMP(ID), SUM(N) FROM T", "3|1|3.505"},
      {"SELECT ID FROM T WHERE ID = :WANTED", "2"},
      {"WITH x AS (SELECT ID FROM T) SELECT COUNT(*) FROM x JOIN `db`.`OTHER` AS o ON o.K = x.ID", "2"},
      {"SELECT SUBSTR(S, 0, 2), LPAD(CAST(ID AS STRING), 3, '0'), GREATEST(ID, NULL, 0), LAST_DAY(D), "
       "ADD_MONTHS(D, 1) FROM T WHERE ID = 1",
       "it|001|1|2024-01-31 00:00:00|2024-02-05 00:00:00"},
      {"SELECT COUNT(*) FROM IDENTIFIER(:SCHEMA || '.T') WHERE IDENTIFIER('ID') > 1", "2"},
      {"SELECT COUNT(*) FROM IDENTIFIER(:BAD)", "error: IDENTIFIER"},
      {"SELECT FROM WHERE", "error: not a Spark SQL query"},
  };
  std::string lines;
  for (const auto& [query, expected] : queries) lines += query + "\t" + expected + "\n";
  vz::test::TempDir dir;
  const auto result = support::run_process(
      {python->string(), dir.write("check.py", kScript).string(), (vz::test::source_dir() / "tools").string(),
       dir.write("queries.tsv", lines).string()},
      dir.path(), std::chrono::seconds(120));
  EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "");
}

}  // namespace
}  // namespace vz::pyspark
