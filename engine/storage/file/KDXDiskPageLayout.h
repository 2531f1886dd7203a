// The one fact of a database file's page layout that the file layer needs
// before any page object exists: every page of the file begins with a
// 40-byte page header (its fields are described with TKDXPage), so the data
// part of a page is the page size less this. The header uses it to refuse
// page sizes that leave no data; the page store to place the data.
#pragma once

#include <cstdint>

namespace orrivane {

constexpr int32_t DiskPageHeaderSize = 40;

}  // namespace orrivane
