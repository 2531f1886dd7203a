// Every common query shape of the SQL layer against SQLite on the same data
// (the harness and the shapes live in sqlshapes/).
//
// Usage: bench_sql_shapes [--sizes 10000,100000,1000000] [--only TEXT]
//                         [--sqlite-tuned] [--no-memory] [--min-seconds S]
//                         [--max-seconds S]
//   --sizes         the table sizes, each a run of its own
//   --only          only the shapes whose name contains TEXT (several
//                   texts separated by '|': any of them)
//   --sqlite-tuned  SQLite with PRAGMA mmap_size=1073741824 and
//                   cache_size=-65536 instead of its defaults
//   --no-memory     no process per side for the peak memory of sorts and
//                   groupings
//   --min-seconds   a short shape is repeated until this long (0.2)
//   --max-seconds   a shape whose time at a smaller size, grown with the
//                   rows, passes this is left out at the larger sizes (30)
// Prints per shape and size our time, SQLite's and the ratio, then a table
// of the ratios, the growth from the last size but one to the last, and the
// peak memory. Exits 1 when an answer differed.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/sqlshapes/ShapesHarness.h"

using namespace orrivane::sqlshapes;

namespace {

std::vector<TShape> AllShapes() {
  std::vector<TShape> shapes = SortShapes();
  for (TShape& shape : PlanShapes()) shapes.push_back(std::move(shape));
  return shapes;
}

std::vector<int64_t> ParseSizes(const char* Text) {
  std::vector<int64_t> sizes;
  for (const char* at = Text; *at;) {
    char* end = nullptr;
    sizes.push_back(std::strtoll(at, &end, 10));
    at = *end ? end + 1 : end;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<TShape> shapes = AllShapes();
  if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
    const bool tuned = argc > 5 && std::strcmp(argv[5], "--sqlite-tuned") == 0;
    for (const TShape& shape : shapes)
      if (shape.Name == argv[3]) return MeasureOneShape(argv[2], shape, argv[4], tuned);
    return 2;
  }
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--sizes" && hasValue) {
      options.Sizes = ParseSizes(argv[++i]);
    } else if (arg == "--only" && hasValue) {
      options.Only = argv[++i];
    } else if (arg == "--min-seconds" && hasValue) {
      options.MinSeconds = std::atof(argv[++i]);
    } else if (arg == "--max-seconds" && hasValue) {
      options.MaxSeconds = std::atof(argv[++i]);
    } else if (arg == "--sqlite-tuned") {
      options.SqliteTuned = true;
    } else if (arg == "--no-memory") {
      options.MeasureMemory = false;
    } else {
      std::fprintf(stderr, "unknown argument %s (see the program's head comment)\n", arg.c_str());
      return 2;
    }
  }
  return RunShapes(options, shapes);
}
