// Damaged copies of a small database with the shapes the programs use, and
// what a repair makes of them: the damage test and the longer hand-run
// damage program (bench/repair_damage.cpp) share these steps.
//
// The sample: tables ITEMS (autoinc key, unique title, compressed memo),
// WORDS (wide-string key, counts) and LINKS (a two-column index and a
// compressed BLOB), plain or enciphered. A damage is one of the kinds a
// file meets: flipped bytes, a zeroed page range, a truncation, two pages
// swapped, one page written over another.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/foundation/base/KDXExcept.h"
#include "platform/os/OSError.h"

namespace orrivane::testing {

enum class TDamage { FlipBytes, ZeroPages, Truncate, SwapPages, DuplicatePage };
inline constexpr TDamage AllDamages[] = {TDamage::FlipBytes, TDamage::ZeroPages, TDamage::Truncate,
                                         TDamage::SwapPages, TDamage::DuplicatePage};
inline const char* DamageName(TDamage Kind) {
  static const char* const Names[] = {"flip", "zero", "truncate", "swap", "duplicate"};
  return Names[static_cast<int>(Kind)];
}

inline constexpr int32_t SamplePageSize = 4096;
inline constexpr const char* SamplePassword = "damage";

// Records per table.
using TTableCounts = std::map<std::string, int64_t>;

inline int64_t Total(const TTableCounts& Counts) {
  int64_t total = 0;
  for (const auto& [name, count] : Counts) total += count;
  return total;
}

// The sample database File (enciphered with SamplePassword when Encrypted);
// Rows items, as many words, and a link per item.
inline void MakeSampleDatabase(const std::string& File, bool Encrypted, int Rows) {
  TKDXDatabase database;
  database.SetDatabaseName("DamageSample");
  database.SetDatabaseFileName(File);
  database.SetPageSize(SamplePageSize);
  database.SetSilentMode(true);
  if (Encrypted) {
    database.SetCipherId(1);
    database.SetPassword(SamplePassword);
  }
  database.CreateDatabase();
  if (Encrypted) database.SetPassword(SamplePassword);
  database.Open();
  auto field = [](TKDXTable& Table, const char* Name, TKDXAdvancedFieldType Type, int32_t Size, bool Required) {
    TKDXAdvFieldDef& def = Table.AdvFieldDefs().Add();
    def.SetName(Name);
    def.SetAdvancedType(Type);
    def.SetSize(Size);
    def.SetRequired(Required);
    return &def;
  };
  auto compress = [](TKDXAdvFieldDef* Def) {
    Def->SetBlobCompressionAlgorithm(1);
    Def->SetBlobCompressionMode(6);
  };
  auto index = [](TKDXTable& Table, const char* Name, const char* Fields, uint8_t Options) {
    TKDXAdvIndexDef& def = Table.AdvIndexDefs().Add();
    def.Name = Name;
    def.Fields = Fields;
    def.Options = Options;
  };
  TKDXTable items, words, links;
  for (TKDXTable* table : {&items, &words, &links}) table->SetDatabaseName("DamageSample");
  items.SetTableName("ITEMS");
  field(items, "ID", aftAutoInc, 0, false);
  field(items, "TITLE", aftString, 60, true);
  compress(field(items, "BODY", aftMemo, 0, false));
  index(items, "PK", "ID", ixPrimary | ixUnique);
  index(items, "BY_TITLE", "TITLE", ixUnique | ixCaseInsensitive);
  items.CreateTable();
  words.SetTableName("WORDS");
  field(words, "WORD", aftWideString, 40, true);
  field(words, "COUNT", aftInteger, 0, false);
  index(words, "BY_WORD", "WORD", ixPrimary | ixUnique | ixCaseInsensitive);
  words.CreateTable();
  links.SetTableName("LINKS");
  field(links, "ITEM", aftInteger, 0, true);
  field(links, "WORD", aftWideString, 40, false);
  compress(field(links, "DATA", aftBlob, 0, false));
  index(links, "BY_ITEM", "ITEM;WORD", 0);
  links.CreateTable();
  items.Open();
  words.Open();
  links.Open();
  std::mt19937 random(7);
  for (int i = 1; i <= Rows; ++i) {
    std::string body;
    for (int n = static_cast<int>(random() % 400); n >= 0; --n) body += "text " + std::to_string(random() % 1000) + " ";
    items.AppendRecord({Variant(), Variant("Item " + std::to_string(i)), Variant(body)});
    words.AppendRecord({Variant("word" + std::to_string(i)), Variant(i)});
    links.AppendRecord({Variant(i), Variant("word" + std::to_string(i)), Variant(body.substr(0, body.size() / 2))});
  }
}

// Damages the file File in the way Kind, chosen by Random; the header
// pages (the first page) are left alone for the kinds that move pages.
inline void Damage(const std::string& File, TDamage Kind, std::mt19937& Random) {
  const auto size = static_cast<int64_t>(std::filesystem::file_size(File));
  const int64_t pages = size / SamplePageSize;
  auto somePage = [&] { return 1 + static_cast<int64_t>(Random() % static_cast<uint32_t>(std::max<int64_t>(pages - 1, 1))); };
  std::fstream file(File, std::ios::in | std::ios::out | std::ios::binary);
  auto readPage = [&](int64_t Page) {
    std::string bytes(SamplePageSize, '\0');
    file.seekg(Page * SamplePageSize);
    file.read(bytes.data(), SamplePageSize);
    return bytes;
  };
  auto writePage = [&](int64_t Page, const std::string& Bytes) {
    file.seekp(Page * SamplePageSize);
    file.write(Bytes.data(), SamplePageSize);
  };
  switch (Kind) {
    case TDamage::FlipBytes:
      for (int n = 1 + static_cast<int>(Random() % 8); n > 0; --n) {
        const int64_t at = 512 + static_cast<int64_t>(Random() % static_cast<uint32_t>(size - 512));
        char byte = 0;
        file.seekg(at);
        file.get(byte);
        file.seekp(at);
        file.put(static_cast<char>(byte ^ static_cast<char>(1 + Random() % 255)));
      }
      break;
    case TDamage::ZeroPages: {
      const int64_t first = somePage();
      const int64_t count = std::min<int64_t>(1 + Random() % 3, pages - first);
      for (int64_t page = first; page < first + count; ++page) writePage(page, std::string(SamplePageSize, '\0'));
      break;
    }
    case TDamage::Truncate:
      file.close();
      std::filesystem::resize_file(File, size / 2 + static_cast<int64_t>(Random() % static_cast<uint32_t>(size / 2)));
      break;
    case TDamage::SwapPages: {
      const int64_t a = somePage(), b = somePage();
      const std::string pageA = readPage(a), pageB = readPage(b);
      writePage(a, pageB);
      writePage(b, pageA);
      break;
    }
    case TDamage::DuplicatePage:
      writePage(somePage(), readPage(somePage()));
      break;
  }
}

// A disconnected silent component "Damaged" for File.
inline std::unique_ptr<TKDXDatabase> DamagedComponent(const std::string& File, bool Encrypted) {
  auto database = std::make_unique<TKDXDatabase>();
  database->SetDatabaseName("Damaged");
  database->SetDatabaseFileName(File);
  database->SetSilentMode(true);
  if (Encrypted) database->SetPassword(SamplePassword);
  return database;
}

// The records a plain read of File returns: each table read from its first
// record until the end or the first failure; a table that cannot be opened
// or a file that cannot be opened counts nothing. Records are told apart by
// their values (a page written over another shows some twice), and one
// without a value its table requires is not a record the table can hold
// (another table's page read as this one's).
inline TTableCounts ReadableRecords(const std::string& File, bool Encrypted) {
  TTableCounts counts;
  std::unique_ptr<TKDXDatabase> database = DamagedComponent(File, Encrypted);
  database->SetReadOnly(true);
  try {
    database->Open();
    TKDXStringList names;
    database->GetTablesList(names);
    for (const std::string& name : names) {
      std::set<std::string> records;
      try {
        TKDXTable table;
        table.SetDatabaseName("Damaged");
        table.SetTableName(name);
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
          std::string values;
          bool whole = true;
          for (int32_t i = 0; i < table.FieldCount(); ++i) {
            TField& field = table.Fields()[i];
            whole = whole && !(field.Required() && field.IsNull());
            values += field.AsString() + '\x1f';
          }
          if (whole) records.insert(values);
        }
      } catch (const std::exception&) {
        // What was read before the failure counts.
      }
      counts[name] = static_cast<int64_t>(records.size());
    }
  } catch (const std::exception&) {
    // The file cannot be opened at all.
  }
  return counts;
}

