// The lexer's scan and its token walk.
//
// The scan is one pass over the text with a single character of look-ahead:
// every character is examined once, quoted contents and comments are read by
// inner loops that also move forward only, so the time is linear in the
// length of the text whatever it holds. Lines and columns are counted by
// Advance alone, which every step uses to pass a character.
//
// Scan rules worth knowing before the code:
// - A token in hand grows until a blank, an operator character, or a
//   character that cannot continue its kind starts the next one. Quotes do
//   not end a word: they are part of it.
// - A block comment does not end the token in hand (a/**/b reads as ab); a
//   line comment does, because it takes the line feed that would have.
// - Bracket balance and unterminated strings are judged when a command ends,
//   so the errors name the most recent '(' or ')' or the opening quote.
#include "engine/query/lexer/KDXLexer.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXVariant.h"
#include "engine/query/lexer/KDXSQLParams.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
// A UTF-8 continuation byte: part of the character before it, no column of its own.
bool IsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

struct TTextPosition {
  int32_t Line = 1;
  int32_t Column = 1;
};

class TTokenizer {
 public:
  TTokenizer(std::string_view Text, const TKDXSQLParams* Params, TCommandList& Commands)
      : FText(Text), FParams(Params), FCommands(Commands) {}

  void Run() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      const char next = CharAt(FPos + 1);
      if (c == ';') {
        EndCommand();
        Advance();
      } else if (c == '-' && next == '-') {
        SkipLineComment();
      } else if (c == '/' && next == '*') {
        SkipBlockComment();
      } else if (IsBlank(c)) {
        CloseToken();
        Advance();
      } else if (FTokenOpen && !StartsNewToken(c)) {
        AppendToOpenToken();
      } else {
        StartToken();
      }
    }
    EndCommand();
  }

 private:
  // The character at Pos, or a blank past the end of the text.
  char CharAt(size_t Pos) const { return Pos < FText.size() ? FText[Pos] : ' '; }

  // Passes the character at FPos: a line feed starts a new line, a carriage
  // return and a UTF-8 continuation byte take no column, all else takes one.
  void Advance() {
    const char c = FText[FPos++];
    if (c == '\n') {
      ++FAt.Line;
      FAt.Column = 1;
    } else if (c != '\r' && !IsContinuation(c)) {
      ++FAt.Column;
    }
  }

  TToken& LastToken() { return FTokens.back(); }

  void SkipLineComment() {
    // The comment stands for the line feed that ends it, which would have
    // closed the token in hand; without this, "a--x" + LF + "b" read "ab".
    CloseToken();
    ++FAt.Line;
    FAt.Column = 1;
    const size_t lf = FText.find('\n', FPos);
    FPos = lf == std::string_view::npos ? FText.size() : lf + 1;
  }

  // Runs to just after the next "*/", or to the end of the text without error.
  void SkipBlockComment() {
    Advance();
    Advance();
    while (FPos < FText.size()) {
      if (FText[FPos] == '*' && CharAt(FPos + 1) == '/') {
        Advance();
        Advance();
        return;
      }
      Advance();
    }
  }

  // Whether C, not a blank, ends the open token and starts the next one.
  bool StartsNewToken(char C) const {
    const TTokenKind kind = FTokens.back().Kind;
    switch (C) {
      case '>': case '<': case '=': case '(': case ')': case ',':
      case '/': case '*': case ':': case '?': case '|':
        return true;
      case '.':
        return kind != tktInt;
      default:
        break;
    }
    if (kind == tktDot) return !IsDigit(C);
    if (C == '+' || C == '-') {
      if (kind == tktString) return true;
      // A sign right after the exponent letter belongs to the number.
      const char prev = FText[FPos - 1];
      if (kind == tktInt) return prev != 'E' && prev != 'e';
    }
    return false;
  }

  void AppendToOpenToken() {
    TToken& token = LastToken();
    const char c = FText[FPos];
    if (token.Kind == tktInt && !(IsDigit(c) || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-'))
      RaiseInvalidNumericSymbol();
    if (token.Kind == tktDot) token.Kind = tktInt;  // only a digit gets here
    token.Text += c;
    Advance();
  }

  void StartToken() {
    CloseToken();
    if (FTokens.empty()) {  // the first token opens a command
      FDepth = 0;
      FUnterminated = false;
    }
    const TTextPosition start = FAt;
    const char c = FText[FPos];
    TToken& token = FTokens.emplace_back();
    token.Kind = tktString;
    token.Text.assign(1, c);
    token.Line = start.Line;
    token.Column = start.Column;
    Advance();
    switch (c) {
      case '\'':
      case '"':
        token.Kind = tktQuotedString;
        token.Text.clear();
        ReadQuoted(c, false, start);
        return;
      case '[':
        token.Kind = tktBracketedString;
        token.Text.clear();
        ReadQuoted(']', false, start);
        return;
      case '`':
        token.Text.clear();
        ReadQuoted('`', true, start);
        FinishToken(token);  // may make it a reserved word, kept without a code
        token.Code = NoReservedWord;
        return;
      case ':': {
        const char opener = CharAt(FPos);
        if (FPos < FText.size() && (opener == '\'' || opener == '"' || opener == '[')) {
          Advance();
          ReadQuoted(opener == '[' ? ']' : opener, false, start);
          FinishToken(token);  // a parameter named by the quoted text
          return;
        }
        FTokenOpen = true;
        return;
      }
      case '(':
        token.Kind = tktLeftParenthesis;
        ++FDepth;
        FLastOpen = start;
        return;
      case ')':
        token.Kind = tktRightParenthesis;
        --FDepth;
        FLastClose = start;
        return;
      case ',':
        token.Kind = tktComma;
        return;
      case '.':
        token.Kind = tktDot;
        FTokenOpen = true;
        return;
      case '-': case '+': case '*': case '/': case '=':
        return;
      case '|':
        TakeSecond("|");
        return;
      case '<':
        TakeSecond("=>");
        return;
      case '>':
        TakeSecond("=");
        return;
      default:
        if (IsDigit(c)) token.Kind = tktInt;
        FTokenOpen = true;
        return;
    }
  }

  // Takes the next character into the last token when it is one of Seconds.
  void TakeSecond(std::string_view Seconds) {
    if (FPos < FText.size() && Seconds.find(FText[FPos]) != std::string_view::npos) {
      LastToken().Text += FText[FPos];
      Advance();
    }
  }

  // Reads a quoted content into the last token up to Closer, which written
  // twice stands for itself. With BackslashEscapes a backslash is dropped and
  // the next character taken as it is, except that an escaped Closer still
  // closes. Running out of text leaves the string unterminated; the error
  // waits for the end of the command.
  void ReadQuoted(char Closer, bool BackslashEscapes, TTextPosition Start) {
    FStringStart = Start;
    std::string& out = LastToken().Text;
    // The content up to the first closer at once: a quoted text may be a
    // password, and a growing string would give back blocks holding its
    // beginning.
    const size_t closer = FText.find(Closer, FPos);
    out.reserve((closer == std::string_view::npos ? FText.size() : closer) - FPos);
    while (FPos < FText.size()) {
      char c = FText[FPos];
      Advance();
      if (BackslashEscapes && c == '\\') {
        if (FPos >= FText.size()) break;
        c = FText[FPos];
        Advance();
        if (c == Closer) return;
        out += c;
      } else if (c == Closer) {
        if (FPos >= FText.size() || FText[FPos] != Closer) return;
        out += c;
        Advance();
      } else {
        out += c;
      }
    }
    FUnterminated = true;
  }

  void CloseToken() {
    if (!FTokenOpen) return;
    FTokenOpen = false;
    FinishToken(LastToken());
  }

  // What a token becomes once its text is complete: a number with '.' or an
  // exponent is a float; a word beginning with ':' or '?' is a parameter; a
  // word of the reserved-word table is that reserved word.
  void FinishToken(TToken& Token) {
    if (Token.Kind == tktInt) {
      if (Token.Text.find_first_of(".Ee") != std::string::npos) Token.Kind = tktFloat;
      return;
    }
    if (Token.Kind != tktString || Token.Text.empty()) return;
    if (Token.Text[0] == ':') {
      Token.Kind = tktParameter;
      Token.Text.erase(0, 1);
      BindValue(Token, FParams ? FParams->FindParam(Token.Text) : nullptr);
    } else if (Token.Text[0] == '?') {
      // Positional parameters count across the whole text, not per command.
      const int32_t index = FPositionalCount++;
      Token.Kind = tktParameter;
      Token.Text = "Param" + std::to_string(FPositionalCount);
      BindValue(Token, FParams && index < FParams->Count() ? FParams->GetItem(index) : nullptr);
    } else if (const int16_t code = FindReservedWord(Token.Text); code >= 0) {
      Token.Kind = tktReservedWord;
      Token.Code = code;
    }
  }

  // Gives a parameter token its own copy of the value, so that later changes
  // of the parameter list do not reach the tokens.
  static void BindValue(TToken& Token, const TKDXSQLParam* Param) {
    if (Param == nullptr) throw EKDXException::CreateFmt(30358, "Value for parameter '%s' not found", {Token.Text});
    auto value = std::make_shared<TKDXVariant>();
    value->Assign(*Param, true);
    Token.Value = std::move(value);
  }

  void EndCommand() {
    CloseToken();
    if (FTokens.empty()) return;
    if (FDepth > 0) RaiseAt(30059, "Missing symbol ')' at line %d, column %d", FLastOpen);
    if (FDepth < 0) RaiseAt(30060, "Unexpected symbol ')' found at line %d, column %d", FLastClose);
    if (FUnterminated) RaiseAt(30061, "Unterminated string at line %d, column %d", FStringStart);
    // One block of the exact size per command; the scratch keeps its capacity.
    auto& tokens = FCommands.emplace_back().Tokens;
    tokens.reserve(FTokens.size());
    std::move(FTokens.begin(), FTokens.end(), std::back_inserter(tokens));
    FTokens.clear();
  }

  [[noreturn]] static void RaiseAt(int32_t Code, std::string_view Fmt, TTextPosition At) {
    throw EKDXException::CreateFmt(Code, Fmt, {At.Line, At.Column});
  }

  // The offending character is named whole, all bytes of its UTF-8 sequence.
  [[noreturn]] void RaiseInvalidNumericSymbol() const {
    size_t length = 1;
    if (static_cast<unsigned char>(FText[FPos]) >= 0xC0)
      while (length < 4 && FPos + length < FText.size() && IsContinuation(FText[FPos + length])) ++length;
    throw EKDXException::CreateFmt(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                                   {FText.substr(FPos, length), FAt.Line, FAt.Column});
  }

  const std::string_view FText;
  const TKDXSQLParams* const FParams;  // may be null
  TCommandList& FCommands;
  size_t FPos = 0;
  TTextPosition FAt;         // line and column of the character at FPos
  TTokenList FTokens;  // the open command's tokens, moved out when it ends
  bool FTokenOpen = false;      // the last token may still grow
  bool FUnterminated = false;
  int32_t FDepth = 0;        // parenthesis depth of the open command
  TTextPosition FLastOpen;   // the most recent '('
  TTextPosition FLastClose;  // the most recent ')'
  TTextPosition FStringStart;
  int32_t FPositionalCount = 0;
};

}  // namespace

