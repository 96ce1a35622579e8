/*
 * Content passes between disk and memory byte for byte, and file streams that fail do so silently,
 * so a test notices only through what it compares.
 */
#pragma once
// Whole-file reads and writes and directory listings for the tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace quire {

inline std::string slurp(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream truncates old content and closes when this statement ends, so later reads
  // find the bytes.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The names of the entries of `dir`.
inline std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  // Subdirectories and dot files are listed too, without descending; a missing directory throws.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace quire
