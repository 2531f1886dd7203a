/*
 * Finds and records what is known of each sub-select by its command and SELECT position, and
 * counts nesting, raising 30509 when MaxSubselectDepth levels are already open.
 */
#include "engine/sql/command/KDXSubselectFacts.h"

#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/command/KDXSQLCommand.h"

namespace orrivane {

TKDXSubselectFact* TKDXSubselectFacts::Find(int32_t Command, int32_t Position) {
  auto it = FFacts.find({Command, Position});
  return it == FFacts.end() ? nullptr : &it->second;
}

TKDXSubselectFact& TKDXSubselectFacts::Add(int32_t Command, int32_t Position, bool Correlated, int32_t End) {
  // An existing fact keeps its type and outer names; only Correlated and End are overwritten.
  TKDXSubselectFact& fact = FFacts[{Command, Position}];
  fact.Correlated = Correlated;
  fact.End = End;
  return fact;
}

TKDXSubselectFacts::TNesting::TNesting(TKDXSubselectFacts& Facts, const TToken& At) : FFacts(Facts) {
  // Throwing here leaves FDepth unchanged, as the destructor never runs for an unfinished object.
  if (FFacts.FDepth >= MaxSubselectDepth)
    TKDXSQLCommand::RaiseAtToken(30509, "Expression nested too deeply at line %d, column %d", {}, At);
  ++FFacts.FDepth;
}

}  // namespace orrivane
