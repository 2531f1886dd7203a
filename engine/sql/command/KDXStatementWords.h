// Codes of the reserved words that the statement parsers name beyond those of
// the expression grammar (KDXSQLWords.h). A code is the word's index in
// SQLReservedWords, fixed for good; a test checks each against the table.
#pragma once

#include <cstdint>

namespace orrivane {

enum TKDXStatementWord : int16_t {
  swAlter = 5,
  swAsc = 10,
  swBy = 20,
  swCommit = 36,
  swCorresponding = 43,
  swCreate = 45,
  swCross = 46,
  swDelete = 62,
  swDesc = 63,
  swDrop = 71,
  swExcept = 76,
  swFull = 91,
  swGroup = 97,
  swHaving = 98,
  swImmediate = 101,
  swInner = 105,
  swInsert = 108,
  swIntersect = 111,
  swInto = 113,
  swJoin = 116,
  swLeft = 121,
  swMemory = 128,
  swMinus = 130,
  swNatural = 136,
  swOn = 146,
  swOrder = 151,
  swOuter = 152,
  swRight = 172,
  swRollback = 173,
  swTable = 194,
  swTop = 202,
  swUnion = 209,
  swUnique = 210,
  swUpdate = 212,
  swUsing = 216,
  swWhere = 224,
  swPassword = 230,
  swIndex = 237,
  swRename = 259,
  swStart = 260,
  swTruncate = 266,
};

}  // namespace orrivane
