// TKDXExportToSqlOptions: a table component's settings for writing its table
// out as SQL text: the structure (with a DROP TABLE first), the BLOB
// settings of its fields, the data, and whether the INSERT statements name
// the fields. The settings are kept with the table; nothing in this system
// writes such an export.
#pragma once

namespace orrivane {

struct TKDXExportToSqlOptions {
  // Copies the five settings.
  void Assign(const TKDXExportToSqlOptions& Source) { *this = Source; }

  bool Structure = true;
  bool AddDropTable = true;
  bool BlobSettings = false;
  bool Data = false;
  bool FieldNamesInInserts = false;
};

}  // namespace orrivane
