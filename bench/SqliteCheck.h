// Failure handling of the benchmark programs that compare with SQLite: a
// benchmark that went wrong stops the program with what failed, since its
// figures would mean nothing.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// Opens File, which must succeed; Tuned maps the file and gives the page
// cache 64 MB (PRAGMA mmap_size and cache_size), the peer a mapped engine
// is fairly set beside.
inline sqlite3* OpenSqlite(const std::string& File, bool Tuned) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(File.c_str(), &db) == SQLITE_OK, "sqlite open");
  if (Tuned) {
    Exec(db, "PRAGMA mmap_size=1073741824");
    Exec(db, "PRAGMA cache_size=-65536");
  }
  return db;
}

}  // namespace orrivane
