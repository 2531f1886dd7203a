// The help database's schema and its tables through the dataset components.
#include "programs/common/HelpDatabase.h"

#include <QFileInfo>

#include <string>

#include "programs/common/HelpFieldSizes.h"

namespace orrivane::programs {

namespace {

constexpr char kDatabaseName[] = "helpdatafile";
constexpr char kContentTable[] = "ContentTable";
constexpr char kVocabularyTable[] = "Vocabulary";
constexpr char kVocxContentTable[] = "VocxContent";

void AddField(TKDXAdvFieldDefs& Fields, const char* Name, TKDXAdvancedFieldType Type, int32_t Size, bool Required) {
  TKDXAdvFieldDef& field = Fields.Add();
  field.SetName(Name);
  field.SetAdvancedType(Type);
  field.SetSize(Size);
  field.SetRequired(Required);
}

// Options: 1 primary, 2 unique; ascending and case-sensitive. KeyBytes:
// the bytes of the value a key holds, empty for the engine's 20.
void AddIndex(TKDXAdvIndexDefs& Indexes, const char* Name, const char* Fields, uint8_t Options,
              const char* KeyBytes = "") {
  TKDXAdvIndexDef& index = Indexes.Add();
  index.Name = Name;
  index.Fields = Fields;
  index.Options = Options;
  index.MaxIndexedSizes = KeyBytes;
}

// The structure of one of the three tables, for CreateTable.
void Define(TKDXTable& Table) {
  TKDXAdvFieldDefs& fields = Table.AdvFieldDefs();
  TKDXAdvIndexDefs& indexes = Table.AdvIndexDefs();
  fields.Clear();
  indexes.Clear();
  if (Table.TableName() == kContentTable) {
    AddField(fields, "helpID", aftAutoInc, 0, true);
    AddField(fields, "int", aftInteger, 0, true);
    AddField(fields, "path", aftWideString, content_sizes::Path, false);
    AddField(fields, "title", aftWideString, content_sizes::Title, false);
    AddField(fields, "content", aftWideString, content_sizes::Content, false);
    AddIndex(indexes, "idxPrimary", "helpID", 1 | 2);
    AddIndex(indexes, "idxint", "int", 0);
    AddIndex(indexes, "idxtitle", "title", 0);
    AddIndex(indexes, "idxcontent", "content", 0);
  } else if (Table.TableName() == kVocabularyTable) {
    AddField(fields, "wordID", aftAutoInc, 0, true);
    AddField(fields, "word", aftWideString, vocabulary_sizes::Word, true);
    // The key holds the whole word (two bytes a character): words are
    // unique as a whole, not by their first characters.
    AddIndex(indexes, "idxPrimary", "word", 1 | 2, "256");
    AddIndex(indexes, "idxID", "wordID", 2);
  } else {
    AddField(fields, "helpID", aftInteger, 0, true);
    AddField(fields, "wordID", aftInteger, 0, true);
    AddField(fields, "Count", aftInteger, 0, true);
    AddIndex(indexes, "idxPrimary", "helpID;wordID", 1 | 2);
  }
}

void Bind(TKDXDatabase& Database, const QString& FileName) {
  Database.SetSessionName("Default");
  Database.SetDatabaseName(kDatabaseName);
  Database.SetDatabaseFileName(FileName.toStdString());
  Database.SetExclusive(false);
  Database.SetMultiUser(false);
  Database.SetMaxConnections(500);
}

}  // namespace

// ---- table ----

THelpTable::THelpTable(const char* Name) {
  Table.SetDatabaseName(kDatabaseName);
  Table.SetTableName(Name);
}

void THelpTable::Open() {
  Table.Open();
  FFields.clear();
  for (int32_t i = 0; i < Table.FieldCount(); ++i) FFields.push_back(&Table.Fields()[i]);
}

void THelpTable::Close() {
  FFields.clear();
  Table.Close();
}

void THelpTable::First() {
  Table.First();
  FFirst = true;
}

bool THelpTable::Next() {
  if (FFirst)
    FFirst = false;
  else
    Table.Next();
  return !Table.Eof();
}

void THelpTable::FilterInt(const char* Field, int32_t Value) {
  const std::string text = std::string(Field) + "=" + std::to_string(Value);
  // Either call puts the dataset on the first matching row itself (a new
  // text is installed at once while filtered): a further First would scan
  // to it again.
  const bool filtered = Table.Filtered();
  Table.SetFilterText(text);
  if (!filtered) Table.SetFiltered(true);
  FFirst = true;
}

void THelpTable::FilterTextPrefix(int32_t FieldNo, const QString& Prefix) {
  // The handler runs for each record the scan reads, with that record as
  // the fields' data; only the accepted ones reach the dataset.
  Table.SetOnFilterRecord(
      [this, FieldNo, Prefix](TDataSet&, bool& Accept) { Accept = TextStartsWith(FieldNo, Prefix); });
  if (!Table.Filtered()) Table.SetFiltered(true);
  FFirst = true;
}

bool THelpTable::LocateInt(const char* Field, int32_t Value) { return Table.Locate(Field, Variant(Value), 0); }

bool THelpTable::LocateText(const char* Field, const QString& Value) {
  return Table.Locate(Field, Variant(Value.toStdU16String()), 0);
}

int32_t THelpTable::Int(int32_t FieldNo) const {
  const TField& field = *FFields.at(static_cast<size_t>(FieldNo));
  return field.IsNull() ? 0 : field.AsInteger();
}

QString THelpTable::Text(int32_t FieldNo) const {
  return QString::fromStdU16String(FFields.at(static_cast<size_t>(FieldNo))->AsWideString());
}

bool THelpTable::TextStartsWith(int32_t FieldNo, const QString& Prefix) {
  TField& field = *FFields.at(static_cast<size_t>(FieldNo));
  // The field's data is its text, zero-terminated, in DataSize bytes; the
  // buffer keeps one zero unit more.
  FTextBuffer.assign(static_cast<size_t>(field.DataSize()) / sizeof(char16_t) + 1, u'\0');
  if (!Table.GetFieldData(field, FTextBuffer.data())) return Prefix.isEmpty();
  const size_t length = static_cast<size_t>(Prefix.size());
  if (length >= FTextBuffer.size()) return false;
  const auto* prefix = reinterpret_cast<const char16_t*>(Prefix.utf16());
  // A zero unit ends the stored text: a prefix holding one never matches.
  return std::char_traits<char16_t>::compare(FTextBuffer.data(), prefix, length) == 0 &&
         std::char_traits<char16_t>::find(prefix, length, u'\0') == nullptr;
}

void THelpTable::SetInt(int32_t FieldNo, int32_t Value) { FFields.at(static_cast<size_t>(FieldNo))->SetAsInteger(Value); }

void THelpTable::SetText(int32_t FieldNo, const QString& Value) {
  FFields.at(static_cast<size_t>(FieldNo))->SetAsWideString(Value.toStdU16String());
}

void THelpTable::Empty() {
  Close();
  Table.EmptyTable();
  Open();
}

// ---- database ----

void THelpDatabase::Create(const QString& FileName) {
  TKDXDatabase database;
  Bind(database, FileName);
  database.SetPageSize(kHelpDatabasePageSize);
  if (!QFileInfo::exists(FileName)) database.CreateDatabase();
  for (const char* name : {kContentTable, kVocabularyTable, kVocxContentTable}) {
    THelpTable table(name);
    if (table.Table.Exists()) continue;
    Define(table.Table);
    table.Table.CreateTable();
  }
}

THelpDatabase::THelpDatabase(const QString& FileName)
    : FContent(kContentTable), FVocabulary(kVocabularyTable), FVocxContent(kVocxContentTable) {
  Bind(FDatabase, FileName);
  FDatabase.Open();
  FContent.Open();
  FVocabulary.Open();
  FVocxContent.Open();
}

THelpDatabase::~THelpDatabase() {
  FVocxContent.Close();
  FVocabulary.Close();
  FContent.Close();
  FDatabase.Close();
}

}  // namespace orrivane::programs
