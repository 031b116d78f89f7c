#include "reconcile/connection_url.hpp"

#include <gtest/gtest.h>

#include "support/logging.hpp"

namespace vz::reconcile {
namespace {

TEST(SanitizeConnectionStringTest, PasswordsAreMasked) {
  const struct {
    std::string url, expected;
  } rows[] = {
      // The user information's password; scheme and host in lower case, the rest kept.
      {"PostgreSQL://scott:tiger@DB.Example.com:5433/sales?sslmode=require#frag",
       "postgresql://scott:***@db.example.com:5433/sales?sslmode=require#frag"},
      {"postgresql://scott@db:5432/sales", "postgresql://scott@db:5432/sales"},
      {"sqlite:////var/data/old.db", "sqlite:////var/data/old.db"},
      {"postgresql://:tiger@db/sales", "postgresql://db/sales"},
      {"postgresql://scott:tiger@[::1]:5432/sales", "postgresql://scott:***@[::1]:5432/sales"},
      {"postgresql://scott:tiger@db:0/sales", "postgresql://scott:***@db/sales"},
      {"postgresql://scott:tiger@db:05432/sales?", "postgresql://scott:***@db:5432/sales"},
      // A port that is no number: the user information is masked by pattern.
      {"postgresql://scott:tiger@db:port/sales", "postgresql://scott:***@db:port/sales"},
      // A password that holds "/" or "@" unencoded stays masked whole.
      {"postgresql://scott:ti/ger@db/sales", "postgresql://scott:***@db/sales"},
      {"postgresql://scott:ti@ger@db/sales", "postgresql://scott:***@db/sales"},
      // Passwords in the query, in any letter case, and inside an ODBC connection string.
      {"postgresql://scott@db/sales?password=s3cret&sslmode=require",
       "postgresql://scott@db/sales?password=***&sslmode=require"},
      {"postgresql://db/sales?user=scott&PWD=s3cret", "postgresql://db/sales?user=scott&PWD=***"},
      {"mssql+pyodbc:///?odbc_connect=DRIVER%3D%7BODBC+Driver%7D%3BUID%3Dsa%3BPWD%3Ds3cret%3B",
       "mssql+pyodbc:///?odbc_connect=DRIVER%3D%7BODBC+Driver%7D%3BUID%3Dsa%3BPWD%3D%2A%2A%2A%3B"},
      {"mssql+pyodbc:///?odbc_connect=DRIVER%3D%7Bx%7D%3BPassword%3D%7Bs%3Be%7D%7Dc%7D",
       "mssql+pyodbc:///?odbc_connect=DRIVER%3D%7Bx%7D%3BPassword%3D%2A%2A%2A"},
      // An "@" in the query is no user information.
      {"sqlite:///data/x.db?note=a:b@c", "sqlite:///data/x.db?note=a:b@c"},
      {"sqlite:///path/with:colon@x.db", "sqlite:///path/with:colon@x.db"},
      {"no url at all", "no url at all"},
      // Connection strings that are no URL: libpq's keyword form, and user information without a scheme.
      {"host=db.example.com port=5432 user=scott password=s3cret dbname=sales",
       "host=db.example.com port=5432 user=scott password=*** dbname=sales"},
      {"dbname = sales password = 'it\\'s a secret' sslmode=require",
       "dbname = sales password = *** sslmode=require"},
      {"host=db PassWord=s3\\ cret", "host=db PassWord=***"},
      {"host=db user=scott", "host=db user=scott"},
      {"scott:tiger@db:5432/sales", "scott:***@db:5432/sales"},
      {"scott:ti@ger@db/sales?sslmode=require", "scott:***@db/sales?sslmode=require"},
      {"localhost:5432", "localhost:5432"},
      {"://scott:tiger@db/sales", "://scott:***@db/sales"},
  };
  for (const auto& row : rows) EXPECT_EQ(sanitize_connection_string(row.url), row.expected) << row.url;
}

TEST(SanitizeConnectionStringTest, UnreadablePortIsLoggedAtDebug) {
  support::LogCapture logs;
  sanitize_connection_string("postgresql://scott:tiger@db:99999/sales");
  const auto debug = logs.texts(support::LogLevel::debug);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0], "URL parse failed, falling back to regex: Port out of range 0-65535");
}

TEST(UrlSecretsTest, EveryFormOfEveryPassword) {
  EXPECT_EQ(url_secrets("postgresql://u:p%40ss@db/x?pwd=a+b%21"),
            (std::vector<std::string>{"a+b%21", "p%40ss", "a b!", "p@ss"}));
  EXPECT_TRUE(url_secrets("sqlite:////tmp/x.db").empty());
  const auto odbc = url_secrets("mssql:///?odbc_connect=PWD%3D%7Bs%3Bx%7D");
  EXPECT_NE(std::find(odbc.begin(), odbc.end(), "s;x"), odbc.end());
  EXPECT_NE(std::find(odbc.begin(), odbc.end(), "%7Bs%3Bx%7D"), odbc.end());
}

TEST(UrlSecretsTest, ConnectionStringsThatAreNoUrl) {
  EXPECT_EQ(url_secrets("host=db password='s3 \\'cret'"),
            (std::vector<std::string>{"'s3 \\'cret'", "s3 'cret"}));
  EXPECT_EQ(url_secrets("scott:tiger@db/sales"), (std::vector<std::string>{"tiger"}));
  EXPECT_TRUE(url_secrets("host=db user=scott").empty());
}

TEST(UrlSecretsTest, MaskSecretsReplacesEveryOccurrence) {
  EXPECT_EQ(mask_secrets("auth failed for p@ss (p%40ss), p@ss", {"p%40ss", "p@ss"}),
            "auth failed for *** (***), ***");
  EXPECT_EQ(mask_secrets("aaaa", {"aa"}), "******");
}

}  // namespace
}  // namespace vz::reconcile
