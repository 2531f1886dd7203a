/*
 * Keeps the process's expression services and database-data remover in file-scope variables that
 * start-up code sets, and gives default bodies for the optional builder hooks. ExpressionHooks and
 * the default builders raise 10496 while nothing is registered, whereas the deleter quietly does
 * nothing.
 */
#include "engine/storage/table/data/KDXTableHooks.h"

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

namespace {
// Registered once at start-up by the layers above; read afterwards.
const TKDXExpressionHooks* GExpressionHooks = nullptr;
// Empty until SetDatabaseDataRemover runs; DatabaseDataRemover returns it as is, so a caller tests
// it before calling.
TKDXDatabaseDataRemover GDatabaseDataRemover;
}  // namespace

void SetExpressionHooks(const TKDXExpressionHooks* Hooks) { GExpressionHooks = Hooks; }

namespace {
[[noreturn]] void RaiseNoServices() { throw EKDXException(10496, "Expression services are not registered"); }
}  // namespace

const TKDXExpressionHooks& ExpressionHooks() {
  if (!GExpressionHooks) RaiseNoServices();
  return *GExpressionHooks;
}

TKDXExpressionOwner TKDXExpressionHooks::ParseFilter(TKDXCursor&, const std::string&, bool, bool) const {
  // RaiseNoServices is [[noreturn]], so these bodies may end without a return statement.
  RaiseNoServices();
}
TKDXExpressionOwner TKDXExpressionHooks::BuildLocateCondition(TKDXCursor&, const std::string&, const Variant&, bool,
                                                              bool) const {
  RaiseNoServices();
}
// The default answers false, telling the caller to build a new condition instead.
bool TKDXExpressionHooks::RefillLocateCondition(TKDXExpression&, const Variant&) const { return false; }
TKDXExpressionOwner TKDXExpressionHooks::BuildFieldComparison(TKDXCursor&, const std::string&, uint8_t,
                                                              const TKDXVariant&) const {
  RaiseNoServices();
}

void TKDXExpressionDeleter::operator()(TKDXExpression* Expression) const {
  // With no hooks registered this does nothing rather than raising 10496 as ExpressionHooks would.
  if (Expression && GExpressionHooks) GExpressionHooks->FreeExpression(Expression);
}

void SetDatabaseDataRemover(TKDXDatabaseDataRemover Remover) { GDatabaseDataRemover = std::move(Remover); }
const TKDXDatabaseDataRemover& DatabaseDataRemover() { return GDatabaseDataRemover; }

}  // namespace orrivane
