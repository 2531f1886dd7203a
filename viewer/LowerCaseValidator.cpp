// Lower-casing of typed text.
#include "viewer/LowerCaseValidator.h"

#include "platform/rtl/TextServices.h"

namespace orrivane::viewer {

QValidator::State TLowerCaseValidator::validate(QString& Input, int&) const {
  // The platform's simple case mapping keeps the length, so the caret
  // position stays valid.
  Input = QString::fromStdU16String(LowerW(Input.toStdU16String()));
  return Acceptable;
}

}  // namespace orrivane::viewer
