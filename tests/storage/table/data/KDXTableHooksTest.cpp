// What the table reaches through the hooks of the layers above: filter and
// Locate conditions, default expressions, and owned filters freed through
// the hooks.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/storage/table/scan/KDXCompiledFilter.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {


// Expressions are the query layer's; here each is a marker whose address
// names a condition over the cursor's record, compiled into one conjunct
// that no index answers.
class FakeHooks : public TKDXExpressionHooks {
 public:
  // Wraps one std::function so that the condition given to Make becomes the record predicate of a
  // compiled filter; Passes ignores the conjunct set and answers from the cursor's current record
  // alone.
  class Predicate : public TKDXRecordPredicate {
   public:
    explicit Predicate(std::function<bool(TKDXCursor&)> Condition) : FCondition(std::move(Condition)) {}
    bool Passes(TKDXCursor& Cursor, const TKDXConjunctSet&) override { return FCondition(Cursor); }

   private:
    std::function<bool(TKDXCursor&)> FCondition;
  };
  // Bound, Freed and Compiled only log which expressions each hook was called with; they are
  // mutable because the hook overrides are const.
  void BindToCursor(TKDXExpression& Expression, TKDXCursor&) const override { Bound.push_back(&Expression); }
  // Whatever the default expression or session, every evaluation yields DefaultValue as an
  // integer, so a test sets DefaultValue before applying defaults.
  void EvaluateDefault(const TKDXDefaultExpression&, TKDXBaseSession*, TKDXVariant& Result) const override {
    Result.SetAsInteger(DefaultValue);
  }
  void FreeExpression(TKDXExpression* Expression) const override { Freed.push_back(Expression); }
  // Conditions.at throws std::out_of_range for an expression Make did not hand out. Every index of
  // the table is listed as usable, yet the single conjunct is answered only by the predicate.
  std::unique_ptr<TKDXCompiledFilter> CompileFilter(TKDXExpression& Expression, TKDXCursor&,
                                                    const TKDXIndexDefs& IndexDefs) const override {
    auto filter = std::make_unique<TKDXCompiledFilter>();
    filter->ConjunctCount = 1;
    filter->Predicate = std::make_unique<Predicate>(Conditions.at(&Expression));
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) filter->IndexIDs.push_back(IndexDefs.GetIndexDef(i)->ObjectID());
    Compiled.push_back(&Expression);
    return filter;
  }

  // Each call takes the next slot of Markers, since Conditions grows by one per call, so every
  // expression gets its own address, which is the key of its condition.
  TKDXExpression* Make(std::function<bool(TKDXCursor&)> Condition) {
    auto* expression = reinterpret_cast<TKDXExpression*>(&Markers[Conditions.size()]);
    Conditions[expression] = std::move(Condition);
    return expression;
  }

  std::map<TKDXExpression*, std::function<bool(TKDXCursor&)>> Conditions;
  // The values are never read; only the slot addresses matter. The eight slots allow eight
  // expressions.
  int Markers[8] = {};
  int32_t DefaultValue = 0;
  mutable std::vector<TKDXExpression*> Bound, Freed, Compiled;
};

// Registers the hooks for the scope's lifetime and clears the registration on exit, so an early
// return from a failed assertion leaves no hooks behind for the next test.
class ScopedHooks {
 public:
  explicit ScopedHooks(const TKDXExpressionHooks* Hooks) { SetExpressionHooks(Hooks); }
  ~ScopedHooks() { SetExpressionHooks(nullptr); }
};

// Defaults whose text starts with '=' are expressions.
class FakeDefaultExpression : public TKDXDefaultExpression {};
class FakeDefaultFactory : public TKDXDefaultExpressionFactory {
 public:
  bool IsExpressionDefault(const TKDXVariant& Value) const override {
    // A NULL string or a non-string default is always taken literally.
    return Value.IsString() && !Value.IsNull() && Value.GetAsString().starts_with("=");
  }
  // The parsed object carries nothing: evaluation goes to FakeHooks::EvaluateDefault, which
  // ignores it.
  std::unique_ptr<TKDXDefaultExpression> Parse(const TKDXVariant&) const override {
    return std::make_unique<FakeDefaultExpression>();
  }
};

struct TableHooksFixture : testing::TableFixture {
  TableHooksFixture() : TableFixture({{"A", aftInteger}, {"S", aftString, 5}}) {}
  void Insert(int32_t A) {
    std::vector<uint8_t> record(Cursor.RecordBufferSize(), 0);
    SetFieldData(0, Fields, &A, record.data());
    const TKDXCursorBufferSwap lend(Cursor, record.data());
    ASSERT_TRUE(Table->InsertRecord(Cursor));
  }
  int32_t A() const {
    int32_t a = 0;
    // A NULL field reads as -1, which no inserted value uses.
    return GetFieldData(0, Fields, &a, Cursor.CurrentRecordBuffer()) ? a : -1;
  }
};

