// The help database in SQLite.
#include "bench/help/SQLiteHelpSide.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "manager/VocabularyWords.h"

namespace orrivane::bench {

namespace {

constexpr const char* kSchema[] = {
    "CREATE TABLE ContentTable (helpID INTEGER PRIMARY KEY AUTOINCREMENT, \"int\" INTEGER NOT NULL,"
    " path VARCHAR(256), title VARCHAR(512), content VARCHAR(4000))",
    "CREATE INDEX ContentTable_idxint ON ContentTable (\"int\")",
    "CREATE INDEX ContentTable_idxtitle ON ContentTable (title)",
    "CREATE INDEX ContentTable_idxcontent ON ContentTable (content)",
    "CREATE TABLE Vocabulary (wordID INTEGER PRIMARY KEY AUTOINCREMENT, word VARCHAR(128) NOT NULL)",
    "CREATE UNIQUE INDEX Vocabulary_idxPrimary ON Vocabulary (word)",
    "CREATE TABLE VocxContent (helpID INTEGER NOT NULL, wordID INTEGER NOT NULL, Count INTEGER NOT NULL,"
    " PRIMARY KEY (helpID, wordID))",
};

// Builds the exception's message from What and the connection's own error text. A null Db means
// sqlite3_open_v2 could not even allocate a connection, so there is no text to read and the
// message says "out of memory".
[[noreturn]] void Fail(sqlite3* Db, const char* What) {
  throw std::runtime_error(std::string(What) + ": " + (Db ? sqlite3_errmsg(Db) : "out of memory"));
}

// The LIKE pattern of the words that begin with Word: the word's own "%",
// "_" and "\" escaped, then "%".
QString PrefixPattern(const QString& Word) {
  // Each "%", "_" and "\" gets a "\" in front, matching the ESCAPE '\' of the word query. For
  // example "a_b" becomes "a\_b%", so the "_" matches only itself and not any character.
  QString pattern;
  for (QChar c : Word) {
    if (c == u'%' || c == u'_' || c == u'\\') pattern += u'\\';
    pattern += c;
  }
  return pattern + u'%';
}

}  // namespace

// A prepared statement, reset for each use.
class TSQLiteHelpSide::TStatement {
 public:
  // A length of -1 makes SQLite read Sql up to its terminating nul. On failure SQLite leaves FStmt
  // null and the constructor throws, so there is nothing to finalize.
  TStatement(sqlite3* Db, const char* Sql) : FDb(Db) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &FStmt, nullptr) != SQLITE_OK) Fail(Db, Sql);
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  // The reset rewinds the statement so it can run again. Clearing the bindings sets every
  // parameter back to NULL, so no value carries over from the previous use. Returning *this lets
  // Bind and Step be chained.
  TStatement& Reset() {
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
    return *this;
  }
  TStatement& Bind(int At, int64_t Value) {
    Check(sqlite3_bind_int64(FStmt, At, Value));
    return *this;
  }
  TStatement& Bind(int At, std::u16string_view Text) {
    // The length is given in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy the
    // text, so the view need only live through this call, as the temporary from PrefixPattern
    // does.
    Check(sqlite3_bind_text16(FStmt, At, Text.data(), static_cast<int>(Text.size() * 2), SQLITE_TRANSIENT));
    return *this;
  }
  TStatement& Bind(int At, const QString& Text) {
    return Bind(At, std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()), Text.size()));
  }
  // The next row; false at the end.
  bool Step() {
    // SQLITE_DONE ends the rows. Any other result, such as a constraint failure, throws with the
    // statement's SQL as the message.
    const int result = sqlite3_step(FStmt);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) Fail(FDb, sqlite3_sql(FStmt));
    return false;
  }
  int64_t Integer(int Column) const { return sqlite3_column_int64(FStmt, Column); }
  // The text pointer is fetched before its byte count, and both stay valid only until the next
  // step, reset or finalize, so callers copy the view at once. The byte count is halved to get
  // code units, and a NULL column gives an empty view.
  std::u16string_view Text(int Column) const {
    const void* text = sqlite3_column_text16(FStmt, Column);
    const int bytes = sqlite3_column_bytes16(FStmt, Column);
    return text ? std::u16string_view(static_cast<const char16_t*>(text), bytes / 2) : std::u16string_view();
  }

 private:
  void Check(int Result) {
    if (Result != SQLITE_OK) Fail(FDb, sqlite3_sql(FStmt));
  }

  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

