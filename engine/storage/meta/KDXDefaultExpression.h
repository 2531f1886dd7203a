// The hook through which field definitions recognise and parse default
// values that are expression texts (NOW, CURRENT_DATE, 1+1) rather than
// literals (123, abc).
//
// Expressions belong to the query layer, above storage. It registers one
// factory at start-up; until then (and in processes that never register one)
// every default is a literal and no field definition holds an expression.
#pragma once

#include <memory>

#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

// A parsed default expression, owned by the field definition that holds it.
// The query layer's expression type derives from it.
class TKDXDefaultExpression {
 public:
  virtual ~TKDXDefaultExpression() = default;
};

class TKDXDefaultExpressionFactory {
 public:
  virtual ~TKDXDefaultExpressionFactory() = default;
  // Whether Value is an expression text that must be evaluated per record.
  virtual bool IsExpressionDefault(const TKDXVariant& Value) const = 0;
  // Parses the expression text held by Value (one that IsExpressionDefault
  // accepted).
  virtual std::unique_ptr<TKDXDefaultExpression> Parse(const TKDXVariant& Value) const = 0;
};

// Registers the process's factory (nullptr unregisters it). The factory is
// borrowed and must outlive every later use; register before any table is
// opened.
void SetDefaultExpressionFactory(const TKDXDefaultExpressionFactory* Factory);
const TKDXDefaultExpressionFactory* DefaultExpressionFactory();

}  // namespace orrivane
