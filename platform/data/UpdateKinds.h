// What a data provider asks a dataset to apply to one record (the kind of
// update) and what the dataset's update handler answers (the action): the
// handler applied it itself, or the provider fails, aborts, skips or
// retries it.
#pragma once

#include <cstdint>

namespace orrivane {

enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

}  // namespace orrivane