TKDXLexer::TKDXLexer(std::string Text, const TKDXSQLParams* Params) : FText(std::move(Text)) {
  // Lines, columns and counts are 32-bit; a text they cannot all count is refused.
  CheckedAdd<int32_t>(CheckedCast<int32_t>(FText.size()), 1);
  TTokenizer(FText, Params, FCommands).Run();
}

TKDXLexer::~TKDXLexer() {
  for (TSQLCommand& command : FCommands)
    for (TToken& token : command.Tokens) WipeSecret(token.Text);
  WipeSecret(FText);
}

const TSQLCommand* TKDXLexer::CurrentCommand() const {
  return FCurrentCommand >= 0 && FCurrentCommand < CommandCount() ? &FCommands[FCurrentCommand] : nullptr;
}

TSQLCommand* TKDXLexer::CurrentCommand() {
  return const_cast<TSQLCommand*>(std::as_const(*this).CurrentCommand());
}

bool TKDXLexer::NextCommand() {
  if (FCurrentCommand < CommandCount()) ++FCurrentCommand;
  return FCurrentCommand < CommandCount();
}

bool TKDXLexer::SetCurrentCommandIndex(int32_t Index) {
  if (Index < 0 || Index >= CommandCount()) return false;
  FCurrentCommand = Index;
  return true;
}

