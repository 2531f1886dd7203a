// One database side of the help benchmarks. Each side holds the help
// database's three tables ("ContentTable", "Vocabulary", "VocxContent",
// with the same columns and indexes) in its own engine, rebuilds the
// vocabulary by the manager's steps and answers the viewer's search steps;
// the benchmark program drives every side through this interface with the
// same generated items and the same keystrokes, so the figures compare the
// engines, not the algorithms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/help/HelpItemGenerator.h"

namespace orrivane::viewer {
class THelpDataViewer;
}

namespace orrivane::bench {

class IHelpBenchSide {
 public:
  virtual ~IHelpBenchSide() = default;

  // The side's name in the printed figures.
  virtual std::string Name() const = 0;

  // Creates the help database FileName (which does not exist) with its
  // three tables and Items as the "ContentTable" rows, "helpID" 1, 2, ...
  // in the order given; the vocabulary tables stay empty.
  virtual void CreateHelpDatabase(const std::string& FileName, const std::vector<TGeneratedItem>& Items) = 0;

  // Empties "Vocabulary" and "VocxContent" and fills them again from every
  // item's content, item by item in the table's default order: one
  // "Vocabulary" row per distinct word, one "VocxContent" row per item and
  // word with the word's occurrences in the item.
  virtual void RebuildVocabulary() = 0;

  // Takes FileName, made and rebuilt by an earlier run of this side, as the
  // side's help database.
  virtual void UseExistingDatabase(const std::string& FileName) = 0;

  // The search's steps over the open database, for the viewer's search.
  virtual viewer::THelpDataViewer& SearchData() = 0;

  // The number of rows of TableName.
  virtual int64_t RowCount(const std::string& TableName) = 0;

  // The size of the database file in bytes, everything written.
  virtual uint64_t FileSize() = 0;
};

}  // namespace orrivane::bench
