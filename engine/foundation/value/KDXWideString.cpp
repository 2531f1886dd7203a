// Wide case mapping over the platform's ICU text services; ICU is linked at
// build time, so there is nothing to look up or load at run time.
#include "engine/foundation/value/KDXWideString.h"

#include "platform/rtl/TextServices.h"

namespace orrivane {

std::u16string UpperCaseWide(std::u16string_view S) { return S.empty() ? std::u16string() : UpperW(S); }

std::u16string LowerCaseWide(std::u16string_view S) { return S.empty() ? std::u16string() : LowerW(S); }

}  // namespace orrivane
