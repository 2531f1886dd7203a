/*
 * Drives the dataset base through TVectorDataSet, an in-memory dataset whose columns come from
 * TColumn definitions and whose stored rows the tests can read through its Rows member. Each test
 * builds its own dataset, fills it with Fill, then checks state, current record, Bof and Eof flags
 * and stored rows after a sequence of calls. Tables of steps run in order against one shared
 * dataset, so each step depends on where the previous one left the cursor and the state. Walk and
 * StoredOrder read back the visible IDs from the first record to the end, and error cases compare
 * the message text obtained through DatabaseErrorOf.
 */
#include "platform/data/DataSet.h"

#include <gtest/gtest.h>

#include "platform/data/NumberFields.h"
#include "platform/data/TextFields.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/platform/data/VectorDataSet.h"

namespace orrivane {
namespace {

// ID (required integer), NAME (wide string 20), CODE (string 10).
std::vector<TColumn> PeopleColumns() {
  // The fourth value marks ID as required, which the "Required field" case and
  // Fields()[0].Required() rely on; NAME and CODE carry their sizes 20 and 10 and may stay null.
  return {{"ID", ftInteger, 0, true}, {"NAME", ftWideString, 20}, {"CODE", ftString, 10}};
}

// An open dataset holding the rows (id, name) in this order.
void Fill(TVectorDataSet& Data, std::initializer_list<std::pair<int32_t, const char16_t*>> Rows) {
  // The dataset is opened first because editing calls need an open dataset, as the closed-dataset
  // error cases show; each row is appended and posted, so rows are stored in the given order and
  // CODE stays null.
  Data.Open();
  for (const auto& [id, name] : Rows) {
    Data.Append();
    Data.FieldByName("ID").SetAsInteger(id);
    Data.FieldByName("NAME").SetAsWideString(name);
    Data.Post();
  }
  // Returning to the first record lets callers start on ID 1 with Bof set.
  Data.First();
}

// Starting with First makes the result independent of the cursor; the dataset is left at Eof, and
// with filtering on only accepted records appear.
std::vector<int32_t> Walk(TDataSet& Data) {
  std::vector<int32_t> ids;
  for (Data.First(); !Data.Eof(); Data.Next()) ids.push_back(Data.FieldByName("ID").AsInteger());
  return ids;
}

// The bookmark puts the caller back on its current record, which Walk would otherwise leave at the
// end.
std::vector<int32_t> StoredOrder(TVectorDataSet& Data) {
  TBookmark here = Data.GetBookmark();
  std::vector<int32_t> ids = Walk(Data);
  Data.GotoBookmark(here);
  return ids;
}

TEST(DataSet, StatesFollowTheEditingOperations) {
  TVectorDataSet data(PeopleColumns());
  EXPECT_EQ(data.State(), dsInactive);
  Fill(data, {{1, u"Ann"}});
  // Each step names itself for the failure message and gives the state expected right after its
  // action.
  struct Step {
    const char* Name;
    std::function<void()> Run;
    TDataSetState After;
  } steps[] = {
      {"Edit", [&] { data.Edit(); }, dsEdit},
      {"Edit again", [&] { data.Edit(); }, dsEdit},
      {"Cancel", [&] { data.Cancel(); }, dsBrowse},
      {"Cancel in browse", [&] { data.Cancel(); }, dsBrowse},
      {"Insert", [&] { data.Insert(); }, dsInsert},
      {"Edit while inserting", [&] { data.Edit(); }, dsInsert},
      {"Cancel insert", [&] { data.Cancel(); }, dsBrowse},
      {"Append", [&] { data.Append(); }, dsInsert},
      {"Delete while inserting cancels", [&] { data.Delete(); }, dsBrowse},
      {"Edit", [&] { data.Edit(); }, dsEdit},
      {"Post", [&] { data.Post(); }, dsBrowse},
      {"Close", [&] { data.Close(); }, dsInactive},
      {"Close again", [&] { data.Close(); }, dsInactive},
      {"Open", [&] { data.Open(); }, dsBrowse},
  };
  // Steps share one dataset, so "Delete while inserting cancels" only abandons the appended record
  // and no row is removed.
  for (const Step& step : steps) {
    step.Run();
    EXPECT_EQ(data.State(), step.After) << step.Name;
  }
  // The one row left is Ann's: the cancelled insert, the abandoned append and the Edit and Post
  // pair added no row.
  EXPECT_EQ(data.Rows.size(), 1u);
}

// Each case expects the message of the database error its action raises; the cases share datasets
// and run in order, so "Required field" leaves data inserting and "Deleted bookmark" begins with
// Cancel to return to browse.
TEST(DataSet, ErrorsOfTheBaseHaveTheirTexts) {
  TVectorDataSet closed(PeopleColumns());
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}});
  TVectorDataSet empty(PeopleColumns());
  empty.Open();
  TVectorDataSet readOnly(PeopleColumns());
  Fill(readOnly, {{1, u"Ann"}});
  readOnly.ReadOnly = true;
  // Declared outside the lambda so the bookmark outlives the Delete that removes its record.
  TBookmark gone;
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::string Message;
  } cases[] = {
      {"First closed", [&] { closed.First(); }, "Cannot perform this operation on a closed dataset"},
      {"Next closed", [&] { closed.Next(); }, "Cannot perform this operation on a closed dataset"},
      {"Insert closed", [&] { closed.Insert(); }, "Cannot perform this operation on a closed dataset"},
      {"Edit closed", [&] { closed.Edit(); }, "Cannot perform this operation on a closed dataset"},
      {"Post closed", [&] { closed.Post(); }, "Cannot perform this operation on a closed dataset"},
      {"Delete closed", [&] { closed.Delete(); }, "Cannot perform this operation on a closed dataset"},
      {"Post in browse", [&] { data.Post(); }, "Dataset not in edit or insert mode"},
      {"Write in browse", [&] { data.FieldByName("NAME").SetAsString("x"); }, "Dataset not in edit or insert mode"},
      {"FieldByName", [&] { data.FieldByName("AGE"); }, "Field 'AGE' not found"},
      {"GetFieldList", [&] { data.GetFieldList("ID;AGE"); }, "Field 'AGE' not found"},
      {"Required field",
       [&] {
         // Insert puts a new record before Ann; setting only NAME leaves the required ID null, so
         // Post refuses and the dataset stays in insert state.
         data.Insert();
         data.FieldByName("NAME").SetAsString("Cy");
         data.Post();
       },
       "Field 'ID' must have a value"},
      {"Delete on empty", [&] { empty.Delete(); }, "Cannot perform this operation on an empty dataset"},
      {"Insert read-only", [&] { readOnly.Insert(); }, "Cannot modify a read-only dataset"},
      {"Append read-only", [&] { readOnly.Append(); }, "Cannot modify a read-only dataset"},
      {"Edit read-only", [&] { readOnly.Edit(); }, "Cannot modify a read-only dataset"},
      {"Delete read-only", [&] { readOnly.Delete(); }, "Cannot modify a read-only dataset"},
      {"AddField open", [&] { data.AddField(std::make_unique<TIntegerField>()); }, "Cannot perform this operation on an open dataset"},
      {"Deleted bookmark",
       [&] {
         // Cancel drops that record and returns to Ann; Last moves to Bob, whose bookmark is kept;
         // deleting Bob, the last record, makes Ann current, and the bookmark then names a removed
         // row.
         data.Cancel();
         data.Last();
         gone = data.GetBookmark();
         data.Delete();
         data.GotoBookmark(gone);
       },
       "Record not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(DatabaseErrorOf(c.Run), c.Message) << c.Name;
  // The Cancel in the last case already returned the dataset to browse, and the failed
  // GotoBookmark did not change that.
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 1);  // the failed GotoBookmark left the current record
}

