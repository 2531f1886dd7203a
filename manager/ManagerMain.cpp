// The content manager `Orrivane_Manager`: the author's program for help
// databases. Nothing touches a database until the author creates or opens
// one.
#include <QApplication>

#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "platform/rtl/FormatSettings.h"
#include "manager/KDXHelpDataManager.h"
#include "manager/MainForm.h"
#include "programs/common/KDXQtDialogs.h"
#include "programs/common/ModalRunner.h"
#include "programs/common/ProcessStarter.h"
#include "programs/common/ProgramPaths.h"
#include "programs/common/ProgramStart.h"
#include "programs/common/WebBrowserView.h"

int main(int argc, char** argv) {
  orrivane::programs::PrepareProgramApplication();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orrivane_Manager"));
  orrivane::InitializeFoundation();
  // Dates and numbers that the engine turns into text follow the user's locale.
  orrivane::LoadSystemFormatSettings();
  int rc;
  {
    orrivane::TKDXEngineScope engine;
    orrivane::manager::TKDXHelpDataManager data;
    orrivane::programs::TModalRunner runner;
    orrivane::programs::TKDXRegisteredDialogs dialogs(runner);
    orrivane::programs::TProcessStarter starter;
    orrivane::manager::TFrmMainForm form(data, runner, starter, orrivane::programs::CreateWebBrowserView,
                                         orrivane::programs::ProgramFolder());
    form.show();
    rc = QApplication::exec();
  }
  orrivane::FinalizeFoundation();
  return rc;
}
