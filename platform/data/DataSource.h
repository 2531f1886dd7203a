// TDataSource and TDataLink: how one dataset follows another. A data source
// names a dataset; links attach to a data source and are told when that
// dataset opens or closes (ActiveChanged), moves to another record or has its
// records changed (DataSetChanged), has a field of the record being edited
// changed (RecordChanged), or enters or leaves edit and insert state
// (EditingChanged). Nothing is told while the dataset's controls are
// disabled; enabling them again tells every link DataSetChanged.
//
// TMasterDataLink is the link a detail dataset keeps to its master: it holds
// the master's fields named by FieldNames and calls OnMasterChange when the
// master's record (or one of those fields) changes, OnMasterDisable when the
// master closes or the link loses its fields. Both are called only while
// the detail dataset is open.
//
// Lifetimes: a data source, a link and a dataset may go in any order; each
// detaches itself from the others when it goes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"

namespace orrivane {

class TDataLink;

class TDataSource {
 public:
  TDataSource() = default;
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;
  ~TDataSource();

  TDataSet* DataSet() const { return FDataSet; }
  // Attaches to DataSet (null: none); the links are told ActiveChanged.
  void SetDataSet(TDataSet* Value);
  // A disabled source tells its links nothing and counts as inactive.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // The dataset's state; dsInactive without a dataset or when disabled.
  TDataSetState State() const;

  // Called after the links were told DataSetChanged or RecordChanged
  // (Field: the changed field, or null for the whole record).
  std::function<void(TDataSource&, TField*)> OnDataChange;

 private:
  friend class TDataSet;
  friend class TDataLink;
  // Passes an event of the dataset on to every link.
  void Notify(TDataLinkEvent Event, TField* Field);

  TDataSet* FDataSet = nullptr;     // not owned
  std::vector<TDataLink*> FLinks;   // not owned
  bool FEnabled = true;
};

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return FDataSource; }
  // Attaches to Value (null: none) and calls ActiveChanged when that
  // changes whether the link is active.
  void SetDataSource(TDataSource* Value);
  // The source's dataset, or null.
  TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  // The source is enabled and its dataset open.
  bool Active() const { return FDataSource && FDataSource->State() != dsInactive; }

 protected:
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void RecordChanged(TField*) {}
  virtual void EditingChanged() {}

 private:
  friend class TDataSource;
  TDataSource* FDataSource = nullptr;  // not owned
};

class TMasterDataLink : public TDataLink {
 public:
  // Detail is the dataset that follows the master; it outlives the link.
  explicit TMasterDataLink(TDataSet& Detail) : FDetail(Detail) {}

  // The master's fields the detail follows, ';'-separated. Setting them
  // reads the fields again (raising "Field '%s' not found" for a name the
  // open master lacks).
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& Value);
  // The master's fields of FieldNames while the link is active; else empty.
  const std::vector<TField*>& Fields() const { return FFields; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* Field) override;

 private:
  TDataSet& FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace orrivane