// What a repair of one damaged copy came to.
struct TRepairOutcome {
  enum { EmptyLog, Logged, Refused } Kind = Refused;
  std::string Text;     // the log, or the refusal's message
  bool Coded = false;   // a refusal raised with an engine or OS error code
  TTableCounts Kept;    // records of the file after the repair
};

// Repairs File by copy (silently) and counts what the file then holds.
inline TRepairOutcome RepairCopy(const std::string& File, bool Encrypted) {
  TRepairOutcome outcome;
  {
    std::unique_ptr<TKDXDatabase> database = DamagedComponent(File, Encrypted);
    try {
      std::string log;
      database->RepairByCopy(log);
      outcome.Kind = log.empty() ? TRepairOutcome::EmptyLog : TRepairOutcome::Logged;
      outcome.Text = log;
    } catch (const EKDXException& e) {
      outcome.Text = e.Message();
      outcome.Coded = e.NativeError() != 0;
    } catch (const EOSError& e) {
      outcome.Text = e.Message();
      outcome.Coded = true;
    } catch (const std::exception& e) {
      outcome.Text = e.what();
    }
  }
  outcome.Kept = ReadableRecords(File, Encrypted);
  return outcome;
}

// One damaged copy: Sample copied to Work, damaged in the way Kind, read
// plainly (on a copy of its own, so that the read cannot change what the
// repair meets) and then repaired.
struct TDamageRun {
  TTableCounts Readable;
  TRepairOutcome Repair;
};
inline TDamageRun RunDamagedCopy(const std::string& Sample, const std::string& Work, TDamage Kind, bool Encrypted,
                                 std::mt19937& Random) {
  namespace fs = std::filesystem;
  fs::copy_file(Sample, Work, fs::copy_options::overwrite_existing);
  Damage(Work, Kind, Random);
  const std::string readCopy = Work + ".read";
  fs::copy_file(Work, readCopy, fs::copy_options::overwrite_existing);
  TDamageRun run;
  run.Readable = ReadableRecords(readCopy, Encrypted);
  fs::remove(readCopy);
  run.Repair = RepairCopy(Work, Encrypted);
  return run;
}

}  // namespace orrivane::testing
