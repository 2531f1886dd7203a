/*
 * Base index definition upkeep: CreateIndex only opens, and OpenIndex replaces the owned
 * definition with a new copy.
 */
#include "engine/storage/table/index/KDXIndex.h"

namespace orrivane {

TKDXIndex::~TKDXIndex() = default;

void TKDXIndex::CreateIndex(TKDXCursor*, TKDXIndexDef& IndexDef) { OpenIndex(IndexDef); }

void TKDXIndex::OpenIndex(const TKDXIndexDef& IndexDef) {
  FIndexDef = std::make_unique<TKDXIndexDef>();
  FIndexDef->Assign(IndexDef);
}

}  // namespace orrivane
