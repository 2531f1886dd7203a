// The column list of CREATE TABLE and ALTER TABLE.
//
//   list          := "(" item { "," item } ")"
//   item          := PRIMARY [KEY] [name] index-columns
//                  | [UNIQUE] INDEX [name] index-columns
//                  | [IF NOT EXISTS] name type { column-clause }
//   index-columns := <any token> name { modifier } { <any token> name { modifier } } ")"
//
// The grammar is lenient where the dialect always was: the token in the
// place of an index list's "(" and of the "," between its columns is not
// examined, and an unknown column clause (a collation name, say) is skipped.
#include "engine/sql/statements/KDXColumnListParser.h"

#include <limits>
#include <string>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/compression/KDXCompression.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/statements/KDXStatementTokens.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// Takes only a line and a column: it is raised where the input ran out, at the place of the last
// token read (FLastLine, FLastColumn).
constexpr const char* kEndOfCommand = "Unexpected end of SQL command found at line %d, column %d";
// Takes the token's text, then its place; codes 30292 (not an integer token) and 30291 (out of
// range) share it.
constexpr const char* kIntegerExpected = "Integer expected, but '%s' found at line %d, column %d";

// A comma or ")" closes one item of the list: Parse loops on the comma, and ParseColumn stops
// reading column clauses at either.
bool EndsItem(const TToken& T) { return T.Kind == tktComma || T.Kind == tktRightParenthesis; }

// The autoinc width a type name chooses after the plain AUTOINC type.
TKDXAdvancedFieldType AutoincTypeFor(TKDXAdvancedFieldType Type) {
  // Maps a width named inside AUTOINC(...) to its autoinc type, e.g. aftInteger gives aftAutoInc;
  // a type already autoinc stands as it is, and any other gives aftNone, on which the caller
  // raises 30295.
  switch (Type) {
    case aftShortInt: return aftAutoIncShortInt;
    case aftSmallInt: return aftAutoIncSmallInt;
    case aftInteger: return aftAutoInc;
    case aftLargeInt: return aftAutoIncLargeInt;
    case aftByte: return aftAutoIncByte;
    case aftWord: return aftAutoIncWord;
    case aftCardinal: return aftAutoIncCardinal;
    default: return IsAutoincAdvancedType(Type) ? Type : aftNone;
  }
}

