// The words the SQL reader recognises, and their lookup by text.
#pragma once

#include <cstdint>
#include <string_view>

namespace vz::sql::detail {

/// Every word the reader examines; a word's spelling is its enumerator name.
// clang-format off
#define VZ_SQL_KEYWORDS(X) \
  X(ALL) X(AND) X(AS) X(ASC) X(BEGIN) X(BETWEEN) X(BY) X(CASE) X(CAST) X(CONNECT) X(CROSS) X(CS) \
  X(CURRENT) X(CURRENT_DATE) X(CURRENT_TIME) X(CURRENT_TIMESTAMP) X(DATE) X(DECLARE) X(DEFAULT) \
  X(DELETE) X(DENSE_RANK) X(DESC) X(DISTINCT) X(ELSE) X(END) X(ESCAPE) X(EXCEPT) X(EXISTS) \
  X(EXTRACT) X(FALSE) X(FETCH) X(FIRST) X(FOLLOWING) X(FOR) X(FROM) X(FULL) X(GROUP) X(GROUPS) \
  X(HAVING) X(IF) X(ILIKE) X(IN) X(INNER) X(INSERT) X(INTERSECT) X(INTERVAL) X(INTO) X(IS) X(JOIN) \
  X(KEEP) X(LAST) X(LEFT) X(LIKE) X(LIMIT) X(LOOP) X(MINUS) X(NATURAL) X(NEXT) X(NOCYCLE) X(NOT) \
  X(NULLS) X(OFFSET) X(ON) X(ONLY) X(OR) X(ORDER) X(OUTER) X(OVER) X(PARTITION) X(PERCENT) \
  X(PRECEDING) X(PRIOR) X(QUALIFY) X(RANGE) X(READ) X(RECURSIVE) X(RIGHT) X(ROW) X(ROWS) X(RR) \
  X(RS) X(SAMPLE) X(SEL) X(SELECT) X(SET) X(START) X(TABLE) X(THEN) X(TIES) X(TIME) X(TIMESTAMP) \
  X(TOP) X(TRAN) X(TRANSACTION) X(TRUE) X(TRUNCATE) X(TRY_CAST) X(UNBOUNDED) X(UNION) X(UPDATE) \
  X(UR) X(USING) X(VALUES) X(WHEN) X(WHERE) X(WHILE) X(WITH) X(WITHIN) X(WORK)
// clang-format on

/// A recognised word; `None` for any other word. NULL is `NULL_` (NULL is a macro).
enum class Kw : std::uint8_t {
  None,
  NULL_,
#define VZ_SQL_KW_ENUM(word) word,
  VZ_SQL_KEYWORDS(VZ_SQL_KW_ENUM)
#undef VZ_SQL_KW_ENUM
};

/// Number of `Kw` values, `None` included.
inline constexpr std::size_t kKwCount = 2
#define VZ_SQL_KW_COUNT(word) +1
    VZ_SQL_KEYWORDS(VZ_SQL_KW_COUNT)
#undef VZ_SQL_KW_COUNT
    ;

/// The keyword a word spells, in any letter case; `Kw::None` when it is no keyword.
Kw lookup_keyword(std::string_view word);

/// The spelling of a keyword in capitals.
std::string_view keyword_text(Kw kw);

/// The standard's value functions written without parentheses, apart from CURRENT_DATE, CURRENT_TIME
/// and CURRENT_TIMESTAMP (read as their own node): unquoted, such a word is the function, not a column.
inline constexpr std::string_view kNiladicFunctions[] = {"CURRENT_CATALOG", "CURRENT_ROLE", "CURRENT_SCHEMA",
                                                         "CURRENT_USER",    "LOCALTIME",    "LOCALTIMESTAMP",
                                                         "SESSION_USER",    "USER"};

/// True when `word` (any letter case) is one of kNiladicFunctions.
bool is_niladic_function(std::string_view word);

}  // namespace vz::sql::detail
