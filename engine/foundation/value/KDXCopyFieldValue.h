// CopyFieldValue: one value copied between two fields of (usually two)
// datasets, as a record copy between tables and an INSERT from a query need
// it: BLOBs stream to BLOBs without passing through a converted value, wide
// text and BLOBs meet as UTF-16 bytes, and everything else goes by the
// fields' own value assignment.
//
// Rules, in order:
//   Source VARBYTES          Dest takes Source's value only when it differs
//   Source LARGEINT          Dest's 64-bit value := Source's (NULL clears)
//   both BLOBs               Source's bytes streamed into Dest; a graphic
//                            header {Int16 1, Int16 0x0100, Int32 N} with
//                            N + 8 = the size is dropped
//   Source WIDESTRING, Dest BLOB   the UTF-16 text, two bytes a character
//   Dest WIDESTRING, Source BLOB   the BLOB's bytes read as UTF-16 text
//   Dest LARGEINT            Dest's 64-bit value := Source's integer value
//                            (NULL clears)
//   otherwise                Dest.Value := Source.Value
// Dest's dataset must be in edit or insert state; errors of the fields and
// of the BLOB streams pass on.
#pragma once

#include "platform/data/Field.h"

namespace orrivane {

void CopyFieldValue(TField& Source, TField& Dest);

}  // namespace orrivane
