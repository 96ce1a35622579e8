#include "platform/special_files.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/windows/wide.h"

namespace quire::platform {

// The C++ library's own symlink call is missing here.
void make_symlink(const std::string& target, const std::string& link) {
  if (!CreateSymbolicLinkW(widen(link).c_str(), widen(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    throw std::filesystem::filesystem_error("cannot create symlink", target, link,
                                            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

bool make_fifo(const std::string&, std::string& why) {
  why = "Windows has no FIFOs in its filesystems";
  return false;
}

FifoWriter::~FifoWriter() = default;

bool FifoWriter::open(const std::string&) { return false; }

// No stream over memory here: a temporary file holds the bytes.
std::FILE* open_bytes(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::tmpfile();
  if (file != nullptr && (std::fwrite(data, 1, size, file) != size || std::fseek(file, 0, SEEK_SET) != 0)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::string full_device() { return ""; }

SmallFilesystem::~SmallFilesystem() = default;

bool SmallFilesystem::mount(const std::string&, int, std::string& why) {
  why = "Windows has no size-limited filesystem that a test can mount";
  return false;
}

FileLock::FileLock(const std::string& path) {
  const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole{};
  LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileLock::~FileLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace quire::platform