// Moving before the first or past the last record keeps the end record current and only raises Bof
// or Eof; Prior from Eof goes to the record before the last, Last itself reports Eof and First
// reports Bof.
TEST(DataSet, NavigationSetsEofAndBofAndKeepsTheLastRecordAtTheEnds) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  struct Step {
    const char* Name;
    std::function<void()> Run;
    int32_t Id;
    bool Bof;
    bool Eof;
  } steps[] = {
      {"open", [] {}, 1, true, false},
      {"Prior at BOF", [&] { data.Prior(); }, 1, true, false},
      {"Next", [&] { data.Next(); }, 2, false, false},
      {"Next", [&] { data.Next(); }, 3, false, false},
      {"Next past the end", [&] { data.Next(); }, 3, false, true},
      {"Next at EOF", [&] { data.Next(); }, 3, false, true},
      {"Prior after EOF", [&] { data.Prior(); }, 2, false, false},
      {"Last", [&] { data.Last(); }, 3, false, true},
      {"Prior", [&] { data.Prior(); }, 2, false, false},
      {"Prior", [&] { data.Prior(); }, 1, false, false},
      {"Prior before the start", [&] { data.Prior(); }, 1, true, false},
      {"Next after BOF", [&] { data.Next(); }, 2, false, false},
      {"First", [&] { data.First(); }, 1, true, false},
  };
  // The ID and both flags are checked after every step, so a wrong flag names the step that caused
  // it.
  for (const Step& step : steps) {
    step.Run();
    EXPECT_EQ(data.FieldByName("ID").AsInteger(), step.Id) << step.Name;
    EXPECT_EQ(data.Bof(), step.Bof) << step.Name;
    EXPECT_EQ(data.Eof(), step.Eof) << step.Name;
  }
  // Walk still yields all three rows because it begins with First.
  EXPECT_EQ(Walk(data), (std::vector<int32_t>{1, 2, 3}));
}

