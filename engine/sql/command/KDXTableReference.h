// TKDXTableReference: one entry of a FROM clause: a stored table, a join of
// two references, or a derived table (a sub-select).
//
// A reference owns everything under it: its operands, the USING names, the
// ON condition (until the join node takes it) and the sub-select.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

  // The reference becomes a derived table: the sub-select SubSelect.
  void SetSubSelect(std::unique_ptr<TKDXSQLUnion> Value);
  // rkTable: database, table, alias, password, MEMORY; rkSubSelect: the alias.
  void SetName(TKDXTableName Value) { FName = std::move(Value); }
  void SetAlias(std::string Value) { FName.Alias = std::move(Value); }
  // Once the table is opened its password is no longer needed.
  void WipePassword() { FName.Password.Wipe(); }
  // The ON condition, handed to the join node that tests it.
  std::unique_ptr<TKDXExpression> TakeOn() { return std::move(FOn); }

  TKind Kind() const { return FKind; }
  const TKDXTableName& Name() const { return FName; }
  bool Natural() const { return FNatural; }
  TKDXJoinType JoinKind() const { return FJoinKind; }
  // rkJoin: the operands, the USING names and the ON condition (null when
  // there is none or the join node took it).
  TKDXTableReference* Left() const { return FLeft.get(); }
  TKDXTableReference* Right() const { return FRight.get(); }
  const std::vector<std::string>& Using() const { return FUsing; }
  TKDXExpression* On() const { return FOn.get(); }
  // rkSubSelect.
  TKDXSQLUnion* SubSelect() const { return FSubSelect.get(); }

 private:
  TKind FKind = rkTable;
  TKDXTableName FName;
  bool FNatural = false;
  TKDXJoinType FJoinKind = jtInner;
  std::unique_ptr<TKDXTableReference> FLeft;
  std::unique_ptr<TKDXTableReference> FRight;
  std::vector<std::string> FUsing;
  std::unique_ptr<TKDXExpression> FOn;
  std::unique_ptr<TKDXSQLUnion> FSubSelect;
};

}  // namespace orrivane