// sqlite3_close refuses to close a connection that still has unfinalized statements, so every
// owner of statements releases them before FDb.
void TSQLiteHelpSide::TCloser::operator()(sqlite3* Db) const { sqlite3_close(Db); }

TSQLiteHelpSide::TSQLiteHelpSide(bool Mapped) : FMapped(Mapped) {}

TSQLiteHelpSide::~TSQLiteHelpSide() {
  // The statements go before the connection they belong to.
  FFindWords.reset();
  FFindItems.reset();
  FTitle.reset();
  FPath.reset();
  FPathByIndex.reset();
}

// The version and the " mapped" suffix make the two SQLite sides' names differ, so each gets its
// own database file name in the search benchmark.
std::string TSQLiteHelpSide::Name() const {
  return std::string("SQLite ") + sqlite3_libversion() + (FMapped ? " mapped" : "");
}

void TSQLiteHelpSide::Execute(const char* Sql) {
  if (sqlite3_exec(FDb.get(), Sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(FDb.get(), Sql);
}

// The statement is prepared on first use against the current connection, and on every later use it
// is only reset and cleared. OpenHelpDatabase empties the slots, so the statements are prepared
// again for each new connection.
TSQLiteHelpSide::TStatement& TSQLiteHelpSide::Prepared(std::unique_ptr<TStatement>& Slot, const char* Sql) {
  if (!Slot) Slot = std::make_unique<TStatement>(FDb.get(), Sql);
  return Slot->Reset();
}

void TSQLiteHelpSide::OpenHelpDatabase(const QString& FileName) {
  FFindWords.reset();
  FFindItems.reset();
  FTitle.reset();
  FPath.reset();
  FPathByIndex.reset();
  FDb.reset();
  FFileName = FileName.toStdString();
  sqlite3* db = nullptr;
  const int result = sqlite3_open_v2(FFileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The handle is taken even on failure, because the open can return a connection that must still
  // be closed. Fail reads its error message before the throw releases it.
  FDb.reset(db);
  if (result != SQLITE_OK) Fail(db, FFileName.c_str());
  // 1073741824 bytes is 1 GiB of mapping. A negative cache_size counts KiB, so -65536 asks for 64
  // MiB.
  if (FMapped) {
    Execute("PRAGMA mmap_size=1073741824");
    Execute("PRAGMA cache_size=-65536");
  }
  // LIKE matches case-sensitively, as a prefix condition the word index serves.
  Execute("PRAGMA case_sensitive_like = ON");
}

// The schema and every insert run in one transaction, so the file is written once at COMMIT rather
// than once per row. If the tables already exist, the first CREATE TABLE throws while the
// transaction is still open.
void TSQLiteHelpSide::CreateHelpDatabase(const std::string& FileName, const std::vector<TGeneratedItem>& Items) {
  OpenHelpDatabase(QString::fromStdString(FileName));
  Execute("BEGIN");
  for (const char* sql : kSchema) Execute(sql);
  TStatement insert(FDb.get(), "INSERT INTO ContentTable (\"int\", path, title, content) VALUES (?1, ?2, ?3, ?4)");
  for (const TGeneratedItem& item : Items) {
    // helpID is left out, so AUTOINCREMENT numbers the items 1, 2, 3 and so on in the order of
    // Items.
    insert.Reset().Bind(1, item.Index).Bind(2, item.Path).Bind(3, item.Title).Bind(4, item.Content).Step();
  }
  Execute("COMMIT");
}

void TSQLiteHelpSide::RebuildVocabulary() {
  Execute("BEGIN");
  // Emptied, with the auto-increment counter starting again.
  Execute("DELETE FROM Vocabulary");
  Execute("DELETE FROM VocxContent");
  // Without this row gone, new wordIDs would go on from the old maximum. For example, after 500
  // words the next rebuild would start at 501 instead of 1.
  Execute("DELETE FROM sqlite_sequence WHERE name = 'Vocabulary'");
  TStatement items(FDb.get(), "SELECT helpID, content FROM ContentTable ORDER BY helpID");
  TStatement locate(FDb.get(), "SELECT wordID FROM Vocabulary WHERE word = ?1");
  TStatement addWord(FDb.get(), "INSERT INTO Vocabulary (word) VALUES (?1)");
  TStatement addOccurrence(FDb.get(), "INSERT INTO VocxContent (helpID, wordID, Count) VALUES (?1, ?2, ?3)");
  // As the manager does: the ids of the words met so far by spelling, a
  // word not among them located and, when missing, inserted and located
  // again.
  std::unordered_map<std::u16string, int64_t> known;
  while (items.Step()) {
    const int64_t helpID = items.Integer(0);
    // The content is copied because the column's view is invalid after the next Step.
    const std::u16string content(items.Text(1));
    const std::u16string text = manager::OccurrenceText(content);
    for (const std::u16string& word : manager::SplitContentWords(content)) {
      auto id = known.find(word);
      if (id == known.end()) {
        // A word the map has not seen is looked up first and inserted only when the lookup finds
        // no row. The second lookup then reads the id that AUTOINCREMENT gave it.
        if (!locate.Reset().Bind(1, word).Step()) {
          addWord.Reset().Bind(1, word).Step();
          if (!locate.Reset().Bind(1, word).Step()) throw std::runtime_error("an inserted word is missing");
        }
        // The id is read while locate still stands on its row.
        id = known.emplace(word, locate.Integer(0)).first;
      }
      addOccurrence.Reset()
          .Bind(1, helpID)
          .Bind(2, id->second)
          .Bind(3, static_cast<int64_t>(manager::CountOccurrences(text, word)))
          .Step();
    }
  }
  Execute("COMMIT");
}

// Only these three fixed names ever reach the concatenated SQL. Any other name throws before a
// statement is made, and count(*) always yields one row.
int64_t TSQLiteHelpSide::RowCount(const std::string& TableName) {
  for (const char* table : {"ContentTable", "Vocabulary", "VocxContent"}) {
    if (TableName != table) continue;
    TStatement count(FDb.get(), ("SELECT count(*) FROM " + TableName).c_str());
    count.Step();
    return count.Integer(0);
  }
  throw std::invalid_argument("not a table of the help database: " + TableName);
}

// The size is taken from the path of the last open and does not include any journal file.
uint64_t TSQLiteHelpSide::FileSize() { return std::filesystem::file_size(FFileName); }

// Text that is not an integer, such as "" or "12a", returns nullopt without running a query. Since
// "int" is not unique, the row with the lowest helpID among the matches is the one that answers.
std::optional<QString> TSQLiteHelpSide::LookupPathByIndex(const QString& IndexText) {
  bool number = false;
  const int index = IndexText.toInt(&number);
  if (!number) return std::nullopt;
  return LookupText(FPathByIndex, "SELECT path FROM ContentTable WHERE \"int\" = ?1 ORDER BY helpID LIMIT 1", index);
}

std::vector<int32_t> TSQLiteHelpSide::FindVocabularyWords(const QString& Word, int Limit) {
  // The first Limit matches in physical (rowid) order.
  TStatement& words =
      Prepared(FFindWords, "SELECT wordID FROM Vocabulary WHERE word LIKE ?1 ESCAPE '\\' ORDER BY wordID LIMIT ?2")
          .Bind(1, PrefixPattern(Word))
          .Bind(2, Limit);
  std::vector<int32_t> ids;
  while (words.Step()) ids.push_back(static_cast<int32_t>(words.Integer(0)));
  return ids;
}

// A rebuild inserts occurrences item by item in helpID order, so rowid order lists each word's
// items by ascending helpID.
std::vector<int32_t> TSQLiteHelpSide::FindWordItems(int32_t WordID) {
  TStatement& items =
      Prepared(FFindItems, "SELECT helpID FROM VocxContent WHERE wordID = ?1 ORDER BY rowid").Bind(1, WordID);
  std::vector<int32_t> ids;
  while (items.Step()) ids.push_back(static_cast<int32_t>(items.Integer(0)));
  return ids;
}

// An item row whose column is NULL gives an empty QString, while no matching row gives nullopt.
// The text is copied into the QString before the statement can be reset.
std::optional<QString> TSQLiteHelpSide::LookupText(std::unique_ptr<TStatement>& Slot, const char* Sql, int32_t Key) {
  TStatement& row = Prepared(Slot, Sql).Bind(1, Key);
  if (!row.Step()) return std::nullopt;
  const std::u16string_view text = row.Text(0);
  return QString::fromUtf16(text.data(), text.size());
}

std::optional<QString> TSQLiteHelpSide::LookupTitle(int32_t HelpID) {
  return LookupText(FTitle, "SELECT title FROM ContentTable WHERE helpID = ?1", HelpID);
}

std::optional<QString> TSQLiteHelpSide::LookupPath(int32_t HelpID) {
  return LookupText(FPath, "SELECT path FROM ContentTable WHERE helpID = ?1", HelpID);
}

}  // namespace orrivane::bench