// With no rows both Bof and Eof hold, fields read null, the bookmark is empty, RecordCount is zero
// and moving changes nothing.
TEST(DataSet, AnEmptyDatasetIsAtBothEndsAndReadsNull) {
  TVectorDataSet data(PeopleColumns());
  data.Open();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.Bof());
  EXPECT_TRUE(data.Eof());
  data.First();
  data.Next();
  EXPECT_TRUE(data.Eof());
  EXPECT_TRUE(data.FieldByName("ID").IsNull());
  EXPECT_TRUE(data.GetBookmark().empty());
  EXPECT_EQ(data.RecordCount(), 0);
  data.Edit();  // editing nothing inserts
  EXPECT_EQ(data.State(), dsInsert);
  // The unposted inserted record already makes IsEmpty false.
  EXPECT_FALSE(data.IsEmpty());
}

// With Bob current, Insert places the new record before him and Append after the last, and each
// Post leaves the new record current, giving the stored order 1, 10, 2, 3, 11.
TEST(DataSet, InsertGoesBeforeTheCurrentRecordAndAppendAfterTheLast) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  data.Next();
  data.Insert();
  // A new record starts with every field null.
  EXPECT_TRUE(data.FieldByName("ID").IsNull());
  data.FieldByName("ID").SetAsInteger(10);
  data.Post();
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 10);
  data.Append();
  data.FieldByName("ID").SetAsInteger(11);
  data.Post();
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 11);
  EXPECT_EQ(StoredOrder(data), (std::vector<int32_t>{1, 10, 2, 3, 11}));
}

// Cancel restores the buffer and clears Modified after an edit, and after an insert or append
// returns to the record current before it: 2 after inserting before Bob, 3 after appending past
// Cy.
TEST(DataSet, CancelReturnsToTheRecordOfBeforeTheChange) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  data.Next();
  data.Edit();
  data.FieldByName("NAME").SetAsString("Changed");
  EXPECT_TRUE(data.Modified());
  data.Cancel();
  EXPECT_EQ(data.FieldByName("NAME").AsString(), "Bob");
  EXPECT_FALSE(data.Modified());
  data.Insert();
  data.FieldByName("ID").SetAsInteger(9);
  data.Cancel();
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 2);
  data.Last();
  data.Append();
  data.Cancel();
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 3);
  // None of the cancelled changes reached the stored rows.
  EXPECT_EQ(data.Rows.size(), 3u);

  // Cancelling the only record being inserted leaves the dataset empty again.
  TVectorDataSet empty(PeopleColumns());
  empty.Open();
  empty.Insert();
  empty.Cancel();
  EXPECT_TRUE(empty.IsEmpty());
}

// Post writes the buffer into the stored row and stays on it; moving away and back reads the new
// wide string from the row rather than from the edit buffer.
TEST(DataSet, PostWritesTheEditedRecordAndKeepsItCurrent) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  data.Next();
  data.Edit();
  data.FieldByName("NAME").SetAsWideString(u"B\u00F6b");
  data.Post();
  EXPECT_EQ(data.FieldByName("NAME").AsWideString(), u"B\u00F6b");
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 2);
  data.First();
  data.Next();
  EXPECT_EQ(data.FieldByName("NAME").AsWideString(), u"B\u00F6b");
}

