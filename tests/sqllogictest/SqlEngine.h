// The SQL engine as the logic test runner sees it: one fresh, empty
// database per script, statements run one at a time, query results as
// typed values. The runner knows nothing else of the engine, so the engine
// under test, or a fake in the runner's own tests, plugs in here.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orrivane::sqllogic {

// One value of a result row: NULL, an integer, a floating-point number or a
// text (UTF-8).
using TSqlValue = std::variant<std::monostate, int64_t, double, std::string>;
using TSqlRow = std::vector<TSqlValue>;

// How a statement or query went.
struct TSqlOutcome {
  enum class TKind {
    Done,         // it ran
    NotAccepted,  // our SQL does not accept it (syntax or feature left out)
    Failed,       // accepted, but it raised an error while running
  };
  TKind Kind = TKind::Done;
  // For NotAccepted: a short cause shared by every statement refused for
  // the same reason (the reports group by it). For both failures: the
  // engine's message.
  std::string Cause;
  std::string Message;
};

class ISqlEngine {
 public:
  virtual ~ISqlEngine() = default;

  // The name by which "skipif" and "onlyif" lines name this engine.
  virtual std::string Name() const = 0;

  // Runs a statement that returns no rows.
  virtual TSqlOutcome Execute(const std::string& Sql) = 0;

  // Runs a query; on Done, Rows holds its rows in the order the engine
  // returned them.
  virtual TSqlOutcome Query(const std::string& Sql, std::vector<TSqlRow>& Rows) = 0;
};

}  // namespace orrivane::sqllogic
