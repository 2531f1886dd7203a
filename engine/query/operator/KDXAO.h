// TKDXAO: what expressions need from a node of a query's operator tree.
//
// The operator tree proper (materialising nodes, joins, grouping) is built
// on this interface; expressions see only these operations: finding a
// column by name, reading the current row's value of a column, receiving a
// filter, and the shape of the tree that condition placement walks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/value/KDXTypes.h"
#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

class TKDXExpression;

// One column that FindField found.
struct TKDXAOFieldMatch {
  int32_t FieldNo = -1;
  std::string FieldName;  // the column's name in the node
  TKDXAdvancedFieldType DataType = aftNone;
  int32_t Size = 0;
  int32_t Precision = 0;
};

// One item of a SELECT list. Copies share the expression, which the item
// owns until a node takes it over.
struct TKDXSelectListItem {
  std::string FieldName;
  std::string TableName;  // the qualifier; empty when none
  std::string Pseudonym;  // the name after AS; empty when none
  bool IsExpression = false;
  bool AllFields = false;       // "*" or "table.*"
  bool RepeatedColumn = false;  // a plain column reference repeating an earlier one
  std::shared_ptr<TKDXExpression> Expression;
};

// A qualified column name; the join keys that ExtractJoinKeys takes out.
struct TKDXFieldName {
  std::string TableName;
  std::string FieldName;
};
using TKDXFields = std::vector<TKDXFieldName>;

// How FindField treats hidden columns: OnlyVisible skips them; a hidden
// match is shown with Unhide, unless KeepHidden keeps it hidden.
struct TKDXFieldLookup {
  bool OnlyVisible = false;
  bool KeepHidden = false;
  bool Unhide = false;
};

// What a column found by name in a node stays bound to: the node itself,
// while it lives, and the state of what its lookup reads. A caller that
// looks the same name up in the same node again (a sub-select opened for
// each enclosing row) may take its last match instead while the stamp it
// kept is the node's stamp now. The node is known by a token that dies with
// it: a node made later at the same address has another.
struct TKDXAOLookupStamp {
  std::weak_ptr<const void> Node;  // empty: the node's matches are not to be kept
  uint64_t Version = 0;            // changes with any change to what the lookup reads

  // Both from the same live node at the same version.
  bool Same(const TKDXAOLookupStamp& Other) const {
    return !Node.expired() && !Node.owner_before(Other.Node) && !Other.Node.owner_before(Node) &&
           Version == Other.Version;
  }
};

// Numbers the states of what a node's lookup reads: the node's own state
// (a count that only grows with its changes) and the stamps of the nodes it
// asks in turn (its children, the queries around it). The number moves on
// whenever any of them differs from the last time it was asked, so an equal
// number means the same state, even with a child taken away and put back
// in between. Owns the token the node's stamps know it by.
class TKDXAOStampCounter {
 public:
  // The node's stamp now; First and Second are the stamps of the nodes it
  // asks (null: a slot with no node). Empty when a node it asks has none.
  TKDXAOLookupStamp Stamp(uint64_t Own, const TKDXAOLookupStamp* First, const TKDXAOLookupStamp* Second) {
    // A part with no stamp is never the same as the one seen.
    if (FVersion == 0 || Own != FOwn || !SamePart(First, FFirst) || !SamePart(Second, FSecond)) {
      if ((First && First->Node.expired()) || (Second && Second->Node.expired())) return {};
      if (!FLife) FLife = std::make_shared<const char>(0);
      FOwn = Own;
      FFirst = First ? std::optional(*First) : std::nullopt;
      FSecond = Second ? std::optional(*Second) : std::nullopt;
      ++FVersion;
    }
    return {FLife, FVersion};
  }

 private:
  static bool SamePart(const TKDXAOLookupStamp* Now, const std::optional<TKDXAOLookupStamp>& Seen) {
    return Now ? Seen && Now->Same(*Seen) : !Seen;
  }

  std::shared_ptr<const char> FLife;  // made on the first stamp
  uint64_t FVersion = 0;              // 0: no stamp given yet
  uint64_t FOwn = 0;
  std::optional<TKDXAOLookupStamp> FFirst;  // none: the slot had no node
  std::optional<TKDXAOLookupStamp> FSecond;
};

class TKDXAO {
 public:
  virtual ~TKDXAO() = default;

  // The number of columns named Name (and Qualifier, when it is not empty);
  // First, when given, receives the first of them.
  virtual int32_t FindField(std::string_view Name, std::string_view Qualifier, TKDXFieldLookup Lookup,
                            TKDXAOFieldMatch* First) = 0;
  // The current row's value of column FieldNo, hidden columns included.
  // Value is set whole (the value, or NULL) whatever it held before, so a
  // caller may pass the same variant row after row and keep its buffer.
  virtual void GetFieldValue(int32_t FieldNo, TKDXVariant& Value) = 0;
  // The node's stamp now, for a caller that keeps a match FindField gave;
  // empty for a node whose lookup has effects beyond its answer or reads
  // more than its own state.
  virtual TKDXAOLookupStamp LookupStamp() const { return {}; }
  // Takes a condition that this node evaluates on its rows.
  virtual void AddFilter(std::unique_ptr<TKDXExpression> Filter) = 0;
  // The inputs of the node (nullptr when it has none).
  virtual TKDXAO* LeftInput() const = 0;
  virtual TKDXAO* RightInput() const = 0;
  // A LEFT, RIGHT or FULL join: conditions above it stay above it, except
  // those over its preserved input alone.
  virtual bool IsOuterJoin() const = 0;
  // The input whose every row an outer join keeps, padded or not: the left
  // of a LEFT join, the right of a RIGHT join. A condition over its columns
  // alone keeps the same rows when that input applies it. nullptr for a
  // FULL join and every other node.
  virtual TKDXAO* PreservedInput() const { return nullptr; }
  // A group-by node: the only node that evaluates aggregates.
  virtual bool IsGroupBy() const = 0;
};

}  // namespace orrivane
