#include "base/win/file_in_folder.h"

#include <winternl.h>

namespace base {
namespace win {

LONG OpenFileInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, HANDLE* file) {
  using NtCreateFileFunction =
      NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                       ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  // ntdll is in every process; looked up so that the binaries import nothing from it.
  static const auto nt_create_file = reinterpret_cast<NtCreateFileFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
  if (!nt_create_file || name.empty() || name.size() * sizeof(wchar_t) >= 0xFFFF ||
      name.find_first_of(L"\\/") != std::wstring::npos) {
    return kStatusInvalidParameter;
  }
  UNICODE_STRING object_name;
  object_name.Buffer = const_cast<wchar_t*>(name.c_str());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES object_attributes;
  InitializeObjectAttributes(&object_attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io_status = {};
  HANDLE opened = nullptr;
  const NTSTATUS status = nt_create_file(
      &opened, access | SYNCHRONIZE, &object_attributes, &io_status, nullptr, FILE_ATTRIBUTE_NORMAL,
      share, disposition,
      FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (status >= 0)
    *file = opened;
  return status;
}

}  // namespace win
}  // namespace base
