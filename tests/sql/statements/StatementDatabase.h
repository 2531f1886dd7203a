// A multi-user database "Db" on a manual clock for the data-changing
// statements run through the query component, with three tables:
//   T (ID INTEGER NOT NULL primary key, A INTEGER, S CHAR(20)): ID 1..5,
//     A = 10 * ID, S = "s<ID>";
//   U (ID INTEGER, S CHAR(20)): (1, "u1"), (2, "u2"), (3, "u3");
//   D (A INTEGER, S CHAR(20)), without a key: (1, "d1"), (2, "d2"), (3, "d3");
// and, on request, a second process that opens one of them and takes and
// gives back table locks on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/components/session/KDXEngineError.h"
#include "engine/components/session/KDXSession.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "platform/os/Clock.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/components/dataset/PeerDatabase.h"
#include "tests/support/CallbackClock.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Raised.h"
#include "tests/support/TempDir.h"

namespace orrivane::testing {

// The engine error (a constraint violation) Call raises: its code and
// whole message; code 0 when it raises none.
inline Raised EngineErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EKDXEngineError& e) {
    return {e.ErrorCode(), e.Message()};
  }
  return {};
}

class StatementDatabase : public ::testing::Test {
 protected:
  StatementDatabase() : Engine(TEnv::System().WithClock(Time)) {}

  void SetUp() override {
    Database = testing::NewDatabase("Db", Dir.File("db.kdx"));
    Database->SetMultiUser(true);
    Query = std::make_unique<TKDXQuery>();
    Query->SetDatabaseName("Db");
    Exec("CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, S CHAR(20), PRIMARY KEY (ID))");
    Exec("INSERT INTO T VALUES (1, 10, 's1'), (2, 20, 's2'), (3, 30, 's3'), (4, 40, 's4'), (5, 50, 's5')");
    Exec("CREATE TABLE U (ID INTEGER, S CHAR(20))");
    Exec("INSERT INTO U VALUES (1, 'u1'), (2, 'u2'), (3, 'u3')");
    Exec("CREATE TABLE D (A INTEGER, S CHAR(20))");
    Exec("INSERT INTO D VALUES (1, 'd1'), (2, 'd2'), (3, 'd3')");
  }
  void TearDown() override {
    Peer.reset();
    Query.reset();
    Database.reset();
  }

  // Runs Sql through the query component; the rows it affected.
  int64_t Exec(const std::string& Sql) {
    Query->SetSQL(Sql);
    Query->ExecSQL();
    return Query->RowsAffected();
  }

  // Every row of Table as "v1|v2|..." (NULL as "-"), sorted.
  std::vector<std::string> Rows(const std::string& Table, bool InMemory = false) {
    TKDXTable table;
    if (InMemory) {
      table.SetInMemory(true);
    } else {
      table.SetDatabaseName("Db");
    }
    table.SetTableName(Table);
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      std::string row;
      for (int32_t i = 0; i < table.FieldCount(); ++i) {
        TField& field = table.Fields()[i];
        row += (i > 0 ? "|" : "") + (field.IsNull() ? std::string("-") : field.AsString());
      }
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The temporary tables of the process whose names start with Prefix.
  static int32_t TemporaryTables(const std::string& Prefix) {
    TKDXSession& session = DefaultSession();
    TKDXDatabase& temp = session.OpenDatabase("TEMP", nullptr);
    TKDXStringList names;
    temp.GetTablesList(names);
    session.CloseDatabase(temp);
    return static_cast<int32_t>(std::count_if(names.begin(), names.end(), [&](const std::string& Name) {
      return Name.rfind(Prefix, 0) == 0;
    }));
  }

  // Starts the peer with Table open in its own connection to the file.
  // Its requests: 'l' takes lock mode Arg on the table (one try), 'u'
  // gives it back, 'w' answers whether a write lock could be had now.
  void StartPeer(const std::string& Table) {
    // The peer must not inherit an open database of the file.
    Database->Close();
    const std::string file = Dir.File("db.kdx");
    Peer = std::make_unique<PeerProcess>([file, Table](char Op, int64_t Arg) -> char {
      static std::unique_ptr<TPeerDatabase> peer;
      try {
        if (Op == 'o') {
          peer = std::make_unique<TPeerDatabase>("PeerDb", file, std::vector<std::string>{Table});
          return 'y';
        }
        TKDXCursor& cursor = *peer->Table(0).Cursor();
        const auto mode = static_cast<uint8_t>(Arg);
        if (Op == 'l') return cursor.LockTable(mode, 1, 0, false) ? 'y' : 'n';
        if (Op == 'u') return cursor.UnlockTable(mode, false) ? 'y' : 'n';
        if (Op == 'w') return peer->CouldWriteLock(0) ? 'y' : 'n';
      } catch (const std::exception& e) {
        fprintf(stderr, "peer: %s\n", e.what());
        return 'e';
      }
      return '?';
    });
    Database->Open();
    ASSERT_EQ(Peer->Ask('o'), 'y');
  }

  CallbackClock Time;
  TKDXEngineScope Engine;
  TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
  std::unique_ptr<TKDXQuery> Query;
  std::unique_ptr<PeerProcess> Peer;
};

}  // namespace orrivane::testing
