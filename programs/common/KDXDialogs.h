// The dialogs the dataset components show, as the programs implement them:
// the interfaces live with the components (engine/components/dialogs).
#pragma once

#include "engine/components/dialogs/KDXDialogs.h"

namespace orrivane::programs {

using orrivane::IKDXDialogs;
using orrivane::IKDXWaitDialog;

}  // namespace orrivane::programs
