// TKDXAOJoin: the rows of a CROSS, INNER, LEFT, RIGHT or FULL join.
//
// CROSS is a nested loop with the left child outside; the other kinds merge
// two children sorted on the join keys, going back over runs of equal keys
// through bookmarks, checking the residual ON condition per pair, and
// padding a row without partner with NULLs. NULL keys never pair. When the
// child an INNER, LEFT or RIGHT join scans is a stored table read through
// an index over its keys and the driving child has far fewer rows, each
// driving row seeks its key there instead: the same pairs in the same
// order, without walking the rows no driving row pairs with.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/value/KDXConvert.h"
#include "engine/sql/operator/KDXAONode.h"

namespace orrivane {

enum TKDXJoinType : uint8_t { jtCross = 0, jtInner = 1, jtLeft = 2, jtRight = 3, jtFull = 4 };

// How a join pairs the rows of its children. Key lists: the qualifier and
// name of each key column, the n-th left key pairing with the n-th right
// key; On: the condition a pair must meet beyond its keys.
struct TKDXJoinSpec {
  TKDXJoinType Kind = jtCross;
  bool Natural = false;
  TKDXFields LeftKeys{};
  TKDXFields RightKeys{};
  std::unique_ptr<TKDXExpression> On{};
};

class TKDXAOJoin : public TKDXAONode {
 public:
  // Raises 10330 (key list lengths), 10331 and 10332 (a key naming no
  // column or several), 10332 (resolved lengths) and 10334 (both columns of
  // a pair from one child).
  TKDXAOJoin(std::unique_ptr<TKDXAONode> Left, std::unique_ptr<TKDXAONode> Right, TKDXJoinSpec Spec);
  ~TKDXAOJoin() override;

  void Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;
  // For the root of a tree of joins whose leaves of interest, Inputs, were
  // joined in another order than theirs: orders and names this join's
  // columns as a tree joining Inputs left to right would (each input's
  // columns in its own order, input after input, repeated names made unique
  // in that order), so that the order chosen for speed is not seen. A column
  // drawn from none of Inputs goes last. Call before the tree is opened.
  void OrderColumnsByInputs(const std::vector<const TKDXAONode*>& Inputs);
  bool IsOuterJoin() const override { return FIsOuter; }
  TKDXAO* PreservedInput() const override;
  TKDXJoinType Kind() const { return FKind; }

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  int64_t InternalRecordCount() override;
  void SwapChildrenIfSmallerRight() override;
  bool ShowsChildRows() const override { return true; }

 private:
  void CompareKeys();
  // The key pairs both read from integer columns of the children's stored
  // tables, found before the first row.
  void FindIntegerKeys();
  bool ResidualOnHolds();
  void NextMerge();
  void NextFull();
  // Whether the driving rows seek their keys in the scanned child (see
  // above), which is then made ready for it.
  bool ChooseSeeks();
  void NextSeek();
  // Seeks the driving row's key in the scanned child; false, with no seek,
  // when a part of the key is NULL.
  bool SeekDrivingKey(bool LeftDrives, TKDXAONode& Scanned);
  void ReadKey(TKDXAONode* Child, int32_t FieldNo, TKDXVariant& Value);
  // The key of the driving child's current row, into Key.
  void ReadDrivingKey(bool LeftDrives, std::vector<TKDXVariant>& Key);
  // The driving child's current key as the previous one (FDrivingKey).
  void RememberDrivingKey(bool LeftDrives);
  // Whether the driving child's new row has a key above the previous one
  // (no part NULL): no row of the scanned child before its current one can
  // pair with it, so the merge need not go back to the run's start.
  bool DrivingKeyPassedRun(bool LeftDrives);

  bool FIsCross = false;
  bool FInnerFromMemory = false;  // a cross join's inner rows are yet to be kept in memory
  bool FIsOuter = false;
  bool FIsInner = false;
  TKDXJoinType FKind;
  std::vector<int32_t> FLeftKeys;
  std::vector<int32_t> FRightKeys;
  std::unique_ptr<TKDXExpression> FOnCondition;
  TKDXCompareResult FLastComparison = crEqual;
  bool FFirstStep = false;
  bool FAtEnd = false;
  bool FHasRunStart = false;
  std::vector<uint8_t> FRunStart;
  // FULL: merging, pairing the left row with a key group, or producing the
  // group's right rows that found no partner.
  enum TFullState : uint8_t { fsMerge, fsPairing, fsRightRest };
  TFullState FFullState = fsMerge;
  bool FMoveLeft = false;   // FULL: steps owed before the next row
  bool FMoveRight = false;
  int32_t FGroupPos = 0;             // the right row's place in its key group
  std::vector<bool> FGroupMatched;   // per right row of the group: paired
  bool FLeftPaired = false;          // the left row was paired or produced alone
  int32_t FMatches = 0;
  bool FKeyed = false;
  bool FSeekChosen = false;  // the choice of ChooseSeeks was made
  bool FSeeking = false;
  // Seeking: what the next step does first.
  enum TSeekStep : uint8_t { ssSeek, ssStepScanned, ssStepDriving };
  TSeekStep FSeekStep = ssSeek;
  std::vector<TKDXVariant> FDrivingKey;  // the previous driving row's key
  std::vector<TKDXVariant> FNextKey;     // the new driving row's key
  // The pair of keys CompareKeys reads as values: kept, so that a row's
  // read reuses the last row's buffer instead of making and freeing two
  // values per comparison.
  TKDXVariant FLeftKeyValue, FRightKeyValue;
  // Per key pair, when both keys are integer columns of a stored table of
  // each child: the tables and their columns, compared as numbers without
  // going through values. Table null: compared as values.
  struct TIntegerKey {
    TKDXAORows* Left = nullptr;
    int32_t LeftField = -1;
    TKDXAORows* Right = nullptr;
    int32_t RightField = -1;
  };
  std::vector<TIntegerKey> FIntegerKeys;
  // When every key pair is of integers: the previous driving row's key as
  // numbers, NULL parts flagged, kept instead of FDrivingKey.
  struct TIntegerPart {
    int64_t Value = 0;
    bool Null = true;
  };
  bool FIntegerKeysOnly = false;
  std::vector<TIntegerPart> FDrivingIntegers;
  std::vector<TIntegerPart> FNextIntegers;  // the new driving row's
  // The driving child's current key as numbers, into Key.
  void ReadDrivingIntegers(bool LeftDrives, std::vector<TIntegerPart>& Key) const;
};

}  // namespace orrivane
