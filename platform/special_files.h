#pragma once
// Files and filesystems that tests plant to see how a run copes with them.
// Each is missing on some systems; the reason then comes back in `why`.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quire::platform {

// Makes `link` a symbolic link to `target` (a file, or a name of none).
// False, with `why`, where this system makes no link that it then shows as
// one (on Windows without the right to make links, and under wine, which
// reports the link made yet makes none); throws
// std::filesystem::filesystem_error on any other failure.
bool make_symlink(const std::string& target, const std::string& link, std::string& why);

// Makes a FIFO at `path`.
bool make_fifo(const std::string& path, std::string& why);

// The writing end of a FIFO, opened without waiting for a reader.
class FifoWriter {
 public:
  FifoWriter() = default;
  ~FifoWriter();
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;
  // False while no process has the FIFO open for reading.
  bool open(const std::string& path);

 private:
  int fd_ = -1;
};

// A stream that reads `size` bytes from `data` (kept by the caller), or null.
std::FILE* open_bytes(const std::uint8_t* data, std::size_t size);

// A device on which every write fails for want of room, or "" where there is none.
std::string full_device();

// A filesystem of `megabytes` mounted on the directory `at` for the object's
// lifetime (it needs the right to mount).
class SmallFilesystem {
 public:
  SmallFilesystem() = default;
  ~SmallFilesystem();
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;
  bool mount(const std::string& at, int megabytes, std::string& why);

 private:
  std::string at_;
};

// Gives the file `path` to another user than the one running (it needs the
// right to); false, with `why`, where this process cannot.
bool give_to_another_user(const std::string& path, std::string& why);
// Lets others than the owner write to the file `path`; false, with `why`,
// where a file has no such bits (Windows: the folder's access rules stand).
bool make_writable_by_others(const std::string& path, std::string& why);

// A limit on the size of the files this process writes, in place for the
// object's lifetime (POSIX only: `why` says so elsewhere).
class FileSizeLimit {
 public:
  FileSizeLimit() = default;
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set(std::uint64_t bytes, std::string& why);

 private:
  std::uint64_t before_ = 0;
  bool set_ = false;
};

// An exclusive lock on the file `path` (created when missing), held for the
// object's lifetime, so that processes running side by side take turns.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace quire::platform