const TToken* TKDXLexer::TokenHere() const {
  const TSQLCommand* command = CurrentCommand();
  if (!command || command->CurrentToken < 0 || command->CurrentToken >= command->TokenCount()) return nullptr;
  return &command->Tokens[static_cast<size_t>(command->CurrentToken)];
}

const TToken* TKDXLexer::TokenAhead() const {
  const TSQLCommand* command = CurrentCommand();
  if (!command) return nullptr;
  const int64_t next = int64_t{command->CurrentToken} + 1;
  if (next < 0 || next >= command->TokenCount()) return nullptr;
  return &command->Tokens[static_cast<size_t>(next)];
}

bool TKDXLexer::GetCurrentToken(TToken& Token) const {
  if (const TToken* here = TokenHere()) {
    Token = *here;
    return true;
  }
  Token.Kind = tktNone;
  return false;
}

bool TKDXLexer::PeekNextToken(TToken& Token) const {
  if (const TToken* ahead = TokenAhead()) {
    Token = *ahead;
    return true;
  }
  Token.Kind = tktNone;
  Token.Text.clear();
  return false;
}

bool TKDXLexer::GetNextToken(TToken& Token) {
  const bool found = PeekNextToken(Token);
  TSQLCommand* command = CurrentCommand();
  if (command && command->CurrentToken < std::numeric_limits<int32_t>::max()) ++command->CurrentToken;
  return found;
}

