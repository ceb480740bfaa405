#include "core/apply/sql_script.h"

#include <string>

namespace vendrel {
namespace {

constexpr std::size_t kRowsPerInsert = 1000;
constexpr std::size_t kLongestText = 128;  // the columns' VARCHAR

// Letters, digits and the punctuation that reads the same in every database's string literal.
bool PlainText(std::string_view text) {
  if (text.empty() || text.size() > kLongestText) return false;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '=' || c == '@' || c == '+';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

Text ComposeSqlScript(const OpenIdMapping& mapping) {
  long long written = 0, withoutNew = 0, notPlain = 0;
  mapping.Visit([&](std::string_view original, std::string_view newOpenId) {
    if (newOpenId.empty()) {
      ++withoutNew;
    } else if (!PlainText(original) || !PlainText(newOpenId)) {
      ++notPlain;
    } else {
      ++written;
    }
  });
  const std::string table(kSqlMappingTable);
  std::string sql;
  sql.reserve(static_cast<std::size_t>(written) * 64 + 2048);
  sql += "-- Vendrel: original OPENID -> new OPENID, " + std::to_string(written) + " rows.\n";
  sql += "-- 原OPENID与新OPENID的对照表，共" + std::to_string(written) + "行。\n";
  sql += "--\n";
  sql += "-- 先备份！Back up the database first: the UPDATE below changes your table in place.\n";
  sql += "--\n";
  sql += "-- After loading this file, move a table's openid column over (here: member.openid):\n";
  sql += "--\n";
  sql += "-- MySQL / MariaDB:\n";
  sql += "--   UPDATE member JOIN " + table + " ON member.openid = " + table + ".original_openid\n";
  sql += "--     SET member.openid = " + table + ".new_openid;\n";
  sql += "--\n";
  sql += "-- PostgreSQL (also SQLite 3.33 and later, and SQL Server):\n";
  sql += "--   UPDATE member SET openid = " + table + ".new_openid\n";
  sql += "--     FROM " + table + " WHERE member.openid = " + table + ".original_openid;\n";
  sql += "--\n";
  sql += "-- Rows of member whose openid is not in " + table + " keep it.\n";
  sql += "-- " + std::to_string(withoutNew) +
         " original OPENIDs without a new OPENID (the follower left, or not converted yet) are "
         "left out.\n";
  if (notPlain > 0) {
    sql += "-- " + std::to_string(notPlain) +
           " rows whose texts are not plain OPENIDs are left out.\n";
  }
  sql += "\nCREATE TABLE " + table + " (\n";
  sql += "  original_openid VARCHAR(128) NOT NULL PRIMARY KEY,\n";
  sql += "  new_openid VARCHAR(128) NOT NULL\n";
  sql += ");\n";
  std::size_t inInsert = 0;
  mapping.Visit([&](std::string_view original, std::string_view newOpenId) {
    if (newOpenId.empty() || !PlainText(original) || !PlainText(newOpenId)) return;
    sql += inInsert == 0 ? "\nINSERT INTO " + table + " (original_openid, new_openid) VALUES\n"
                         : std::string(",\n");
    sql += "('";
    sql += original;
    sql += "', '";
    sql += newOpenId;
    sql += "')";
    if (++inInsert == kRowsPerInsert) {
      sql += ";\n";
      inInsert = 0;
    }
  });
  if (inInsert > 0) sql += ";\n";
  return sql;
}

}  // namespace vendrel
