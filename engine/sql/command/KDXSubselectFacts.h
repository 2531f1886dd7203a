// TKDXSubselectFacts: what the statements of one run of a query have learnt
// about their sub-selects, and how deeply the sub-selects being parsed nest.
//
// A sub-select is parsed again wherever it is planned, and parsing a
// statement makes its sub-selects, which plan themselves to learn whether
// they read the enclosing row, which type their column has and which
// enclosing columns they read. Without a memory of those answers each level
// of nesting would multiply the work of the levels inside it. The answers are
// kept by the place of the word SELECT in the text (command and token
// position), so they are valid for the one text being run: the query
// forgets them before each run. With them each place is parsed in full once
// for its sub-select (later ones step over its text) and planned for its
// facts once alone and, when it reads an enclosing query, once in that query
// (and once more in a nearer one that lacks a column it reads), so preparing
// a statement costs time linear in the nesting depth.
//
// Nesting is held to MaxSubselectDepth: a deeper SELECT raises 30509
// "Expression nested too deeply at line %d, column %d" at its word SELECT.
// Derived tables and parentheses around FROM references and query
// expressions count toward the same limit (TKDXSQLCursorCommand::EnterNesting).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "engine/foundation/value/KDXTypes.h"
#include "engine/query/operator/KDXAO.h"

namespace orrivane {

struct TToken;

inline constexpr int32_t MaxSubselectDepth = 32;

struct TKDXSubselectFact {
  bool Correlated = false;
  // Of the first shown column, as planned with the enclosing query (whose
  // columns a correlated one may show).
  std::optional<TKDXAdvancedFieldType> DataType;
  std::optional<int32_t> DataSize;
  // The columns it reads from the queries around it (TKDXOuterNames.h),
  // once a planning with them has succeeded.
  std::optional<TKDXFields> OuterNames;
  // Some of them, noted by plannings that failed.
  TKDXFields SomeOuterNames;
  // The token after the SELECT's text: once the text at this place has
  // parsed without error, making its sub-select again steps over it.
  int32_t End = 0;
};

// How often the text at one place was parsed, and planned to learn its
// facts (not to run), during the run: the work the facts save, counted so
// that it can be held to its bound.
struct TKDXSubselectWork {
  int32_t Parses = 0;
  int32_t Plannings = 0;
};

class TKDXSubselectFacts {
 public:
  using TPlace = std::pair<int32_t, int32_t>;  // command, position of SELECT

  // The fact of the sub-select at that place, or nullptr when none is known.
  TKDXSubselectFact* Find(int32_t Command, int32_t Position);
  TKDXSubselectFact& Add(int32_t Command, int32_t Position, bool Correlated, int32_t End);
  // Forgets every fact and the work counted; the nesting count stays.
  void Clear() {
    FFacts.clear();
    FWork.clear();
  }

  void NoteParse(int32_t Command, int32_t Position) { ++FWork[{Command, Position}].Parses; }
  void NotePlanning(int32_t Command, int32_t Position) { ++FWork[{Command, Position}].Plannings; }
  const std::map<TPlace, TKDXSubselectWork>& Work() const { return FWork; }

  // One more level of sub-selects for its scope; raises 30509 at At (the
  // word SELECT) beyond MaxSubselectDepth.
  class TNesting {
   public:
    TNesting(TKDXSubselectFacts& Facts, const TToken& At);
    ~TNesting() { --FFacts.FDepth; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

   private:
    TKDXSubselectFacts& FFacts;
  };

 private:
  std::map<TPlace, TKDXSubselectFact> FFacts;
  std::map<TPlace, TKDXSubselectWork> FWork;
  int32_t FDepth = 0;
};

}  // namespace orrivane
