// The hooks through which table data reaches what lives above storage:
// evaluating filter, scan and default expressions (the query layer) and the
// process-wide registry of database datas (the engine start-up).
//
// The upper layers register their implementations at start-up. Until then
// (and in processes that never register them) a cursor with a filter or scan
// expression, or a field whose default is an expression, raises 10496
// "Expression services are not registered"; a database data without a
// registry has nothing to leave when it is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/value/KDXVariant.h"
#include "engine/storage/meta/KDXDefaultExpression.h"
#include "platform/rtl/Variant.h"

namespace orrivane {

class TKDXExpression;
class TKDXCursor;
class TKDXIndexDef;
class TKDXIndexDefs;
class TKDXScanSearchCondition;
class TKDXScanSearchConditionArray;
class TKDXBaseSession;
class TKDXDatabaseData;
struct TKDXStoredFieldTest;

// Frees an owned expression through the registered hooks.
struct TKDXExpressionDeleter {
  void operator()(TKDXExpression* Expression) const;
};
using TKDXExpressionOwner = std::unique_ptr<TKDXExpression, TKDXExpressionDeleter>;

// The parts of an expression set aside while a scan answers them by an index
// range. The query layer keeps them in this object; storage only holds it,
// and destroying it gives each part back to its expression.
class TKDXSetAsideConditions {
 public:
  virtual ~TKDXSetAsideConditions() = default;
};

class TKDXExpressionHooks {
 public:
  virtual ~TKDXExpressionHooks() = default;
  // Binds Expression to Cursor's fields and evaluates it as a Boolean over
  // the record in Cursor's CurrentRecordBuffer.
  virtual bool EvaluateCondition(TKDXExpression& Expression, TKDXCursor& Cursor) const = 0;
  // Binds Expression to Cursor (SetScanExpression).
  virtual void BindToCursor(TKDXExpression& Expression, TKDXCursor& Cursor) const = 0;
  // The value of a field's default expression for a new record of Session.
  virtual void EvaluateDefault(const TKDXDefaultExpression& Expression, TKDXBaseSession* Session,
                               TKDXVariant& Result) const = 0;
  // Frees an expression that a cursor owns (its filter).
  virtual void FreeExpression(TKDXExpression* Expression) const = 0;
  // The expressions a cursor builds for its filter, its Locate and its
  // comparison Locate, bound to Cursor. Services that do not build them
  // raise 10496 like unregistered ones.
  virtual TKDXExpressionOwner ParseFilter(TKDXCursor& Cursor, const std::string& Text, bool CaseInsensitive,
                                          bool PartialCompare) const;
  virtual TKDXExpressionOwner BuildLocateCondition(TKDXCursor& Cursor, const std::string& KeyFields,
                                                   const Variant& KeyValues, bool CaseInsensitive,
                                                   bool PartialKey) const;
  virtual TKDXExpressionOwner BuildFieldComparison(TKDXCursor& Cursor, const std::string& FieldName,
                                                   uint8_t Operator, const TKDXVariant& Value) const;

  // ---- what the scans need to turn expressions into index ranges ----
  // Adds to Conditions an index condition for every comparison of
  // Expression's top-level AND that one of IndexDefs can answer.
  virtual void CollectIndexConditions(TKDXExpression& Expression, const TKDXIndexDefs& IndexDefs,
                                      TKDXScanSearchConditionArray& Conditions, int32_t SessionID) const = 0;
  // Adds the next key column to Condition from Expression; false when none.
  virtual bool ExtendIndexCondition(TKDXExpression& Expression, TKDXScanSearchCondition& Condition,
                                    const TKDXIndexDef& IndexDef) const = 0;
  // Sets aside from Expression the comparisons that conditions First and
  // Second answer for; they return to Expression when the result goes.
  virtual std::unique_ptr<TKDXSetAsideConditions> SetAsideUsedConditions(TKDXExpression& Expression,
                                                                         TKDXScanSearchConditionArray& Conditions,
                                                                         int32_t First, int32_t Second) const = 0;
  // No condition is left to evaluate.
  virtual bool IsEmptyCondition(const TKDXExpression& Expression) const = 0;
  // A test on stored records that every record satisfying Expression
  // passes (KDXStoredFieldTest.h), on fields of Cursor's own record: FieldNo,
  // Size and Bytes of Test are set.
  // False when Expression gives none; services that know none answer so.
  virtual bool StoredFieldTest(TKDXExpression& Expression, const TKDXCursor& Cursor,
                               TKDXStoredFieldTest& Test) const;
};

// The process's expression services (nullptr unregisters). Borrowed: must
// outlive every later use.
void SetExpressionHooks(const TKDXExpressionHooks* Hooks);
// The registered services; raises 10496 when none are registered.
const TKDXExpressionHooks& ExpressionHooks();

// Called by a database data's destructor, under the registry's own lock, so
// that the registry forgets it.
using TKDXDatabaseDataRemover = std::function<void(TKDXDatabaseData& DatabaseData)>;
void SetDatabaseDataRemover(TKDXDatabaseDataRemover Remover);
const TKDXDatabaseDataRemover& DatabaseDataRemover();

}  // namespace orrivane