int32_t TKDXLexer::GetPosition() const {
  const TSQLCommand* command = CurrentCommand();
  return command ? command->CurrentToken : 0;
}

bool TKDXLexer::SetPosition(int32_t Index) {
  TSQLCommand* command = CurrentCommand();
  if (!command) return false;
  command->CurrentToken = Index;
  return Index >= 0 && Index < command->TokenCount();
}

bool TKDXLexer::SetPositionAndGetToken(int32_t Index, TToken& Token) {
  SetPosition(Index);
  return GetCurrentToken(Token);
}

void TKDXLexer::AddCommand() {
  FCommands.emplace_back();
  FCurrentCommand = CommandCount() - 1;
}

void TKDXLexer::AddToken(const TToken& Token) {
  TSQLCommand* command = CurrentCommand();
  if (!command) {
    AddCommand();
    command = &FCommands.back();
  }
  command->Tokens.push_back(Token);
  command->CurrentToken = command->TokenCount() - 1;
}

bool IsReservedWord(const TToken& Token, int16_t Code) {
  return Token.Kind == tktReservedWord && (Token.Code == Code || Code == NoReservedWord);
}

bool IsNameToken(const TToken& Token) {
  return Token.Kind == tktString || Token.Kind == tktQuotedString || Token.Kind == tktBracketedString;
}

bool IsNameOrReservedWord(const TToken& Token) { return IsNameToken(Token) || Token.Kind == tktReservedWord; }

}  // namespace orrivane
