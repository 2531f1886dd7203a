// A check that two statements over one database answer alike: the rows of
// a statement against those of a reference written another way.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "tests/sql/query/QueryTables.h"

namespace orrivane {

// Statement gives the rows of Reference in the same order; an error of
// either fails the test too, with Label and the statement.
inline void ExpectSameAnswer(const std::string& Database, const std::string& Statement, const std::string& Reference,
                             const std::string& Label) {
  try {
    const std::vector<std::string> expected = RunQueryRows(Database, Reference);
    EXPECT_EQ(RunQueryRows(Database, Statement), expected) << Statement << " " << Label;
  } catch (const std::exception& e) {
    ADD_FAILURE() << Statement << " " << Label << ": " << e.what();
  }
}

}  // namespace orrivane
