// Where a byte string lies on disk: every regular file this process holds
// open (nameless temporary files included, reached through /proc/self/fd)
// and every file under a folder. Tests of what must never reach a disk in
// the clear search both for a recognisable marker.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orrivane::testing {

// Whether the file at Path holds Needle anywhere.
inline bool FileHolds(const std::filesystem::path& Path, const std::string& Needle) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::search(content.begin(), content.end(), Needle.begin(), Needle.end()) != content.end();
}

// The open regular files and the files under Folder that hold Needle, each
// named by its descriptor link's target or its path.
inline std::vector<std::string> FilesHolding(const std::string& Needle, const std::string& Folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    struct stat st;
    // Pipes, sockets, terminals and the folder being read are not files.
    if (stat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (FileHolds(entry.path(), Needle)) found.push_back(std::filesystem::read_symlink(entry.path(), ec).string());
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder, ec))
    if (entry.is_regular_file() && FileHolds(entry.path(), Needle)) found.push_back(entry.path().string());
  return found;
}

}  // namespace orrivane::testing