// Quotes Text as a string literal of the expression language, so that the
// stored default evaluates back to Text; a quote inside is doubled.
std::string QuoteDefaultText(const std::string& Text) {
  // Example: the text ab"c becomes "ab""c", which the expression language reads back as ab"c.
  std::string out = "\"";
  for (char c : Text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

// The place of the token being left is saved only when it is a real token, so that errors raised
// once the input has run out report where the last token stood. Returns false at the end of the
// input.
bool TKDXColumnListParser::Next() {
  if (FToken.Kind != tktNone) {
    FLastLine = FToken.Line;
    FLastColumn = FToken.Column;
  }
  return FLexer.GetNextToken(FToken);
}

// EndCode lets the caller choose the code of the end-of-command error: the autoinc options use
// 30290, the rest 30161.
void TKDXColumnListParser::ExpectNext(int32_t EndCode) {
  if (!Next()) throw EKDXException::CreateFmt(EndCode, kEndOfCommand, {FLastLine, FLastColumn});
}

// Format takes the token's text, then line and column; at the end of the input the last token's
// place stands in for the missing token's.
void TKDXColumnListParser::RaiseAtToken(int32_t Code, const char* Format) {
  if (FToken.Kind == tktNone) throw EKDXException::CreateFmt(Code, Format, {FToken.Text, FLastLine, FLastColumn});
  throw EKDXException::CreateFmt(Code, Format, {FToken.Text, FToken.Line, FToken.Column});
}

void TKDXColumnListParser::RaiseExpected(int32_t Code, const char* Expected) {
  const int32_t line = FToken.Kind == tktNone ? FLastLine : FToken.Line;
  const int32_t column = FToken.Kind == tktNone ? FLastColumn : FToken.Column;
  throw EKDXException::CreateFmt(Code, "Token '%s' expected, but '%s' found at line %d, column %d",
                                 {Expected, FToken.Text, line, column});
}

// The caller must have read the opening "(" into FToken already. Each item parser leaves FToken on
// the token after its item; the loop ends with FToken on the list's closing ")".
void TKDXColumnListParser::Parse(TSQLFieldDefs& FieldDefs, std::vector<TKDXSQLIndexClause>& Indexes) {
  if (FToken.Kind != tktLeftParenthesis) RaiseExpected(30226, "(");
  do {
    ExpectNext(30161);
    // Reserved words pass this check, so PRIMARY, UNIQUE and INDEX reach the test below, and a
    // column may bear a reserved word as its name.
    if (!IsNameOrReservedWord(FToken)) RaiseAtToken(30227, "Field name expected, but '%s' found at line %d, column %d");
    if (IsKeyword(FToken, "PRIMARY") || IsKeyword(FToken, "UNIQUE") || IsKeyword(FToken, "INDEX")) {
      ParseIndexItem(Indexes);
    } else {
      ParseColumn(FieldDefs.Add(), Indexes);
    }
    // Checked before EndsItem, so an unclosed list reports 30161 at the last token rather than
    // 30229.
    if (FToken.Kind == tktNone) throw EKDXException::CreateFmt(30161, kEndOfCommand, {FLastLine, FLastColumn});
    if (!EndsItem(FToken)) RaiseAtToken(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  } while (FToken.Kind == tktComma);
}

// Entered on PRIMARY, UNIQUE or INDEX; leaves FToken on the token after the index list's ")", for
// Parse to check.
void TKDXColumnListParser::ParseIndexItem(std::vector<TKDXSQLIndexClause>& Indexes) {
  TKDXSQLIndexClause clause;
  if (IsKeyword(FToken, "PRIMARY")) {
    clause.Primary = true;
    ExpectNext(30161);
    // KEY is optional: after PRIMARY [KEY] the token in hand is the index name or stands in the
    // place of "(".
    if (IsKeyword(FToken, "KEY")) ExpectNext(30161);
  } else {
    if (IsKeyword(FToken, "UNIQUE")) {
      clause.Unique = true;
      // Next rather than ExpectNext: at the end of the input the token kind is tktNone, which
      // fails the reserved-word test and raises 30267 at the last token's place.
      Next();
      if (FToken.Kind != tktReservedWord) {
        RaiseAtToken(30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
      }
      if (!IsKeyword(FToken, "INDEX")) {
        RaiseAtToken(30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
      }
    }
    // Steps past INDEX to the name or the list.
    Next();
    if (FToken.Kind != tktLeftParenthesis && !IsNameOrReservedWord(FToken)) {
      RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d");
    }
  }
  // The token in hand is the index's name or stands where "(" belongs.
  if (FToken.Kind != tktLeftParenthesis && IsNameOrReservedWord(FToken)) {
    clause.Name = FToken.Text;
    ExpectNext(30161);
  }
  // ParseIndexColumns begins by reading past the token in hand, which is how the token in the
  // place of "(" goes unexamined.
  ParseIndexColumns(clause);
  Indexes.push_back(std::move(clause));
  // Moves past the list's ")" to the "," or ")" that Parse expects after an item.
  Next();
}

// Each column is a name followed by modifiers; the first token that is not a modifier ends the
// column, and any token other than ")" is taken as a separator and read past. A later modifier
// overrides an earlier one: "a DESC ASC" ends ascending.
void TKDXColumnListParser::ParseIndexColumns(TKDXSQLIndexClause& Clause) {
  for (;;) {
    ExpectNext(30161);
    if (!IsNameOrReservedWord(FToken)) RaiseAtToken(30274, "Field name expected, but '%s' found at line %d, column %d");
    TKDXSQLIndexColumn column;
    column.Name = FToken.Text;
    for (;;) {
      ExpectNext(30161);
      if (IsKeyword(FToken, "DESC")) {
        column.Descending = true;
      } else if (IsKeyword(FToken, "ASC")) {
        column.Descending = false;
      } else if (IsKeyword(FToken, "NOCASE")) {
        column.CaseInsensitive = true;
      } else if (IsKeyword(FToken, "CASE")) {
        column.CaseInsensitive = false;
      } else {
        break;
      }
    }
    Clause.Columns.push_back(std::move(column));
    // Returns with FToken on the ")" that closes the index's columns.
    if (FToken.Kind == tktRightParenthesis) return;
  }
}

// Entered with FToken on the column's name or on IF; leaves FToken on the "," or ")" that ends the
// item.
void TKDXColumnListParser::ParseColumn(TSQLFieldDef& Def, std::vector<TKDXSQLIndexClause>& Indexes) {
  if (IsKeyword(FToken, "IF")) {
    ExpectNext(30161);
    if (!IsKeyword(FToken, "NOT")) RaiseExpected(30488, "NOT");
    ExpectNext(30161);
    if (!IsKeyword(FToken, "EXISTS")) RaiseExpected(30489, "EXISTS");
    ExpectNext(30161);
    if (!IsNameOrReservedWord(FToken)) RaiseAtToken(30227, "Field name expected, but '%s' found at line %d, column %d");
    // Set only once NOT EXISTS and a name have both been read.
    Def.SetIfNotExists(true);
  }
  Def.SetName(FToken.Text);
  // Reads the type itself and leaves FToken on the first token after the type and its size or
  // autoinc options.
  ParseColumnType(Def);
  while (!EndsItem(FToken)) {
    // EndsItem is false at the end of the input, so this check keeps the clause loop from running
    // on past the last token.
    if (FToken.Kind == tktNone) throw EKDXException::CreateFmt(30161, kEndOfCommand, {FLastLine, FLastColumn});
    ParseColumnClause(Def, Indexes);
  }
}

// The type may be written as a plain word, a bracketed string or a reserved word;
// FindSqlTypeByName resolves it by name.
void TKDXColumnListParser::ParseColumnType(TSQLFieldDef& Def) {
  ExpectNext(30161);
  if (FToken.Kind != tktString && FToken.Kind != tktBracketedString && FToken.Kind != tktReservedWord) {
    RaiseAtToken(30228, "Field type expected, but '%s' found at line %d, column %d");
  }
  Def.FieldType().Set(FindSqlTypeByName(FToken.Text));
  if (Def.FieldType().Value() == aftNone) RaiseAtToken(30232, "Unknown field type '%s' at line %d, column %d");
  // Reset so that a type with no size carries 0 rather than an earlier value.
  Def.Size().Set(0);
  if (IsSizedAdvancedType(Def.FieldType().Value())) {
    ExpectNext(30161);
    if (FToken.Kind != tktLeftParenthesis) {
      RaiseAtToken(30233, "'(' symbol expected, but '%s' found at line %d, column %d");
    }
    ExpectNext(30161);
    // The size is written straight into the definition: "VARCHAR(20)" gives 20; a number that does
    // not fit an int fails TryStrToInt and raises 30235.
    if (FToken.Kind != tktInt || !TryStrToInt(FToken.Text, Def.Size().Write())) {
      RaiseAtToken(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    }
    ExpectNext(30161);
    if (FToken.Kind != tktRightParenthesis) {
      RaiseAtToken(30236, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
  }
  Next();
  // Only an autoinc type takes the "(" after it as its options list; the Next after them moves
  // past the options' ")".
  if (IsAutoincAdvancedType(Def.FieldType().Value()) && FToken.Kind == tktLeftParenthesis) {
    ParseAutoincOptions(Def);
    Next();
  }
}

// Entered on "("; commas may stand anywhere and are skipped, and ")" ends the options.
// plainAutoinc is taken once, before any width word changes the type, so a second width word is
// still accepted and the last one wins.
void TKDXColumnListParser::ParseAutoincOptions(TSQLFieldDef& Def) {
  const bool plainAutoinc = Def.FieldType().Value() == aftAutoInc;
  for (;;) {
    ExpectNext(30290);
    if (FToken.Kind == tktComma) continue;
    if (FToken.Kind == tktRightParenthesis) return;
    // Tokens of other kinds give an empty word and fall through to 30294.
    const std::string word = FToken.Kind == tktString || FToken.Kind == tktReservedWord ? UpperA(FToken.Text) : "";
    if (word == "INCREMENT") {
      Def.Increment().Set(ReadInteger(30290));
    } else if (word == "INITIALVALUE" || word == "STARTVALUE") {
      Def.InitialValue().Set(ReadInteger(30290));
    } else if (word == "MINVALUE") {
      Def.AutoincMin().Set(ReadInteger(30290));
    } else if (word == "MAXVALUE") {
      Def.AutoincMax().Set(ReadInteger(30290));
    } else if (word == "NOMINVALUE") {
      // No lower bound is stored as 0, no upper bound as the int64 maximum.
      Def.AutoincMin().Set(0);
    } else if (word == "NOMAXVALUE") {
      Def.AutoincMax().Set(std::numeric_limits<int64_t>::max());
    } else if (word == "CYCLED" || word == "NOCYCLED") {
      Def.Cycled().Set(word == "CYCLED");
    } else if (plainAutoinc && !word.empty() && FindSqlTypeByName(word) != aftNone) {
      const TKDXAdvancedFieldType width = AutoincTypeFor(FindSqlTypeByName(word));
      if (width == aftNone) RaiseAtToken(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d");
      Def.FieldType().Set(width);
    } else {
      RaiseAtToken(30294, "Unexpected token '%s' found at line %d, column %d");
    }
  }
}

// Leaves FToken on the number; the caller moves past it. 30292 when the token is not an integer,
// 30291 when it does not fit an int64.
int64_t TKDXColumnListParser::ReadInteger(int32_t EndCode) {
  ExpectNext(EndCode);
  if (FToken.Kind != tktInt) RaiseAtToken(30292, kIntegerExpected);
  int64_t value = 0;
  if (!TryStrToInt64(FToken.Text, value)) RaiseAtToken(30291, kIntegerExpected);
  return value;
}

void TKDXColumnListParser::ParseColumnClause(TSQLFieldDef& Def, std::vector<TKDXSQLIndexClause>& Indexes) {
  // Upper-cased so that clause words match in any case; other token kinds give an empty word and
  // reach the unknown-clause branch.
  const std::string word = FToken.Kind == tktString || FToken.Kind == tktReservedWord ? UpperA(FToken.Text) : "";
  if (word == "NOT") {
    Next();
    if (FToken.Kind != tktReservedWord) {
      const int32_t line = FToken.Kind == tktNone ? FLastLine : FToken.Line;
      const int32_t column = FToken.Kind == tktNone ? FLastColumn : FToken.Column;
      throw EKDXException::CreateFmt(30237, kEndOfCommand, {line, column});
    }
    if (!IsKeyword(FToken, "NULL")) {
      RaiseAtToken(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
    }
    Def.NotNull().Set(true);
    Next();
  } else if (word == "NULL") {
    // A later NULL undoes an earlier NOT NULL: the last of the two wins.
    Def.NotNull().Set(false);
    Next();
  } else if (word == "DEFAULT") {
    ExpectNext(30161);
    ParseDefault(Def);
  } else if (word == "MINVALUE" || word == "MAXVALUE") {
    ExpectNext(30161);
    int64_t value = 0;
    // "MINVALUE 10" stores 10 as a large int in the column's MinValue.
    if (!TryStrToInt64(FToken.Text, value)) RaiseAtToken(30292, kIntegerExpected);
    TKDXVariant& bound = word == "MINVALUE" ? Def.MinValue().Write() : Def.MaxValue().Write();
    bound.SetAsLargeInt(value);
    Next();
  } else if (word == "NOMINVALUE" || word == "NOMAXVALUE") {
    // The bound is written as an explicit null rather than left untouched.
    TKDXVariant& bound = word == "NOMINVALUE" ? Def.MinValue().Write() : Def.MaxValue().Write();
    bound.Clear();
    bound.SetNull();
    Next();
  } else if (word == "PRIMARY" || word == "UNIQUE") {
    // A column-level PRIMARY or UNIQUE adds an unnamed index of this column alone, built with its
    // name and both flags false.
    TKDXSQLIndexClause clause;
    clause.Primary = word == "PRIMARY";
    clause.Unique = !clause.Primary;
    clause.Columns.push_back({Def.Name(), false, false});
    Indexes.push_back(std::move(clause));
    Next();
    // KEY is consumed only after PRIMARY; after UNIQUE a KEY is met as the next clause.
    if (word == "PRIMARY" && IsKeyword(FToken, "KEY")) Next();
  } else if (word == "BLOBBLOCKSIZE") {
    const int64_t size = ReadInteger(30161);
    // Read as an int64 and narrowed to int32 only within its range: 3000000000 raises 30291.
    if (size < std::numeric_limits<int32_t>::min() || size > std::numeric_limits<int32_t>::max()) {
      RaiseAtToken(30291, kIntegerExpected);
    }
    Def.BlockSize().Set(static_cast<int32_t>(size));
    Next();
  } else if (word == "BLOBCOMPRESSIONMODE") {
    const int64_t mode = ReadInteger(30161);
    // 0 to 255, the range of the uint8 it is stored in.
    if (mode < 0 || mode > 255) RaiseAtToken(30291, kIntegerExpected);
    Def.CompMode().Set(static_cast<uint8_t>(mode));
    Next();
  } else if (word == "BLOBCOMPRESSIONALGORITHM") {
    ExpectNext(30161);
    // The algorithm's name is turned into its number by CompressionAlgorithmFromName.
    Def.CompAlg().Set(static_cast<uint8_t>(CompressionAlgorithmFromName(FToken.Text)));
    Next();
  } else {
    // An unknown clause word is skipped, but only before something that can
    // go on a column definition: "id INTEGER(5)" stops at the 5.
    const TToken* after = FLexer.TokenAhead();
    // In "id INTEGER(5)" INTEGER takes no size, so the "(" is the unknown token in hand and 5 the
    // token after it, which raises 30229 at the 5. At the end of the input there is no token
    // ahead, and ParseColumn's check then raises.
    if (after && !IsNameOrReservedWord(*after) && !EndsItem(*after)) {
      throw EKDXException::CreateFmt(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d",
                                     {after->Text, after->Line, after->Column});
    }
    Next();
  }
}

// Entered on the default's first token; leaves FToken on the token after the value.
void TKDXColumnListParser::ParseDefault(TSQLFieldDef& Def) {
  const std::string upper = UpperA(FToken.Text);
  const bool dateWord = upper == "NOW" || upper == "CURRENT_TIMESTAMP" || upper == "CURRENT_TIME" ||
                        upper == "CURRENT_DATE" || upper == "SYSDATE";
  // A date word is stored upper-cased and unquoted, so it is evaluated when a record is made;
  // written as a bracketed string it is not a date word.
  if (FToken.Kind != tktBracketedString && dateWord) {
    Def.Default().Write().SetAsString(upper);
    Next();
    return;
  }
  if (FToken.Kind == tktQuotedString) {
    // 'a"b' is stored as "a""b".
    Def.Default().Write().SetAsString(QuoteDefaultText(FToken.Text));
    Next();
    return;
  }
  // Only the expression path refuses a second default: a date word or a quoted string replaces an
  // earlier one.
  if (Def.Default().Given()) {
    throw EKDXException::CreateFmt(30299, "default value for column '%s' declared twice", {Def.Name()});
  }
  // Copied before the expression moves the lexer on: its place reports errors, and its kind picks
  // the number form stored below.
  const TToken first = FToken;
  auto raiseParse = [&] {
    throw EKDXException::CreateFmt(30297, "Error parsing parameter '%s' at line %d, column %d",
                                   {first.Text, first.Line, first.Column});
  };
  TKDXExpression expression;
  expression.ParseValueExpression(FQuery, FLexer);
  if (expression.Root() == nullptr) raiseParse();
  // Resynchronises FToken with the lexer, which the expression parser advanced past the value.
  FLexer.GetCurrentToken(FToken);
  TKDXVariant& written = Def.Default().Write();
  written.Clear();
  // NULL is stored as null without evaluating the expression.
  if (IsKeyword(first, "NULL")) {
    written.SetNull();
    return;
  }
  TKDXVariant* value = nullptr;
  try {
    // Any Exception from evaluation is reported as 30297 at the default's first token.
    value = expression.GetValue(true);
  } catch (const Exception&) {
    raiseParse();
  }
  if (value == nullptr || value->IsNull()) {
    written.SetNull();
    return;
  }
  const std::string text = value->GetAsString();
  // The first token's kind decides the stored form: "DEFAULT 5" a large int, "DEFAULT 2.5" a
  // double; a computed text that does not read back as that kind raises 30297.
  if (first.Kind == tktInt) {
    int64_t number = 0;
    if (!TryStrToInt64(text, number)) raiseParse();
    written.SetAsLargeInt(number);
  } else if (first.Kind == tktFloat) {
    long double number = 0;
    if (!TryStrToFloat(text, number)) raiseParse();
    written.SetAsDouble(static_cast<double>(number));
  } else if (value->IsString()) {
    // Stored as a string literal: the default is evaluated for each new
    // record, and the computed text (' 1+1 ' trimmed) must not be read as
    // an expression again.
    written.SetAsString(QuoteDefaultText(text));
  } else {
    // Other values are kept as their text, unquoted.
    written.SetAsString(text);
  }
}

}  // namespace orrivane
