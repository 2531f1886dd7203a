// The expression services registered with the storage layer for the scope
// of a test: filters, locates and expression defaults then work through a
// table data, and nothing of them is left registered for the next test.
#pragma once

#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/data/KDXTableHooks.h"

namespace orrivane::testing {

struct ExpressionServicesScope {
  ExpressionServicesScope() { RegisterExpressionServices(); }
  ~ExpressionServicesScope() {
    SetExpressionHooks(nullptr);
    SetDefaultExpressionFactory(nullptr);
  }
  ExpressionServicesScope(const ExpressionServicesScope&) = delete;
  ExpressionServicesScope& operator=(const ExpressionServicesScope&) = delete;
};

}  // namespace orrivane::testing
