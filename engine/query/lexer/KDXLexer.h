// TKDXLexer: cuts one SQL or filter text into commands of tokens.
//
// The whole text is scanned once, when the lexer is made; the parsers then
// walk one command at a time with a movable position and back up freely.
// Commands end at each ';'. A token carries its kind, its reserved-word code
// (NoReservedWord when it is none), its text (a word, an operator, the
// unquoted content of a string, the digits of a number, or a parameter's
// name), its line and column (from 1; a column counts characters, so a tab
// is one column, a carriage return none, and a UTF-8 sequence one), and, for
// a parameter, a copy of the parameter's value taken when the lexer is made.
//
// Texts are UTF-8. Blanks are exactly space, tab, CR and LF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/query/lexer/KDXReservedWords.h"
#include "platform/rtl/Secret.h"

namespace orrivane {

class TKDXVariant;
class TKDXSQLParams;

enum TTokenKind : uint8_t {
  tktNone = 0,              // no token (the end of a command)
  tktString = 1,            // an unquoted word or operator, or a backquoted name
  tktQuotedString = 2,      // text in single or double quotes
  tktBracketedString = 3,   // text in square brackets
  tktInt = 4,               // a number without '.' and exponent
  tktFloat = 5,             // a number with '.' or an exponent
  tktReservedWord = 6,      // a word of SQLReservedWords
  tktParameter = 7,         // ":name" or "?"
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,
};

struct TToken {
  TTokenKind Kind = tktNone;
  int16_t Code = NoReservedWord;  // reserved-word code; NoReservedWord when none
  std::string Text;
  // Only for tktParameter: the value the lexer copied from its parameter.
  // Shared by every copy of the token, so a copy stays valid after the lexer.
  std::shared_ptr<const TKDXVariant> Value;
  int32_t Line = 0;
  int32_t Column = 0;
};

// A text may name a password: the lists of its tokens wipe the memory they
// give back (short texts are held inside the tokens themselves).
using TTokenList = std::vector<TToken, TWipingAllocator<TToken>>;

struct TSQLCommand {
  TTokenList Tokens;
  int32_t CurrentToken = 0;  // index into Tokens
  int32_t TokenCount() const { return static_cast<int32_t>(Tokens.size()); }
};

using TCommandList = std::vector<TSQLCommand, TWipingAllocator<TSQLCommand>>;

class TKDXLexer {
 public:
  // Tokenizes Text at once. Params may be null and need not outlive the
  // lexer: parameter tokens hold copies of the values. Raises EKDXException
  // 30059-30062 (bracket balance, unterminated string, bad number) and 30358
  // (parameter without a value); no lexer is made then.
  TKDXLexer(std::string Text, const TKDXSQLParams* Params);

  // Wipes the text and its tokens' texts.
  ~TKDXLexer();
  TKDXLexer(const TKDXLexer&) = delete;
  TKDXLexer& operator=(const TKDXLexer&) = delete;

  // Steps to the next command; false once past the last. Called once before
  // the first command is read.
  bool NextCommand();

  // The token at the current position where the lexer keeps it, or null
  // past the end. Nothing is copied; the token stays valid until a token is
  // added or the lexer goes. For a look at a token the caller does not keep.
  const TToken* TokenHere() const;
  // The token after the current one, kept and valid as TokenHere's; null
  // at the end.
  const TToken* TokenAhead() const;

  // The token at the current position; false, with Kind set to tktNone and
  // the other fields left as they were, when the position is past the end.
  bool GetCurrentToken(TToken& Token) const;
  // The token after the current one without moving; at the end false, with
  // Kind tktNone and an empty Text.
  bool PeekNextToken(TToken& Token) const;
  // PeekNextToken, then the position moves on by one whether or not there
  // was a token.
  bool GetNextToken(TToken& Token);

  int32_t GetPosition() const;
  // Moves the position; true when Index is a token of the current command.
  bool SetPosition(int32_t Index);
  bool SetPositionAndGetToken(int32_t Index, TToken& Token);

  // Appends an empty command and makes it current.
  void AddCommand();
  // Appends a copy of Token to the current command (to a new one when there
  // is no current command) and makes it the current token.
  void AddToken(const TToken& Token);

  const std::string& Text() const { return FText; }
  int32_t CommandCount() const { return static_cast<int32_t>(FCommands.size()); }
  int32_t CurrentCommandIndex() const { return FCurrentCommand; }
  // Makes command Index current again (a sub-select is parsed again from
  // its own command); false when there is no such command.
  bool SetCurrentCommandIndex(int32_t Index);

 private:
  const TSQLCommand* CurrentCommand() const;
  TSQLCommand* CurrentCommand();

  std::string FText;
  TCommandList FCommands;
  int32_t FCurrentCommand = -1;  // -1 before the first NextCommand
};

// True when Token is a reserved word with the given code, or any reserved word
// when Code is NoReservedWord.
bool IsReservedWord(const TToken& Token, int16_t Code);
// A plain word, a quoted or a bracketed name.
bool IsNameToken(const TToken& Token);
// What statements take as the name of a table or column: a name token or a
// reserved word.
bool IsNameOrReservedWord(const TToken& Token);

}  // namespace orrivane
