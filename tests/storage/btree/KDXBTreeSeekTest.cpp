// Seeks of every mode and direction into trees keyed on each column type,
// ascending and descending, with and without case, whole and cut texts,
// NULLs and long runs of duplicates that cross pages, on one key part and on
// two: each must land on the entry a scan of the tree's own ordered walk
// picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/btree/KDXBTree.h"
#include "engine/storage/table/index/KDXRecordKeyRef.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "platform/rtl/TextServices.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::MapRecordManager;
using testing::MemoryPageStore;
using testing::Session;

using TBytes = std::vector<uint8_t>;

struct TCase {
  const char* Name;
  TKDXAdvancedFieldType Type;
  int32_t Size = 0;            // texts: characters
  int32_t MaxIndexedSize = -1; // -1: whole values
  bool CaseInsensitive = false;
};

template <typename T>
TBytes Raw(T Value) {
  TBytes bytes(sizeof Value);
  std::memcpy(bytes.data(), &Value, sizeof Value);
  return bytes;
}

// The field-buffer bytes of V (a number) or of S (a text) for Type.
TBytes Encode(TKDXAdvancedFieldType Type, int32_t BufferSize, int64_t V, const std::string& S) {
  switch (Type) {
    case aftInteger:
    case aftDate:
      return Raw(static_cast<int32_t>(V));
    case aftLargeInt: return Raw(V);
    case aftFloat: return Raw(static_cast<double>(V) / 4);
    case aftWord: return Raw(static_cast<uint16_t>(V));
    case aftTimeStamp: {
      TBytes bytes = Raw(static_cast<int32_t>(V / 3));
      TBytes time = Raw(static_cast<int32_t>((V % 3 + 3) % 3 * 1000));
      bytes.insert(bytes.end(), time.begin(), time.end());
      return bytes;
    }
    case aftString: {
      TBytes bytes(S.begin(), S.end());
      bytes.resize(static_cast<size_t>(BufferSize), 0);
      return bytes;
    }
    default: {  // wide text
      const std::u16string units = Utf8ToUtf16(S);
      TBytes bytes(static_cast<size_t>(BufferSize), 0);
      std::memcpy(bytes.data(), units.data(), 2 * units.size());
      return bytes;
    }
  }
}

bool IsText(TKDXAdvancedFieldType Type) { return Type == aftString || Type == aftWideString; }

// A table of two columns, X of the case's type and a small integer N,
// indexed on (X, N): X as the case says, N ascending.
struct TTree {
  TKDXFieldDefs Fields;
  TKDXIndexDef Index;
  int32_t BufferSize = 0;
  std::unique_ptr<MemoryPageStore> Store;
  std::unique_ptr<MapRecordManager> Records;
  TKDXRecordKeyRef KeyRef;
  std::unique_ptr<TKDXBTree> Tree;

  TTree(const TCase& Case, bool Descending) {
    Fields.AddFieldDef()->SetName("X");
    Fields.GetFieldDef(0)->SetDataType(Case.Type, Case.Size);
    Fields.AddFieldDef()->SetName("N");
    Fields.GetFieldDef(1)->SetDataType(aftInteger, 0);
    Fields.CalculateOffsets();
    BufferSize = Fields.GetRecordBufferSize() + RecordBufferTrailerSize;
    Index.SetColumnCount(2);
    Index.GetColumn(0) = {"X", Descending, Case.CaseInsensitive, Case.MaxIndexedSize};
    Index.GetColumn(1) = {"N", false, false, -1};
    Records = std::make_unique<MapRecordManager>(BufferSize);
    KeyRef.Init(Index, Fields, Records.get());
    // Header 40 + B-tree header 18 + five leaf entries: duplicates of one
    // value fill several leaves, and the tree grows three levels or more.
    Store = std::make_unique<MemoryPageStore>(static_cast<uint16_t>(40 + 18 + 5 * (KeyRef.KeySize() + 6)));
    Tree = std::make_unique<TKDXBTree>(*Store, KeyRef);
    Tree->CreateRoot(Session);
  }

