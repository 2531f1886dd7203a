/*
 * Keeps the process-wide registrations that storage reads through: a borrowed pointer to the
 * expression services and a copy of the database data remover. Each setter replaces what is held,
 * with no locking.
 */
#include "engine/storage/table/KDXTableHooks.h"

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

namespace {
// Registered once at start-up by the layers above; read afterwards.
const TKDXExpressionHooks* GExpressionHooks = nullptr;
TKDXDatabaseDataRemover GDatabaseDataRemover;
}  // namespace

void SetExpressionHooks(const TKDXExpressionHooks* Hooks) { GExpressionHooks = Hooks; }

const TKDXExpressionHooks& ExpressionHooks() {
  if (!GExpressionHooks) throw EKDXException(10496, "Expression services are not registered");
  return *GExpressionHooks;
}

void TKDXExpressionDeleter::operator()(TKDXExpression* Expression) const {
  // With no services registered, the deleter calls nothing, so destroying a cursor's filter cannot
  // raise 10496.
  if (Expression && GExpressionHooks) GExpressionHooks->FreeExpression(Expression);
}

void SetDatabaseDataRemover(TKDXDatabaseDataRemover Remover) { GDatabaseDataRemover = std::move(Remover); }
const TKDXDatabaseDataRemover& DatabaseDataRemover() { return GDatabaseDataRemover; }

}  // namespace orrivane