// UniqueField makes TVectorDataSet refuse a second ID 1 with "Key violation"; the failed Post
// keeps the insert state and the entered values, so only ID has to change before posting again.
TEST(DataSet, AFailedPostKeepsTheInsertStateAndTheValues) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}});
  data.UniqueField = "ID";
  data.Insert();
  data.FieldByName("ID").SetAsInteger(1);
  data.FieldByName("NAME").SetAsString("Dup");
  EXPECT_EQ(DatabaseErrorOf([&] { data.Post(); }), "Key violation");
  EXPECT_EQ(data.State(), dsInsert);
  EXPECT_EQ(data.FieldByName("NAME").AsString(), "Dup");
  data.FieldByName("ID").SetAsInteger(2);
  data.Post();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.Rows.size(), 2u);
}

// OnPostError runs once per failed Post with Action set to daFail: leaving it raises the error,
// daAbort raises EAbort instead, and daRetry posts again, here after the handler changed ID to 5.
// Three failing attempts give three messages; the retried post succeeds without another call.
TEST(DataSet, ErrorHandlersMayFailAbortOrRetry) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}});
  data.UniqueField = "ID";
  std::vector<std::string> seen;
  TDataAction answer = daFail;
  data.OnPostError = [&](TDataSet& D, EDatabaseError& E, TDataAction& Action) {
    seen.push_back(E.Message());
    EXPECT_EQ(Action, daFail);
    if (answer == daRetry) D.FieldByName("ID").SetAsInteger(5);
    Action = answer;
  };
  data.Insert();
  data.FieldByName("ID").SetAsInteger(1);
  EXPECT_EQ(DatabaseErrorOf([&] { data.Post(); }), "Key violation");
  answer = daAbort;
  EXPECT_THROW(data.Post(), EAbort);
  // An abort keeps the unposted record in insert state, as a plain failure does.
  EXPECT_EQ(data.State(), dsInsert);
  answer = daRetry;
  data.Post();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 5);
  EXPECT_EQ(seen.size(), 3u);
}

// Deleting Bob makes the next record, Cy, current; deleting Cy, now the last, falls back to Ann
// and sets Eof; deleting Ann empties the rows.
TEST(DataSet, DeleteMakesTheNextRecordCurrentOrThePriorAtTheEnd) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  data.Next();
  data.Delete();
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 3);
  data.Delete();
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 1);
  EXPECT_TRUE(data.Eof());
  data.Delete();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.Rows.empty());
}

