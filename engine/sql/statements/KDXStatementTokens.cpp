// Shared helpers of the statements.
#include "engine/sql/statements/KDXStatementTokens.h"

#include "platform/rtl/TextServices.h"

namespace orrivane {

bool IsKeyword(const TToken& Token, std::string_view Word) {
  return (Token.Kind == tktString || Token.Kind == tktReservedWord) && UpperA(Token.Text) == Word;
}

}  // namespace orrivane
