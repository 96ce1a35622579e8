/*
 * Converts between UTF-8 and UTF-16 in two passes, the first to size the buffer and the second to
 * fill it.
 */
#include "platform/windows/wide.h"

namespace quire::platform {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string narrow(const wchar_t* utf16, int length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16, length, utf8.data(), n, nullptr, nullptr);
  // A length of -1 counts the terminator too: for "ab" n is 3, and 2 bytes are kept.
  if (length < 0) utf8.pop_back();  // the terminating zero
  return utf8;
}

}  // namespace quire::platform
