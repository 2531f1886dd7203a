// Name lists, operator tables and operator names.
#include "engine/query/expr/KDXExprLists.h"

#include <array>

#include "engine/query/expr/KDXExprOperator.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

// Only the bytes 0 to 32 count as trimmable. The unsigned cast keeps UTF-8 lead and continuation
// bytes (128 and above) out of the test; as a signed char they would be negative and so would pass
// "<= 32".
bool IsTrimmed(char C) { return static_cast<unsigned char>(C) <= 32; }

// Returns a view into S without copying. UpperA builds the stored string later.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsTrimmed(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsTrimmed(S.back())) S.remove_suffix(1);
  return S;
}

// Rows are the comparison codes 1-6: mirrored, negated.
constexpr std::array<std::array<uint8_t, 2>, 6> ComparisonTable = {{
    {eoEqual, eoNotEqual},
    {eoNotEqual, eoEqual},
    {eoLess, eoLessEqual},
    {eoGreater, eoGreaterEqual},
    {eoLessEqual, eoLess},
    {eoGreaterEqual, eoGreater},
}};

uint8_t LookUp(uint8_t Operator, int Column) {
  // "Operator - 1" maps code 1 (eoEqual) to row 0. Column 0 is the mirror and column 1 the
  // negation, so the row of eoGreater gives eoLess and eoLessEqual. Codes outside
  // eoEqual..eoLessEqual give 0.
  return Operator >= eoEqual && Operator <= eoLessEqual ? ComparisonTable[Operator - 1][Column] : 0;
}

}  // namespace

void SplitList(TKDXStringList& List, std::string_view Text) {
  List.clear();
  size_t start = 0;
  // Trace of "a; b;": ';' at 1 gives "A" and start 2; ';' at 4 gives " b", trimmed to "B", and
  // start 5. That equals the size, so the trailing ';' adds nothing.
  while (start < Text.size()) {
    size_t end = Text.find(';', start);
    // The last item, with no ';' after it, runs to the end of Text.
    if (end == std::string_view::npos) end = Text.size();
    List.push_back(UpperA(Trim(Text.substr(start, end - start))));
    start = end + 1;
  }
}

uint8_t MirrorComparison(uint8_t Operator) { return LookUp(Operator, 0); }
uint8_t NegateComparison(uint8_t Operator) { return LookUp(Operator, 1); }

// Gives the text that error messages print for an operator code (see UnknownOperator). Any code
// without a case yields "unknown".
std::string OperatorName(uint8_t Code) {
  switch (Code) {
    case eoEqual: return "=";
    case eoNotEqual: return "<>";
    case eoGreater: return ">";
    case eoLess: return "<";
    case eoGreaterEqual: return ">=";
    case eoLessEqual: return "<=";
    case eoNot: return "NOT";
    case eoAnd: return "AND";
    case eoOr: return "OR";
    case eoLike: return "LIKE";
    case eoNotLike: return "NOT LIKE";
    case eoIsNull: return "IS NULL";
    case eoIsNotNull: return "IS NOT NULL";
    case eoSum: return "+";
    case eoNegate: return "-";
    case eoMultiply: return "*";
    case eoDivide: return "/";
    case eoConcat: return "||";
    case eoUpper: return "UPPER";
    case eoLower: return "LOWER";
    case eoTrim: return "TRIM";
    case eoLTrim: return "LTRIM";
    case eoRTrim: return "RTRIM";
    case eoAggSum: return "SUM";
    case eoAggAvg: return "AVG";
    case eoAggMin: return "MIN";
    case eoAggMax: return "MAX";
    case eoAggCount: return "COUNT";
    case eoCountAll: return "COUNT(*)";
    default: return "unknown";
  }
}

}  // namespace orrivane
