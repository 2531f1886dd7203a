// The manager's two questions, as message boxes: the window title, the
// main instruction as the text and the content as the informative text.
#pragma once

#include <memory>

class QMessageBox;
class QWidget;

namespace orrivane::manager {

// "Delete item": Yes or No.
std::unique_ptr<QMessageBox> MakeDeleteQuestion(QWidget* Parent);
// "Save Changes": Yes, No or Cancel.
std::unique_ptr<QMessageBox> MakeSaveChangesQuestion(QWidget* Parent);
// "Done" after a vocabulary rebuild: OK.
std::unique_ptr<QMessageBox> MakeDoneMessage(QWidget* Parent);

}  // namespace orrivane::manager