TEST(KDXTableHooks, FilterAndLocateGoThroughTheExpressionHooks) {
  TableHooksFixture f;
  for (int32_t a : {4, 8, 15, 16}) f.Insert(a);
  // With no hooks registered, Locate must refuse with 10496 before it uses the expression, so any
  // non-null address serves.
  TKDXExpression* anything = reinterpret_cast<TKDXExpression*>(&f);
  EXPECT_TRUE(RaisesKDXError([&] { f.Table->Locate(f.Cursor, anything); }, 10496,
              "Expression services are not registered - Native error: 10496"));
  FakeHooks hooks;
  ScopedHooks scope(&hooks);
  TKDXExpression* even = hooks.Make([&](TKDXCursor&) { return f.A() % 2 == 0; });
  TKDXExpression* aboveTen = hooks.Make([&](TKDXCursor&) { return f.A() > 10; });
  TKDXExpression* never = hooks.Make([](TKDXCursor&) { return false; });
  // The cursor owns the filter expression through TKDXExpressionOwner, and releasing it later goes
  // through FreeExpression.
  f.Cursor.SetFilterExpression(TKDXExpressionOwner(even));
  f.Cursor.MoveToBof();
  std::vector<int32_t> seen;
  while (f.Table->GetRecord(f.Cursor, grmNext) == nrFound) seen.push_back(f.A());
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 8, 16}));
  // The filter is compiled once for the whole walk, not for each step.
  EXPECT_EQ(hooks.Compiled, std::vector<TKDXExpression*>{even});
  // Of 15 and 16, only 16 passes both the even filter and the Locate condition.
  ASSERT_TRUE(f.Table->Locate(f.Cursor, aboveTen));
  f.Table->GetRecord(f.Cursor, grmCurrent);
  EXPECT_EQ(f.A(), 16);  // 15 is filtered out
  TKDXRecordID before = f.Cursor.CurrentRecordID();
  EXPECT_FALSE(f.Table->Locate(f.Cursor, never));
  EXPECT_EQ(f.Cursor.CurrentRecordID(), before);
  f.Cursor.SetScanExpression(aboveTen);
  EXPECT_EQ(hooks.Bound, std::vector<TKDXExpression*>{aboveTen});
  // Only the owned filter expression is freed; aboveTen, given to Locate and to the scan, stays
  // with the test.
  f.Cursor.SetFilterExpression(nullptr);
  EXPECT_EQ(hooks.Freed, std::vector<TKDXExpression*>{even});
}

TEST(KDXTableHooks, DefaultValuesLiteralOrEvaluated) {
  FakeDefaultFactory factory;
  // The factory is process-wide and set before the table is built; it is cleared at the end of the
  // test.
  SetDefaultExpressionFactory(&factory);
  TableHooksFixture f;
  TKDXVariant next, text;
  next.SetAsString("=NEXT");
  text.SetAsString("abcdefgh");  // cut to the field
  testing::EditFields(*f.Table->FieldManager(), [&](TKDXFieldDefs& Defs) {
    Defs.GetFieldDef(0)->SetDefaultValue(next);
    Defs.GetFieldDef(1)->SetDefaultValue(text);
  });
  FakeHooks hooks;
  hooks.DefaultValue = 41;
  ScopedHooks scope(&hooks);
  std::vector<uint8_t> record(f.Cursor.RecordBufferSize(), 0);
  // Bit 0 of the first byte marks A as NULL and bit 1 marks S, so both fields take their defaults.
  record[0] = 0x03;  // both NULL
  f.Table->FieldManager()->ApplyDefaultValues(nullptr, record.data());
  const TKDXCursorBufferSwap lend(f.Cursor, record.data());
  EXPECT_EQ(f.A(), 41);
  TKDXVariant s;
  f.Cursor.GetFieldValue(s, 1, true);
  EXPECT_EQ(s.GetAsString(), "abcde");
  // A NULL default leaves the field alone.
  testing::EditFields(*f.Table->FieldManager(), [](TKDXFieldDefs& Defs) { Defs.GetFieldDef(1)->SetDefaultValue(TKDXVariant()); });
  // A keeps 41 and is not NULL, so only S is offered a default, and that default is NULL.
  record[0] = 0x02;
  f.Table->FieldManager()->ApplyDefaultValues(nullptr, record.data());
  EXPECT_TRUE(IsFieldNull(record.data(), 1));
  SetDefaultExpressionFactory(nullptr);
}

TEST(KDXTableData, EmptyTableResetsCountersAndIndexes) {
  testing::TableFixture f({{"ID", aftAutoIncInteger}});
  // Advances the counter of field 0, so resetting it to 0 below is visible.
  f.Table->FieldManager()->NextAutoincValue(0);
  TKDXIndexDef index;
  index.SetName("BY_ID");
  index.SetUnique(true);
  index.SetColumnsFromLists({"ID"}, {""}, {""});
  f.Table->AddIndex(index, &f.Cursor);
  // A unique index brings one constraint with it.
  ASSERT_EQ(f.Table->ConstraintManager()->ConstraintDefs().GetCount(), 1);
  std::vector<uint8_t> record(f.Cursor.RecordBufferSize(), 0);
  const TKDXCursorBufferSwap lend(f.Cursor, record.data());
  ASSERT_TRUE(f.Table->InsertRecord(f.Cursor));
  int32_t id = f.Table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID();
  // The zeroed record's key is now in the index, so the same key is no longer unique.
  EXPECT_FALSE(f.Table->IndexManager()->GetIndex(id).CheckUniqueKey(SystemSessionID, record.data()));
  // Emptying clears the index entries as well as the counters, so the same key becomes free again.
  f.Table->EmptyTable(&f.Cursor);
  EXPECT_EQ(f.Table->FieldManager()->AutoincCounters()[0], 0);
  EXPECT_TRUE(f.Table->IndexManager()->GetIndex(id).CheckUniqueKey(SystemSessionID, record.data()));
  // Dropping the index takes its constraint.
  f.Table->DeleteIndex(id, &f.Cursor);
  EXPECT_EQ(f.Table->ConstraintManager()->ConstraintDefs().GetCount(), 0);
  EXPECT_EQ(f.Table->IndexManager()->IndexDefs().GetCount(), 0);
}

}  // namespace
}  // namespace orrivane