// Fill runs before any handler is set and the Close lets Open be recorded. The second Next runs
// past the last of two rows yet still fires scroll events, while the next call at Eof fires none;
// Insert fires BeforeScroll before OnNewRecord, and Delete fires it between BeforeDelete and
// AfterDelete.
TEST(DataSet, EventsRunInTheirOrder) {
  TVectorDataSet data(PeopleColumns());
  std::vector<std::string> log;
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}});
  data.Close();
  // Each handler appends its own name; the name pointer is captured by value and the log by
  // reference.
  auto record = [&log](const char* Name) { return [&log, Name](TDataSet&) { log.push_back(Name); }; };
  data.BeforeOpen = record("BeforeOpen");
  data.AfterOpen = record("AfterOpen");
  data.BeforeClose = record("BeforeClose");
  data.AfterClose = record("AfterClose");
  data.BeforeInsert = record("BeforeInsert");
  data.AfterInsert = record("AfterInsert");
  data.BeforeEdit = record("BeforeEdit");
  data.AfterEdit = record("AfterEdit");
  data.BeforePost = record("BeforePost");
  data.AfterPost = record("AfterPost");
  data.BeforeCancel = record("BeforeCancel");
  data.AfterCancel = record("AfterCancel");
  data.BeforeDelete = record("BeforeDelete");
  data.AfterDelete = record("AfterDelete");
  data.BeforeScroll = record("BeforeScroll");
  data.AfterScroll = record("AfterScroll");
  data.OnNewRecord = record("OnNewRecord");
  data.BeforeRefresh = record("BeforeRefresh");
  data.AfterRefresh = record("AfterRefresh");
  struct Step {
    std::function<void()> Run;
    std::vector<std::string> Events;
  } steps[] = {
      {[&] { data.Open(); }, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
      {[&] { data.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {[&] { data.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {[&] { data.Next(); }, {}},  // already at EOF
      {[&] { data.Edit(); }, {"BeforeEdit", "AfterEdit"}},
      {[&] { data.FieldByName("CODE").SetAsString("x"); }, {}},
      {[&] { data.Post(); }, {"BeforePost", "AfterPost"}},
      {[&] { data.Insert(); }, {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {[&] { data.Cancel(); }, {"BeforeCancel", "AfterCancel"}},
      {[&] { data.Edit(); }, {"BeforeEdit", "AfterEdit"}},
      // An unmodified edit is cancelled before the move.
      {[&] { data.First(); }, {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
      {[&] { data.Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      {[&] { data.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {[&] { data.Close(); }, {"BeforeClose", "AfterClose"}},
  };
  // The log is cleared before each step so a list holds only that call's events, and the index
  // names the step because steps carry no names.
  for (size_t i = 0; i < std::size(steps); ++i) {
    log.clear();
    steps[i].Run();
    EXPECT_EQ(log, steps[i].Events) << "step " << i;
  }
}

// Moving away from a modified edit posts it first, so CODE "K1" is stored on Ann and Next still
// reaches Bob.
TEST(DataSet, CheckBrowseModePostsAModifiedRecord) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}});
  data.Edit();
  data.FieldByName("CODE").SetAsString("K1");
  data.Next();  // posts first
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 2);
  data.First();
  EXPECT_EQ(data.FieldByName("CODE").AsString(), "K1");
}

// Bookmarks here are four bytes; GotoBookmark clears Bof and Eof and navigation then continues
// from the bookmarked record.
TEST(DataSet, BookmarksFindRecordsAgainAndCompareByPosition) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  TBookmark first = data.GetBookmark();
  data.Next();
  TBookmark second = data.GetBookmark();
  EXPECT_EQ(second.size(), 4u);
  data.Last();
  data.GotoBookmark(second);
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 2);
  EXPECT_FALSE(data.Bof());
  EXPECT_FALSE(data.Eof());
  data.Next();  // from the bookmarked record, not from where the cursor was
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 3);
  struct Case {
    TBookmark A, B;
    int32_t Order;
  } cases[] = {{{}, {}, 0}, {{}, first, 1}, {first, {}, -1}, {first, first, 0}, {second, first, 1}, {first, second, -1}};
  for (const Case& c : cases) EXPECT_EQ(data.CompareBookmarks(c.A, c.B), c.Order);
  // A real bookmark is valid and an empty one is not.
  EXPECT_TRUE(data.BookmarkValid(first));
  EXPECT_FALSE(data.BookmarkValid(TBookmark{}));
  data.Insert();
  // A record being inserted has no bookmark.
  EXPECT_TRUE(data.GetBookmark().empty());
}

// The hook is stored but ignored until SetFiltered(true); it then runs with the dataset in
// dsFilter state, which returns to dsBrowse afterwards, and RecordCount counts only accepted
// records, 2 and 4 when keep is 2.
TEST(DataSet, TheFilterHookDecidesWhichRecordsShow) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}, {4, u"Dan"}});
  std::vector<TDataSetState> states;
  int32_t keep = 2;  // keep the ids divisible by this
  data.SetOnFilterRecord([&](TDataSet& D, bool& Accept) {
    states.push_back(D.State());
    Accept = D.FieldByName("ID").AsInteger() % keep == 0;
  });
  EXPECT_EQ(data.RecordCount(), 4);  // not filtered yet
  data.SetFiltered(true);
  EXPECT_EQ(Walk(data), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(data.RecordCount(), 2);
  EXPECT_EQ(states.front(), dsFilter);
  EXPECT_EQ(data.State(), dsBrowse);
  keep = 5;
  // The hook reads keep at each call and First evaluates it again: with 5 no ID from 1 to 4
  // passes, so the dataset looks empty and Eof holds.
  data.First();
  EXPECT_EQ(data.RecordCount(), 0);
  EXPECT_TRUE(data.Eof());
  EXPECT_TRUE(data.IsEmpty());
  data.SetOnFilterRecord(nullptr);
  data.First();
  EXPECT_EQ(data.RecordCount(), 4);  // filtered without a handler shows all
  // Filter text and options are only stored and read back here; nothing checks that they select
  // records.
  data.SetFilterText("NAME LIKE 'A%'");
  data.SetFilterOptions(foCaseInsensitive);
  EXPECT_EQ(data.Filter(), "NAME LIKE 'A%'");
  EXPECT_EQ(data.FilterOptions(), foCaseInsensitive);
}

// Each case starts at the first record and a failed Locate leaves it there, so the expected ID
// falls back to 1. Matching is exact and case-sensitive unless loPartialKey allows a prefix, so
// "bobb" finds bobby with ID 3 rather than Bob, or loCaseInsensitive ignores case.
TEST(DataSet, LocateMovesToTheFoundRecordAndLookupDoesNotMove) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}, {3, u"bobby"}});
  struct Case {
    const char* Fields;
    Variant Key;
    TLocateOptions Options;
    int32_t Id;  // 0: not found
  } cases[] = {
      {"NAME", Variant("Bob"), 0, 2},
      {"NAME", Variant("bob"), 0, 0},
      {"NAME", Variant("BOB"), loCaseInsensitive, 2},
      {"NAME", Variant("bobb"), loPartialKey, 3},
      {"NAME", Variant("BOBB"), loPartialKey | loCaseInsensitive, 3},
      {"ID", Variant(int32_t{3}), 0, 3},
      {"ID", Variant(int32_t{7}), 0, 0},
  };
  for (const Case& c : cases) {
    data.First();
    EXPECT_EQ(data.Locate(c.Fields, c.Key, c.Options), c.Id != 0) << c.Fields;
    EXPECT_EQ(data.FieldByName("ID").AsInteger(), c.Id != 0 ? c.Id : 1) << c.Fields;
  }
  // Bounds 0 to 1 give a two-element array whose values follow the order of the fields in
  // "ID;NAME".
  Variant keys = Variant::CreateArray(0, 1);
  keys.PutElement(0, Variant(int32_t{2}));
  keys.PutElement(1, Variant("Bob"));
  EXPECT_TRUE(data.Locate("ID;NAME", keys, 0));

  data.First();
  // Lookup returns the result field's value, null when no record matches, or an array for several
  // result fields, and leaves the cursor on the first record with Bof still set.
  EXPECT_EQ(data.Lookup("ID", Variant(int32_t{3}), "NAME").AsString(), "bobby");
  EXPECT_TRUE(data.Lookup("ID", Variant(int32_t{9}), "NAME").IsNull());
  Variant both = data.Lookup("NAME", Variant("Bob"), "ID;NAME");
  EXPECT_EQ(both.Element(0).AsInt64(), 2);
  EXPECT_EQ(both.Element(1).AsString(), "Bob");
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 1);
  EXPECT_TRUE(data.Bof());
}

