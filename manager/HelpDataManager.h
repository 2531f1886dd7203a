// What the manager does to the help database ("helpdatafile": the tables
// "ContentTable", "Vocabulary" and "VocxContent") through the dataset
// components. The forms reach the database only through this class, so
// that they run in tests over plain data; items are always named by their
// "helpID", never by a list row.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "manager/HelpItem.h"

namespace orrivane::manager {

// The reindex dialog's progress bar as the rebuild drives it.
class IReindexProgress {
 public:
  virtual ~IReindexProgress() = default;
  // The number of items the rebuild will walk.
  virtual void SetMax(int Count) = 0;
  // One item done: advances the bar and lets pending events run.
  virtual void Step() = 0;
};

class THelpDataManager {
 public:
  virtual ~THelpDataManager() = default;

  // Defines the database and its three tables and creates what does not
  // exist yet (a new file with the page size 15535); an existing file and
  // existing tables are kept with their data. Does not open them.
  virtual void CreateHelpDatabase(const QString& FileName) = 0;
  // Opens FileName and its three tables, each in its default order.
  virtual void OpenHelpDatabase(const QString& FileName) = 0;
  // Whether the open database could only be opened read-only (another
  // program holds it).
  virtual bool IsReadOnly() const = 0;

  // Every item in the table's default order (content may be left empty).
  virtual std::vector<THelpItem> FillItemList() = 0;
  // The item of HelpID; none when no row has it.
  virtual std::optional<THelpItem> LoadHelpItem(int32_t HelpID) = 0;
  // Stores Item's index, title, path and content into the row of
  // Item.HelpID; false, with nothing written, when no row has it.
  virtual bool ChangeHelpItem(const THelpItem& Item) = 0;
  // Inserts a row with Item's index, title, path and content; returns the
  // posted row with its new "helpID".
  virtual THelpItem AddHelpItem(const THelpItem& Item) = 0;
  // Deletes the row of HelpID (its vocabulary rows stay until the next
  // rebuild); false, with nothing deleted, when no row has it.
  virtual bool DeleteHelpItem(int32_t HelpID) = 0;
  // Rebuilds "Vocabulary" and "VocxContent" from every item's content,
  // reporting each item to Progress.
  virtual void RebuildVocabulary(IReindexProgress& Progress) = 0;
};

// Raises a clear error, before anything is written, when the database is
// open read-only.
void RequireWritable(const THelpDataManager& Data);

}  // namespace orrivane::manager
