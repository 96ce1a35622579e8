/*
 * Identifies a file by its volume's serial number and its file index, reached by path or through
 * standard output. Both routes end in identity_of_handle, which leaves the handle open:
 * identity_of closes the one it opened, while the standard output handle stays the process's. The
 * null device is known by name instead, and owners come from the file's security descriptor.
 */
#include "platform/file_identity.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/windows/wide.h"

namespace quire::platform {

namespace {

std::optional<FileIdentity> identity_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return std::nullopt;
  // High 1 and low 2 give 0x100000002.
  return FileIdentity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
  // No access rights are asked for, as only metadata is read; backup semantics lets a directory
  // open too, and links are followed.
  const HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = identity_of_handle(h);
  CloseHandle(h);
  return identity;
}

std::optional<FileIdentity> standard_output_identity() { return identity_of_handle(GetStdHandle(STD_OUTPUT_HANDLE)); }

// The device has no file index to compare; its names are fixed.
bool is_null_device(const std::string& path) {
  std::string name = path;
  // "//./NUL" becomes "\\.\nul"; bytes outside A to Z, UTF-8 ones included, keep their value.
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c == '/' ? '\\' : c);
  return name == "nul" || name == "\\\\.\\nul" || name == "\\\\?\\nul";
}

// The account's name as DOMAIN\\name, else the SID as text.
std::string owner_of(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring wide = widen(path);
  if (GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return {};
  std::string text = "another user";
  std::vector<wchar_t> name(256), domain(256);
  DWORD name_size = static_cast<DWORD>(name.size()), domain_size = static_cast<DWORD>(domain.size());
  SID_NAME_USE use{};
  wchar_t* sid_text = nullptr;
  if (LookupAccountSidW(nullptr, owner, name.data(), &name_size, domain.data(), &domain_size, &use)) {
    text = (domain_size > 0 ? narrow(domain.data()) + "\\" : std::string()) + narrow(name.data());
  } else if (ConvertSidToStringSidW(owner, &sid_text)) {
    text = narrow(sid_text);
    LocalFree(sid_text);
  }
  // `owner` points into the descriptor, so this waits until both lookups are done.
  LocalFree(descriptor);
  return text;
}

}  // namespace quire::platform
