#include "engine/storage/meta/KDXDefaultExpression.h"

namespace orrivane {

namespace {
// The one registered factory; set at start-up by the query layer.
const TKDXDefaultExpressionFactory* RegisteredFactory = nullptr;
}  // namespace

void SetDefaultExpressionFactory(const TKDXDefaultExpressionFactory* Factory) { RegisteredFactory = Factory; }

const TKDXDefaultExpressionFactory* DefaultExpressionFactory() { return RegisteredFactory; }

}  // namespace orrivane
