#pragma once

#include <string_view>

#include "core/apply/openid_mapping.h"
#include "text/text.h"

namespace vendrel {

inline constexpr std::string_view kSqlMappingTable = "openid_mapping";

// The mapping as a SQL script that MySQL/MariaDB, PostgreSQL, SQLite and SQL Server all read
// (UTF-8, no byte-order mark): a header comment with the UPDATE that moves a table's openid column
// over in MySQL (JOIN) and PostgreSQL (FROM; SQLite and SQL Server read it too) and the advice to
// back up first; CREATE TABLE openid_mapping (original_openid primary key, new_openid); INSERTs of
// at most 1,000 rows each (SQL Server's limit for one VALUES list). Originals without a new OPENID
// are left out and counted in a comment, as is any text that is not a plain OPENID (a quote or a
// backslash would read differently in MySQL).
Text ComposeSqlScript(const OpenIdMapping& mapping);

}  // namespace vendrel