  // X NULL when Value is empty.
  TBytes Record(const std::optional<TBytes>& Value, int32_t N) const {
    TBytes record(static_cast<size_t>(BufferSize), 0);
    SetFieldData(0, Fields, Value ? Value->data() : nullptr, record.data());
    SetFieldData(1, Fields, &N, record.data());
    return record;
  }
  TBytes Key(const TBytes& Record) {
    TBytes key(static_cast<size_t>(KeyRef.KeySize()));
    KeyRef.BuildKey(Record.data(), key.data());
    return key;
  }
  TBytes FullKey(const TBytes& Record) const {
    TBytes key(static_cast<size_t>(KeyRef.FullKeySize()));
    KeyRef.BuildFullKey(Record.data(), key.data());
    return key;
  }
  void Insert(const TKDXRecordID& ID, const TBytes& Record) {
    Records->Put(ID, Record.data());
    TBytes ref(6);
    WriteRecordID(ref.data(), ID);
    Tree->Insert(Session, Key(Record).data(), ref.data());
  }
  const TBytes& RecordOf(const TKDXRecordID& ID) const { return Records->Records.at(MapRecordManager::Key(ID)); }
  TKDXRecordID IdAt(const TKDXKeyPath& Path) const {
    uint8_t ref[6];
    Tree->ReadEntry(Session, Path, nullptr, ref);
    return ReadRecordID(ref);
  }
  std::vector<TKDXRecordID> Walk() const {
    static constexpr TKDXBTreePathCodes codes{20069, 20070, 20069, 20071};
    std::vector<TKDXRecordID> out;
    TKDXKeyPath path;
    for (bool ok = Tree->First(Session, path); ok; ok = Tree->NextPath(Session, path, codes)) out.push_back(IdAt(path));
    return out;
  }
};

// The levels of a path, root first, as (page, entry, entry count).
std::vector<std::array<int32_t, 3>> LevelsOf(const TKDXKeyPath& Path) {
  std::vector<std::array<int32_t, 3>> levels;
  for (int32_t i = 0; i < Path.LevelCount(); ++i) {
    const TKDXKeyPathLevel& l = Path.Levels()[i];
    levels.push_back({l.PageNo, l.EntryNo, l.EntryCount});
  }
  return levels;
}

// Whether an entry whose full key compares C against the sought key
// qualifies for Mode.
bool Qualifies(uint8_t Mode, int32_t C) {
  switch (Mode) {
    case bsmEqual: return C == 0;
    case bsmBelow: return C < 0;
    case bsmAbove: return C > 0;
    case bsmAtOrBelow: return C <= 0;
    default: return C >= 0;
  }
}

