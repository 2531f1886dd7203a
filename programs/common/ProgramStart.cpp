// Start of the programs.
#include "programs/common/ProgramStart.h"

#include <QCoreApplication>

namespace orrivane::programs {

void PrepareProgramApplication() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

}  // namespace orrivane::programs
