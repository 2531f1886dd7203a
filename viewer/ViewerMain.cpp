// The viewer `Orrivane`: one window over the help database "hlpint.dll"
// that lies beside the program. The optional first argument is the index
// of the item to show first.
#include <QApplication>

#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "platform/rtl/FormatSettings.h"
#include "programs/common/KDXQtDialogs.h"
#include "programs/common/ModalRunner.h"
#include "programs/common/ProgramPaths.h"
#include "programs/common/ProgramStart.h"
#include "programs/common/WebBrowserView.h"
#include "viewer/KDXHelpDataViewer.h"
#include "viewer/MainForm.h"

int main(int argc, char** argv) {
  orrivane::programs::PrepareProgramApplication();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orrivane"));
  orrivane::InitializeFoundation();
  // Dates and numbers that the engine turns into text follow the user's locale.
  orrivane::LoadSystemFormatSettings();
  int rc = 1;
  {
    orrivane::TKDXEngineScope engine;
    orrivane::viewer::TKDXHelpDataViewer data;
    orrivane::programs::TModalRunner runner;
    orrivane::programs::TKDXRegisteredDialogs dialogs(runner);
    orrivane::viewer::TFrmMainForm form(data, runner, orrivane::programs::CreateWebBrowserView,
                                        orrivane::programs::ProgramFolder());
    if (form.FormCreate(QApplication::arguments().mid(1))) {
      form.show();
      rc = QApplication::exec();
    }
  }
  orrivane::FinalizeFoundation();
  return rc;
}
