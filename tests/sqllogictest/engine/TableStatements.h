// CREATE TABLE name (column type, ...) and INSERT INTO name [(columns)]
// VALUES (literal, ...)[, (...)] carried out on the table component, for
// the logic test scripts' set-up until the SQL statements for them exist.
//
// Types: INTEGER and INT as 64-bit integers, REAL, FLOAT and DOUBLE as
// floating point, TEXT and VARCHAR(n) as text (TEXT of 250 characters).
// Column constraints (PRIMARY KEY, NOT NULL, ...) are read over and not
// enforced. Literals: integers, decimals, quoted texts and NULL, with an
// optional sign.
#pragma once

#include <string>

#include "tests/sqllogictest/SqlEngine.h"

namespace orrivane::sqllogic {

// Runs Sql on the database component named Database when it is one of the
// two statements: Done, or Failed with the engine's message. Any other text
// answers NotAccepted with its first words as the cause.
TSqlOutcome RunTableStatement(const std::string& Database, const std::string& Sql);

// The first word of Sql upper-cased, with the object kind after CREATE,
// DROP and ALTER ("UPDATE", "CREATE INDEX"): the cause under which a
// statement we cannot run is counted.
std::string LeadingWords(const std::string& Sql);

}  // namespace orrivane::sqllogic
