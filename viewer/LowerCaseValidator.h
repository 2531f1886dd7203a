// Lower-cases everything typed or pasted into an edit, one character to
// one character (simple case mapping), as the search box's lower-case
// character case does: the vocabulary holds lower-case words only.
#pragma once

#include <QValidator>

namespace orrivane::viewer {

class TLowerCaseValidator : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& Input, int& Position) const override;
};

}  // namespace orrivane::viewer
