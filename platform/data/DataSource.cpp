// Data sources and links: the dataset's notices passed on to the links, and
// the master link's reading of the master fields.
#include "platform/data/DataSource.h"

#include <algorithm>

namespace orrivane {

namespace {

template <typename T>
void Erase(std::vector<T*>& List, T* Item) {
  List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}

}  // namespace

// ---- TDataSource --------------------------------------------------------------

TDataSource::~TDataSource() {
  // Detaching from the dataset first sends leActiveChange while the links are still attached, so
  // each link's ActiveChanged runs and finds the source inactive.
  SetDataSet(nullptr);
  // Each link keeps a pointer back to this source; clearing it stops a link's destructor or
  // SetDataSource from erasing itself from the list of a source that is gone.
  for (TDataLink* link : FLinks) link->FDataSource = nullptr;
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) Erase(FDataSet->FDataSources, this);
  FDataSet = Value;
  if (FDataSet) FDataSet->FDataSources.push_back(this);
  // leActiveChange passes Notify even while disabled, so links always re-read Active after the
  // dataset is swapped.
  Notify(leActiveChange, nullptr);
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  // State() depends on FEnabled, so both disabling and enabling change what Active() returns on
  // every link.
  Notify(leActiveChange, nullptr);
}

TDataSetState TDataSource::State() const { return FDataSet && FEnabled ? FDataSet->State() : dsInactive; }

void TDataSource::Notify(TDataLinkEvent Event, TField* Field) {
  // Disabling is itself an activity change the links must hear of.
  if (!FEnabled && Event != leActiveChange) return;
  // The loop walks a copy: a handler that attaches or detaches a link (SetDataSource edits FLinks)
  // would otherwise change the vector under the loop.
  std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links) {
    switch (Event) {
      case leActiveChange: link->ActiveChanged(); break;
      case leDataSetChange: link->DataSetChanged(); break;
      case leRecordChange: link->RecordChanged(Field); break;
      case leEditingChange: link->EditingChanged(); break;
    }
  }
  // OnDataChange runs after all links and only for the two data events, never for activity or
  // editing changes.
  if ((Event == leDataSetChange || Event == leRecordChange) && OnDataChange) OnDataChange(*this, Field);
}

// ---- TDataLink ------------------------------------------------------------------

TDataLink::~TDataLink() {
  if (FDataSource) Erase(FDataSource->FLinks, this);
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  // Activity is taken before the move, so moving between two open sources calls no ActiveChanged,
  // and only a real change from active to inactive or back does.
  bool was = Active();
  if (FDataSource) Erase(FDataSource->FLinks, this);
  FDataSource = Value;
  if (FDataSource) FDataSource->FLinks.push_back(this);
  if (Active() != was) ActiveChanged();
}

// ---- TMasterDataLink --------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& Value) {
  FFieldNames = Value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Cleared first, so an inactive master, or a GetFieldList that raises for a missing name, leaves
  // Fields empty.
  FFields.clear();
  if (Active()) FFields = DataSet()->GetFieldList(FFieldNames);
  // Fields are read even while the detail is closed; only the handlers wait for the detail to be
  // open.
  if (!FDetail.Active()) return;
  // An open master with an empty FieldNames has no fields to follow, so the detail is told
  // OnMasterDisable, not OnMasterChange.
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::RecordChanged(TField* Field) {
  // RecordChanged arrives only through a source's Notify, so DataSource() is set here; a master in
  // dsSetKey is editing a search key, not a record, and is not followed.
  if (!FDetail.Active() || FFields.empty() || DataSource()->State() == dsSetKey) return;
  // A null Field (the whole record, as from DataSetChanged) always passes; a named field passes
  // only if it is one of FFields.
  if (Field && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace orrivane
