// Failure handling of the benchmark programs that compare with SQLite: a
// benchmark that went wrong stops the program with what failed, since its
// figures would mean nothing.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace orrivane {

inline void Check(bool Ok, const char* What) {
  if (Ok) return;
  std::fprintf(stderr, "failed: %s\n", What);
  std::exit(1);
}

// Runs Sql on Db, which must succeed.
inline void Exec(sqlite3* Db, const char* Sql) {
  char* error = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &error) == SQLITE_OK) return;
  std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
  std::exit(1);
}

}  // namespace orrivane
