// TKDXTableReference: one entry of a FROM clause: a stored table, a join of
// two references, or a derived table (a sub-select).
//
// A reference owns everything under it: its operands, the USING names, the
// ON condition (until the join node takes it) and the sub-select.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/operator/KDXAOJoin.h"
#include "engine/sql/command/KDXSQLCommand.h"

namespace orrivane {

class TKDXSQLUnion;

class TKDXTableReference {
 public:
  enum TKind : uint8_t { rkTable = 0, rkJoin = 1, rkSubSelect = 2 };

  TKDXTableReference();
  ~TKDXTableReference();
  TKDXTableReference(const TKDXTableReference&) = delete;
  TKDXTableReference& operator=(const TKDXTableReference&) = delete;

  // The reference's content moves into a new left operand; the reference
  // becomes the join of that operand with Right, taking over On and Using.
  void MakeJoin(std::unique_ptr<TKDXTableReference> Right, TKDXJoinType JoinKind, bool Natural,
                std::unique_ptr<TKDXExpression> On, std::vector<std::string> Using);

  TKind Kind = rkTable;
  TKDXTableName Name;  // rkTable: database, table, alias, password, MEMORY; rkSubSelect: the alias
  bool Natural = false;
  TKDXJoinType JoinKind = jtInner;
  std::unique_ptr<TKDXTableReference> Left;   // rkJoin
  std::unique_ptr<TKDXTableReference> Right;  // rkJoin
  std::vector<std::string> Using;             // rkJoin: USING (names)
  std::unique_ptr<TKDXExpression> On;         // rkJoin: the ON condition
  std::unique_ptr<TKDXSQLUnion> SubSelect;    // rkSubSelect
};

}  // namespace orrivane