// Before opening RecordCount is 0; RecNo counts from 1, SetRecNo(3) moves to the third record, and
// a record being inserted has RecNo -1.
TEST(DataSet, RecordNumbersCountFromOne) {
  TVectorDataSet data(PeopleColumns());
  EXPECT_EQ(data.RecordCount(), 0);
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  EXPECT_EQ(data.RecNo(), 1);
  data.SetRecNo(3);
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(data.RecNo(), 3);
  EXPECT_EQ(data.RecordCount(), 3);
  data.Insert();
  EXPECT_EQ(data.RecNo(), -1);
}

// Fields added before Open are persistent, so only ID and DOUBLED exist and NAME and CODE get
// none. OnCalcFields runs in dsCalcFields state both when ID changes and when a record is read,
// and the state returns to dsBrowse.
TEST(DataSet, CalculatedFieldsAreComputedOnReadAndOnChange) {
  TVectorDataSet data(PeopleColumns());
  auto id = std::make_unique<TIntegerField>();
  id->SetFieldName("ID");
  data.AddField(std::move(id));
  auto doubled = std::make_unique<TIntegerField>();
  doubled->SetFieldName("DOUBLED");
  doubled->SetFieldKind(fkCalculated);
  TField& calc = data.AddField(std::move(doubled));
  std::vector<TDataSetState> states;
  // The null check covers records whose ID is not yet set, such as one just appended.
  data.OnCalcFields = [&](TDataSet& D) {
    states.push_back(D.State());
    if (!D.FieldByName("ID").IsNull()) D.FieldByName("DOUBLED").SetAsInteger(D.FieldByName("ID").AsInteger() * 2);
  };
  data.Open();
  EXPECT_EQ(data.CalcFieldsSize(), 5);
  // A calculated field has FieldNo -1 while open and 0 after Close, while ID takes FieldNo 1 from
  // its column.
  EXPECT_EQ(calc.FieldNo(), -1);
  EXPECT_EQ(data.FieldByName("ID").FieldNo(), 1);
  EXPECT_EQ(data.FieldCount(), 2);  // persistent fields only: NAME and CODE have none
  EXPECT_FALSE(data.DefaultFields());
  data.Append();
  data.FieldByName("ID").SetAsInteger(21);
  EXPECT_EQ(calc.AsInteger(), 42);  // recalculated on the change
  data.Post();
  data.First();
  EXPECT_EQ(calc.AsInteger(), 42);  // calculated on the read
  EXPECT_EQ(states.back(), dsCalcFields);
  EXPECT_EQ(data.State(), dsBrowse);
  data.Close();
  EXPECT_EQ(data.FieldCount(), 2);  // persistent fields stay
  EXPECT_EQ(calc.FieldNo(), 0);
}

