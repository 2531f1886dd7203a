// The hooks through which table data reaches what lives above storage:
// building, binding and compiling filter and scan expressions and
// evaluating default expressions (the query layer), and the process-wide
// registry of database datas (the engine start-up). Storage holds
// expressions only as opaque handles: its scans see them compiled
// (KDXCompiledFilter.h), as values and one predicate.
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
class TKDXIndexDefs;
class TKDXBaseSession;
class TKDXDatabaseData;
struct TKDXCompiledFilter;

// Frees an owned expression through the registered hooks.
struct TKDXExpressionDeleter {
  void operator()(TKDXExpression* Expression) const;
};
using TKDXExpressionOwner = std::unique_ptr<TKDXExpression, TKDXExpressionDeleter>;

class TKDXExpressionHooks {
 public:
  virtual ~TKDXExpressionHooks() = default;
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
  // Puts KeyValues into a condition BuildLocateCondition made, as a new one
  // for the same fields and options would hold them; false when it cannot
  // (another count or form of values, or no services): build one then.
  virtual bool RefillLocateCondition(TKDXExpression& Expression, const Variant& KeyValues) const;

  // ---- what the scans need ----
  // Expression, bound to Cursor, compiled for scans of Cursor's table whose
  // index definitions are IndexDefs (KDXCompiledFilter.h). The result's
  // predicate evaluates Expression's tree: Expression must outlive it and
  // keep its shape while it is used (a cursor compiles again when its
  // filter or scan expression is set anew).
  virtual std::unique_ptr<TKDXCompiledFilter> CompileFilter(TKDXExpression& Expression, TKDXCursor& Cursor,
                                                            const TKDXIndexDefs& IndexDefs) const = 0;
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
