// Wide case mapping: a fresh copy of the same length, argument untouched.
#include "engine/foundation/value/KDXWideString.h"

#include <gtest/gtest.h>

namespace orrivane {
namespace {

TEST(KDXWideString, MapsCaseKeepingTheLength) {
  const std::u16string mixed = u"Příliš žluťoučký kůň ÚPĚL ďábelské ódy ß";
  EXPECT_EQ(UpperCaseWide(mixed), u"PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY ß");
  EXPECT_EQ(LowerCaseWide(mixed), u"příliš žluťoučký kůň úpěl ďábelské ódy ß");
  EXPECT_EQ(mixed, u"Příliš žluťoučký kůň ÚPĚL ďábelské ódy ß");
  EXPECT_EQ(UpperCaseWide(u""), u"");
  EXPECT_EQ(LowerCaseWide(u""), u"");
  // A character outside the basic plane keeps its two code units.
  EXPECT_EQ(LowerCaseWide(u"\U00010400A"), u"\U00010428a");
}

}  // namespace
}  // namespace orrivane
