// The help database "helpdatafile" that both programs share: one database
// file of the engine with the tables "ContentTable" (the help items),
// "Vocabulary" (one row per distinct word) and "VocxContent" (one row per
// word and item), reached through a database component and one table
// component per table, in the session "Default".
//
// The file is opened single-user and non-exclusively: the first program to
// open it owns it, a program that comes second gets it read-only (and
// sees the owner's commits). Errors are the components' own.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"

namespace orrivane::programs {

// Field numbers of the three tables, in their defined order.
namespace content_fields {
constexpr int32_t HelpID = 0, Int = 1, Path = 2, Title = 3, Content = 4;
}
namespace vocabulary_fields {
constexpr int32_t WordID = 0, Word = 1;
}
namespace vocx_fields {
constexpr int32_t HelpID = 0, WordID = 1, Count = 2;
}

// The page size of a help database file made by the programs.
constexpr int32_t kHelpDatabasePageSize = 15535;

// One table of the open help database.
class THelpTable {
 public:
  explicit THelpTable(const char* Name);

  void Open();
  void Close();
  // Rows in physical order: First, then Next until it answers false.
  void First();
  bool Next();
  int64_t RecordCount() { return Table.RecordCount(); }
  // Restricts the rows to those whose integer field equals Value, as the
  // engine's filter "Field=Value" (the text is made from the number, never
  // from typed input): the rows are tested inside the engine's scan, only
  // the matching ones reach the table. The filter stays until replaced.
  // Leaves the table as First does: Next gives the first matching row.
  void FilterInt(const char* Field, int32_t Value);
  // Restricts the rows to those whose text field begins with Prefix (as
  // TextStartsWith), tested inside the engine's scan by the dataset's
  // OnFilterRecord: the prefix is a value, never filter text, so quotes,
  // "%" and "_" in it are characters like any other. The filter stays until
  // replaced. Leaves the table as First does.
  void FilterTextPrefix(int32_t FieldNo, const QString& Prefix);
  // Puts the table on the first row whose field equals Value (compared as
  // a value, never read as expression text); false when no row has it.
  bool LocateInt(const char* Field, int32_t Value);
  bool LocateText(const char* Field, const QString& Value);

  // The current row's fields; a NULL reads as 0 / empty.
  int32_t Int(int32_t FieldNo) const;
  QString Text(int32_t FieldNo) const;
  // Whether the current row's text field begins with Prefix (exact UTF-16
  // comparison; a NULL reads as empty). Reads the field into a buffer the
  // table keeps, so a walk over many rows makes no text per row.
  bool TextStartsWith(int32_t FieldNo, const QString& Prefix);

  // Insert: StartInsert, Set..., Post (the autoinc fields are given
  // values; the table is left on the posted row). Change: StartEdit on the
  // located row, Set..., Post.
  void StartInsert() { Table.Insert(); }
  void StartEdit() { Table.Edit(); }
  void SetInt(int32_t FieldNo, int32_t Value);
  void SetText(int32_t FieldNo, const QString& Value);
  void Post() { Table.Post(); }
  void Delete() { Table.Delete(); }
  // Removes every row (the autoinc counters restart) and opens the table
  // again.
  void Empty();

  TKDXTable Table;

 private:
  std::vector<TField*> FFields;  // by field number while open
  bool FFirst = false;           // Next gives the first row
  std::vector<char16_t> FTextBuffer;  // a text field's stored form, for TextStartsWith
};

// The open help database with its three tables open, read in their
// physical order.
class THelpDatabase {
 public:
  // Creates the file (page size 15535) when it does not exist and each of
  // the three tables that does not exist; an existing file and existing
  // tables are kept with their data and structure.
  static void Create(const QString& FileName);

  explicit THelpDatabase(const QString& FileName);
  ~THelpDatabase();
  THelpDatabase(const THelpDatabase&) = delete;
  THelpDatabase& operator=(const THelpDatabase&) = delete;

  // Whether another program held the file, so that this one may only read.
  bool ReadOnly() const { return FDatabase.ReadOnly(); }

  // Runs Work as one transaction of the database, committed (and on the
  // disk) once Work returns, rolled back when it raises: other programs see
  // all of its changes or none of them.
  template <typename TWork>
  void InOneTransaction(TWork Work) {
    FDatabase.StartTransaction();
    try {
      Work();
    } catch (...) {
      FDatabase.Rollback();
      throw;
    }
    FDatabase.Commit(true);
  }

  THelpTable& Content() { return FContent; }
  THelpTable& Vocabulary() { return FVocabulary; }
  THelpTable& VocxContent() { return FVocxContent; }

 private:
  TKDXDatabase FDatabase;
  THelpTable FContent, FVocabulary, FVocxContent;
};

}  // namespace orrivane::programs
