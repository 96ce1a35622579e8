#pragma once
// What the Windows forms share: UTF-8 to UTF-16 and back, and the HANDLE a
// NativeFile holds.
#include <windows.h>

#include <string>

#include "platform/native_file.h"

namespace quire::platform {

std::wstring widen(const std::string& utf8);
std::string narrow(const wchar_t* utf16, int length = -1);

inline HANDLE handle_of(const NativeFile& file) { return reinterpret_cast<HANDLE>(file.handle()); }
inline NativeFile file_of(HANDLE handle) { return NativeFile(reinterpret_cast<intptr_t>(handle)); }

}  // namespace quire::platform
