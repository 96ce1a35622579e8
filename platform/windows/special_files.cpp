#include "platform/special_files.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace quire::platform {

bool make_fifo(const std::string&, std::string& why) {
  why = "Windows has no FIFOs in its filesystems";
  return false;
}

FifoWriter::~FifoWriter() = default;

bool FifoWriter::open(const std::string&) { return false; }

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
