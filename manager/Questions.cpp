// The manager's questions.
#include "manager/Questions.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace orrivane::manager {

namespace {

// Builds a box with the Question icon: Title becomes the window title, Instruction the main text
// and Content the informative text below it. Name becomes the box's object name, by which it can
// be looked up.
std::unique_ptr<QMessageBox> MakeQuestion(QWidget* Parent, const char* Name, const QString& Title,
                                          const QString& Instruction, const QString& Content,
                                          QMessageBox::StandardButtons Buttons) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, Title, Instruction, Buttons, Parent);
  // Name is a narrow literal, so it is converted with fromLatin1.
  box->setObjectName(QString::fromLatin1(Name));
  box->setInformativeText(Content);
  return box;
}

}  // namespace

// Only Yes and No are offered; what each does is up to the caller.
std::unique_ptr<QMessageBox> MakeDeleteQuestion(QWidget* Parent) {
  return MakeQuestion(Parent, "DeleteQuestion", QStringLiteral("Delete item"),
                      QStringLiteral("Do you want to delete selected item?"),
                      QStringLiteral("Are you sure you want to delete selected item? This action cant be undone. "
                                     "Click no\nto keep that item."),
                      QMessageBox::Yes | QMessageBox::No);
}

// Cancel gives a third answer next to saving (Yes) and abandoning the changes (No), as the content
// text describes.
std::unique_ptr<QMessageBox> MakeSaveChangesQuestion(QWidget* Parent) {
  return MakeQuestion(Parent, "SaveChangesQuestion", QStringLiteral("Save Changes"),
                      QStringLiteral("The contents of your document have changed"),
                      QStringLiteral("Would you like to save your changes?  Click No only if you \nwish to abandon "
                                     "any changes to your document."),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

// Unlike the questions, the title is the application's name, the icon is Information, the text is
// just "Done" and only OK is offered.
std::unique_ptr<QMessageBox> MakeDoneMessage(QWidget* Parent) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QCoreApplication::applicationName(),
                                           QStringLiteral("Done"), QMessageBox::Ok, Parent);
  box->setObjectName(QStringLiteral("DoneMessage"));
  return box;
}

}  // namespace orrivane::manager