// Open refuses a persistent field whose name matches no column or whose type differs from its
// column's, and the dataset stays inactive; each case needs a fresh dataset because the field is
// moved into it.
TEST(DataSet, PersistentFieldsMustMatchTheDefinitions) {
  struct Case {
    std::unique_ptr<TField> Field;
    const char* Name;
    std::string Message;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<TIntegerField>(), "AGE", "Field 'AGE' not found"});
  cases.push_back({std::make_unique<TStringField>(20), "ID", "Type mismatch for field 'ID'"});
  for (Case& c : cases) {
    TVectorDataSet data(PeopleColumns());
    c.Field->SetFieldName(c.Name);
    data.AddField(std::move(c.Field));
    EXPECT_EQ(DatabaseErrorOf([&] { data.Open(); }), c.Message);
    EXPECT_FALSE(data.Active());
  }
}

// Without persistent fields Open creates one per column with its name, type, size and required
// flag, numbering FieldNo from 1; FieldByName ignores case, and Close removes these fields.
TEST(DataSet, DefaultFieldsComeFromTheDefinitionsAndGoAtClose) {
  TVectorDataSet data(PeopleColumns());
  data.Open();
  ASSERT_EQ(data.FieldCount(), 3);
  EXPECT_TRUE(data.DefaultFields());
  EXPECT_EQ(data.Fields()[1].FieldName(), "NAME");
  EXPECT_EQ(data.Fields()[1].DataType(), ftWideString);
  EXPECT_EQ(data.Fields()[1].Size(), 20);
  EXPECT_TRUE(data.Fields()[0].Required());
  EXPECT_EQ(data.Fields()[2].FieldNo(), 3);
  EXPECT_EQ(&data.FieldByName("code"), &data.Fields()[2]);
  data.Close();
  EXPECT_EQ(data.FieldCount(), 0);
}

// Writing into Rows changes the stored row without any dataset call; Refresh rereads the current
// row from storage and keeps the same record current.
TEST(DataSet, RefreshShowsChangesMadeBehindTheDataset) {
  TVectorDataSet data(PeopleColumns());
  Fill(data, {{1, u"Ann"}, {2, u"Bob"}});
  data.Next();
  data.Rows[1].Data[5 + 1] = 'o';  // NAME's first character, behind the dataset's back
  data.Refresh();
  EXPECT_EQ(data.FieldByName("NAME").AsString(), "oob");
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 2);
}

// Disables nest, so two need two enables before controls are enabled again, and an extra
// EnableControls leaves them enabled.
TEST(DataSet, ControlsStayDisabledUntilEveryDisableIsUndone) {
  TVectorDataSet data(PeopleColumns());
  data.DisableControls();
  data.DisableControls();
  data.EnableControls();
  EXPECT_TRUE(data.ControlsDisabled());
  data.EnableControls();
  EXPECT_FALSE(data.ControlsDisabled());
  data.EnableControls();
  EXPECT_FALSE(data.ControlsDisabled());
}

}  // namespace
}  // namespace orrivane
