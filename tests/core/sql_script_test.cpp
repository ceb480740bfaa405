#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/apply/openid_mapping.h"
#include "core/apply/sql_script.h"
#include "tests/support/temp_dir.h"

namespace vendrel {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::string Original(int i) {
  std::string id = "oOrig" + std::to_string(i);
  return id + std::string(28 - id.size(), 'x');
}
std::string New(int i) {
  std::string id = "oNew_" + std::to_string(i);
  return id + std::string(28 - id.size(), 'y');
}

// The lines of the header comment after `title`, up to the next empty comment line, as SQL.
std::string DocumentedStatement(const std::string& script, const std::string& title) {
  std::size_t at = script.find("-- " + title);
  EXPECT_NE(at, std::string::npos) << title;
  std::string sql;
  for (at = script.find('\n', at) + 1; script.compare(at, 3, "-- ") == 0;) {
    const std::size_t end = script.find('\n', at);
    sql += script.substr(at + 3, end - at - 3) + "\n";
    at = end + 1;
  }
  return sql;
}

int Sqlite(const std::filesystem::path& db, const std::filesystem::path& script,
           const std::filesystem::path& output) {
  const std::string command = "sqlite3 -bail '" + db.string() + "' < '" + script.string() +
                              "' > '" + output.string() + "' 2>&1";
  return std::system(command.c_str());
}

// The script read by a real database gives the mapping back exactly, rows without a new OPENID
// left out, and the UPDATE its header documents moves a member table's column over; a million
// rows load.
TEST(SqlScript, LoadsIntoARealDatabaseAndMovesAColumn) {
  constexpr int kRows = 1'000'000;
  OpenIdMapping mapping;
  std::string expected;
  for (int i = 0; i < kRows; ++i) {
    // Every 1,000th follower left; a repeat of an original is written once.
    const bool left = i % 1000 == 7;
    mapping.Add(Original(i), left ? "" : New(i));
    if (i % 5000 == 1) mapping.Add(Original(i), "oOther");
    if (!left) expected += Original(i) + "|" + New(i) + "\n";
  }
  mapping.Add("o'quote", "oNewQuote");  // not an OPENID: left out, counted
  const std::string script = ComposeSqlScript(mapping);
  EXPECT_NE(script.find("-- 1000 original OPENIDs without a new OPENID"), std::string::npos);
  EXPECT_NE(script.find("-- 1 rows whose texts are not plain OPENIDs are left out."),
            std::string::npos);
  EXPECT_NE(script.find("Back up the database first"), std::string::npos);
  // MySQL's form, which SQLite does not read, as written.
  EXPECT_EQ(
      DocumentedStatement(script, "MySQL / MariaDB:"),
      "  UPDATE member JOIN openid_mapping ON member.openid = openid_mapping.original_openid\n"
      "    SET member.openid = openid_mapping.new_openid;\n");
  // No INSERT longer than 1,000 rows.
  std::size_t inserts = 0;
  for (std::size_t at = 0; (at = script.find("INSERT INTO", at)) != std::string::npos; ++at) {
    ++inserts;
  }
  EXPECT_EQ(inserts, static_cast<std::size_t>((kRows - kRows / 1000 + 999) / 1000));

  TempDir dir;
  const auto db = dir / "members.db";
  WriteBytes(dir / "mapping.sql", script);
  ASSERT_EQ(Sqlite(db, dir / "mapping.sql", dir / "load.out"), 0) << ReadBytes(dir / "load.out");
  WriteBytes(dir / "dump.sql",
             ".mode list\nSELECT original_openid || '|' || new_openid FROM openid_mapping "
             "ORDER BY rowid;\n");
  ASSERT_EQ(Sqlite(db, dir / "dump.sql", dir / "dump.out"), 0);
  EXPECT_TRUE(ReadBytes(dir / "dump.out") == expected);

  // A member table: converted followers, one who left, one never in the list.
  WriteBytes(
      dir / "members.sql",
      "CREATE TABLE member (id INTEGER PRIMARY KEY, name TEXT, openid TEXT);\n"
      "INSERT INTO member VALUES (1, 'a', '" +
          Original(0) + "'), (2, 'b', '" + Original(7) +
          "'), (3, 'c', 'oNotInTheList'), (4, 'd', '" + Original(999'999) + "');\n" +
          DocumentedStatement(script, "PostgreSQL (also SQLite") +
          ".mode list\nSELECT id || '|' || name || '|' || openid FROM member ORDER BY id;\n");
  ASSERT_EQ(Sqlite(db, dir / "members.sql", dir / "members.out"), 0)
      << ReadBytes(dir / "members.out");
  EXPECT_EQ(ReadBytes(dir / "members.out"), "1|a|" + New(0) + "\n2|b|" + Original(7) +
                                                "\n3|c|oNotInTheList\n4|d|" + New(999'999) + "\n");
}

}  // namespace
}  // namespace vendrel
