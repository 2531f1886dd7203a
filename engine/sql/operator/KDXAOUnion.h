// TKDXAOUnion: UNION, EXCEPT (MINUS) and INTERSECT of two query results.
//
// The rows are a merge of the two children, each read sorted on all its
// matched columns (UNION ALL reads them as they come: all left rows, then
// all right rows). Two rows compare column by column, case-sensitively,
// with NULL before every value and equal to NULL, the order the children's
// sort indexes use. Without ALL the node removes duplicates when it
// materialises; with ALL the counts are those of bags: INTERSECT ALL keeps
// min(m, n) copies of a row found m times on the left and n times on the
// right, EXCEPT ALL max(m - n, 0).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/operator/KDXAONode.h"

namespace orrivane {

enum TKDXSetOperation : uint8_t { soUnion = 0, soIntersect = 1, soExcept = 2 };

class TKDXAOUnion : public TKDXAONode {
 public:
  // Matches the output columns of Left and Right (a child's output columns
  // are its visible columns, or all of them without a select list): with
  // CorrespondingColumns (CORRESPONDING BY) each listed name found in both;
  // else with ByName (CORRESPONDING) each left column and the first right
  // column of its name; else by position. Outside a distinct UNION a pair
  // whose type cannot be compared (BYTES, VARBYTES, BLOB, GRAPHIC, GUID) is
  // left out. Each output column takes the left column's name and type and
  // the larger size. Distinct is false for the ALL forms. Raises 10338 when
  // matched by position the two sides differ in column count, 10337 for an
  // empty CorrespondingColumns list, 10339 when no column matched.
  TKDXAOUnion(std::unique_ptr<TKDXAONode> Left, std::unique_ptr<TKDXAONode> Right, TKDXSetOperation Operation,
              bool ByName, bool Distinct, const TKDXFields* CorrespondingColumns);
  ~TKDXAOUnion() override;

  TKDXSetOperation Operation() const { return FOperation; }

 protected:
  // 10336 for an unknown operation; 10335 when two rows cannot be compared.
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override { return FAtEnd; }
  // Both children are read sorted on all matched columns, unless UNION ALL.
  bool GivesEqualRowsTogether() const override { return !(FOperation == soUnion && FAll); }
  // 0 for a row of the left child, 1 for one of the right.
  int32_t CurrentRowSource() const override { return FCurrentLeft ? 0 : 1; }

 private:
  // The output columns of Child: link numbers in output order.
  static std::vector<int32_t> OutputColumns(const TKDXAONode& Child);
  // The output name of Child's column FieldNo.
  static const std::string& OutputName(const TKDXAONode& Child, int32_t FieldNo);
  void SortChildren();
  // Finds the next row, starting from where the children stand.
  void FindRow();
  void TakeRowFrom(bool Left);
  TKDXCompareResult CompareRows();

  TKDXSetOperation FOperation;
  bool FAll = false;
  bool FAtEnd = false;
  bool FSorted = false;
  bool FCurrentLeft = true;  // the side that supplied the current row
  std::vector<int32_t> FLeftColumns;   // per output column: the left child's link
  std::vector<int32_t> FRightColumns;  // per output column: the right child's link
  TKDXVariant FLeftValue;
  TKDXVariant FRightValue;
};

}  // namespace orrivane
