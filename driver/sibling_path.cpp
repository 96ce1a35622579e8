/*
 * Builds the paths of files kept beside another file and recognises names made from a temporary
 * pattern. The core is sibling_path, which splits a path, wraps its last part in prefix and suffix
 * and, where that is too long for the folder, cuts it and adds a hash tag. On top of it,
 * run_file_path chooses which file to sit beside.
 */
#include "driver/sibling_path.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/file_system.h"

namespace quire {

namespace {

// FNV-1a, as eight hex digits: fixed, so a sibling is found again by a later run.
std::string tag_of(const std::string& name) {
  uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h));
  return std::string("~") + hex;
}

// UTF-8 continuation bytes have 10 as their top bits: 0xA9 masks to 0x80 and starts nothing, 0x41
// masks to 0x40 and does.
bool starts_a_character(char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }

// The longest start of `name` that ends between two UTF-8 characters and
// is at most `room` long as the file system counts.
std::string start_within(const std::string& name, size_t room) {
  size_t cut = 0;
  for (size_t end = 1; end <= name.size(); ++end) {
    // Lengths that would split a character are passed over: for an ASCII letter and a two-byte
    // one, 1 and 3 are tried, 2 is not.
    if (end < name.size() && !starts_a_character(name[end])) continue;
    if (platform::name_length(name.substr(0, end)) > room) break;
    cut = end;
  }
  return name.substr(0, cut);
}

}  // namespace

std::string joined(const std::string& directory, const std::string& name) {
  // The directory must not be empty, as back() needs a character; directory_of gives at least one.
  const bool ends_in_separator = std::string(platform::kPathSeparators).find(directory.back()) != std::string::npos;
  return ends_in_separator ? directory + name : directory + platform::kPathSeparator + name;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of(platform::kPathSeparators);
  if (slash == std::string::npos) return ".";
  // A separator at the very start is the root and is kept: "/a" gives "/", "/a/b" gives "/a".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const size_t slash = path.find_last_of(platform::kPathSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sibling_path(const std::string& path, const std::string& suffix, const char* prefix) {
  const std::string directory = directory_of(path);
  const std::string base = base_name_of(path);
  const size_t longest = platform::longest_name(directory);
  const auto hidden = [&](const std::string& middle) { return std::string(prefix).append(middle).append(suffix); };
  std::string name = hidden(base);
  if (platform::name_length(name) > longest) {
    const std::string tag = tag_of(base);
    const size_t fixed = platform::name_length(hidden(tag));
    // The tag hashes the whole name, so long names that share a start still get different
    // siblings, barring a hash collision. With 255 allowed and 20 fixed, tag included, up to 235
    // of the name stay.
    if (fixed < longest) name = hidden(start_within(base, longest - fixed).append(tag));
  }
  return joined(directory, name);
}

std::string output_target(const std::string& output_path) { return platform::resolved_path(output_path); }

std::string run_file_path(const std::string& archive_path, const std::string& output_path, const std::string& suffix) {
  if (!output_path.empty() && output_path != "-") {
    const std::string target = output_target(output_path);
    if (platform::path_info(target).kind != platform::PathKind::kOther) return sibling_path(target, suffix);
  }
  // The archive's folder is dropped, so the file lands in the working directory; an OUTPUT that is
  // a device or pipe comes here too.
  return sibling_path(base_name_of(archive_path), suffix);
}

bool fits_pattern(const std::string& pattern, const std::string& name) {
  constexpr size_t kUnique = 6;
  if (pattern.size() < kUnique || name.size() < kUnique) return false;
  const auto alphanumeric = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  const size_t tail = name.size() - kUnique;
  // The pattern's own last six characters are not looked at: ".a.XXXXXX" takes ".a.k3Zp9Q" but not
  // ".a.k3Zp9_".
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(tail), name.end(), alphanumeric) &&
         platform::same_name(pattern.substr(0, pattern.size() - kUnique), name.substr(0, tail));
}

}  // namespace quire