TEST(KDXBTreeSeek, EveryModeLandsWhereTheOrderedWalkSaysForEachKeyType) {
  const std::vector<TCase> cases = {
      {"integer", aftInteger},
      {"largeint", aftLargeInt},
      {"double", aftFloat},
      {"word", aftWord},
      {"date", aftDate},
      {"timestamp", aftTimeStamp},
      {"varchar", aftString, 12},
      {"varchar without case", aftString, 12, -1, true},
      {"varchar cut", aftString, 12, 5},
      {"varchar cut without case", aftString, 12, 5, true},
      {"wide varchar", aftWideString, 12},
      {"wide varchar cut without case", aftWideString, 12, 10, true},
  };
  const std::vector<int64_t> storedNumbers = {0, 1, 2, 3, 5, 8, 13, 255, 256, 40000};
  const std::vector<int64_t> probeNumbers = {4, 100, 60000, 257};
  const std::vector<std::string> storedTexts = {"",          "a",         "A",  "ab", "aB", "abcdefgh1",
                                                "abcdefgh2", "ABCDEFGH3", "b",  "zz", "e",  "\xC3\xA9"};
  const std::vector<std::string> probeTexts = {"aa", "abcdefgh", "abcdefgh15", "c", "Z", "ABCDE"};
  for (const TCase& c : cases) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (descending ? " descending" : ""));
      TTree t(c, descending);
      const int32_t fieldSize = t.Fields.GetFieldDef(0)->BufferSize();
      // The values stored (NULL as nullopt), then the probes: every stored
      // value and NULL, and values between and beyond them.
      std::vector<std::optional<TBytes>> stored{std::nullopt}, probes{std::nullopt};
      auto text = [&](const std::string& S) { return Encode(c.Type, fieldSize, 0, S); };
      if (IsText(c.Type)) {
        for (const auto& s : storedTexts) stored.emplace_back(text(s));
        probes = stored;
        for (const auto& s : probeTexts) probes.emplace_back(text(s));
      } else {
        for (int64_t v : storedNumbers) stored.emplace_back(Encode(c.Type, fieldSize, v, ""));
        probes = stored;
        for (int64_t v : probeNumbers) probes.emplace_back(Encode(c.Type, fieldSize, v, ""));
      }
      std::mt19937 rng(20261215);
      std::vector<TKDXRecordID> ids;
      // Paths taken halfway, which the inserts after them leave stale (pages
      // split, entries move): a seek near one must still land right.
      std::vector<TKDXKeyPath> nears(3);
      for (int32_t i = 0; i < 240; ++i) {
        const TKDXRecordID id{i / 3 + 1, static_cast<uint16_t>(i % 3)};
        t.Insert(id, t.Record(stored[rng() % stored.size()], static_cast<int32_t>(rng() % 3)));
        ids.push_back(id);
        if (i == 120) {
          ASSERT_TRUE(t.Tree->First(Session, nears[0]));
          ASSERT_TRUE(t.Tree->Last(Session, nears[1]));
        }
      }
      ASSERT_NO_THROW(t.Tree->CheckIntegrity(Session));
      TKDXKeyPath deepest;
      ASSERT_TRUE(t.Tree->First(Session, deepest));
      EXPECT_GE(deepest.LevelCount(), 3);
      // The walk is the order of full keys, then record identifiers.
      const std::vector<TKDXRecordID> walk = t.Walk();
      std::sort(ids.begin(), ids.end(), [&](const TKDXRecordID& A, const TKDXRecordID& B) {
        const int32_t k = t.KeyRef.CompareKeysQuick(t.FullKey(t.RecordOf(A)).data(), t.FullKey(t.RecordOf(B)).data());
        return k != 0 ? k < 0 : CompareRecordIDs(A, B) < 0;
      });
      ASSERT_EQ(walk, ids);
      // Seeks on X alone and on (X, N); texts of a case-keeping index also
      // for a value equal without case.
      struct TSeek {
        int32_t Parts;
        bool IgnoreCase;
      };
      std::vector<TSeek> seeks = {{1, false}, {2, false}};
      if (IsText(c.Type) && !c.CaseInsensitive) seeks.push_back({1, true});
      for (const TSeek& seek : seeks) {
        for (const auto& probe : probes) {
          for (int32_t n : {0, 2}) {
            const TBytes record = t.Record(probe, n);
            const TBytes full = t.FullKey(record);
            t.KeyRef.ResetLimits();
            t.KeyRef.SetPartCount(seek.Parts);
            t.KeyRef.SetIgnoreCase(seek.IgnoreCase);
            const TBytes key = t.Key(record);
            for (uint8_t mode = bsmEqual; mode <= bsmAtOrAbove; ++mode) {
              for (bool forward : {true, false}) {
                std::optional<TKDXRecordID> expected;
                for (const TKDXRecordID& id : walk) {
                  if (!Qualifies(mode, t.KeyRef.CompareKeysQuick(t.FullKey(t.RecordOf(id)).data(), full.data())))
                    continue;
                  expected = id;
                  if (forward) break;
                }
                TKDXKeyPath path;
                const bool found = t.Tree->Seek(Session, forward, key.data(), mode, path);
                const std::string where = "parts " + std::to_string(seek.Parts) + " no case " +
                                          std::to_string(seek.IgnoreCase) + " mode " + std::to_string(mode) +
                                          " forward " + std::to_string(forward) + " n " + std::to_string(n);
                ASSERT_EQ(found, expected.has_value()) << where;
                if (found) {
                  EXPECT_EQ(t.IdAt(path), *expected) << where;
                }
                // A seek that starts its searches near another path (the
                // last probe's, one stale from halfway, none) finds the
                // very same path.
                for (size_t k = 0; k < nears.size(); ++k) {
                  TKDXKeyPath nearPath;
                  EXPECT_EQ(t.Tree->Seek(Session, forward, key.data(), mode, nearPath, &nears[k]), found)
                      << where << " near " << k;
                  if (found) {
                    EXPECT_EQ(LevelsOf(nearPath), LevelsOf(path)) << where << " near " << k;
                  }
                }
                if (found) nears[2] = path;
              }
            }
          }
        }
      }
      t.KeyRef.ResetLimits();
    }
  }
}

}  // namespace
}  // namespace orrivane
