// What both programs (and the tests of their forms) do before they make
// their QApplication.
#pragma once

namespace orrivane::programs {

// The web engine shares OpenGL contexts with the widgets; Qt needs to know
// before the application object exists.
void PrepareProgramApplication();

}  // namespace orrivane::programs
