#include "platform/environment.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide.h"

namespace quire::platform {

std::optional<std::string> environment_value(const char* name) {
  const std::wstring wide_name = widen(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;  // unset (an empty value needs a size of 1)
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;  // changed between the two calls
  return narrow(value.data(), static_cast<int>(length));
}

}  // namespace quire::platform
