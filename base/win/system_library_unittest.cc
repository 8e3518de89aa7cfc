#include "base/win/system_library.h"

#include <string>

#include "base/strings/string_util.h"
#include "gtest/gtest.h"

namespace base::win {
namespace {

std::wstring ModuleFolder(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  const std::wstring file(path, length);
  return file.substr(0, file.find_last_of(L'\\'));
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length);
}

TEST(SystemLibraryTest, LoadsFromTheSystemFolder) {
  HMODULE module = LoadSystemLibrary(L"secur32.dll");
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(ToLowerASCII(SystemFolder()), ToLowerASCII(ModuleFolder(module)));
  EXPECT_NE(nullptr, GetSystemLibraryProc(L"secur32.dll", "GetUserNameExW"));
  EXPECT_EQ(nullptr, GetSystemLibraryProc(L"secur32.dll", "NoSuchFunctionVn"));
}

// Only a bare file name is looked up, and only in the system folder.
TEST(SystemLibraryTest, RefusesWhatIsNotABareNameOfASystemLibrary) {
  const std::wstring secur32_path = SystemFolder() + L"\\secur32.dll";
  const wchar_t* const kNames[] = {
      nullptr,
      L"",
      L".",
      L"..",
      secur32_path.c_str(),
      L"..\\system32\\secur32.dll",
      L"sub/secur32.dll",
      L"C:secur32.dll",
      L"no_such_library_vn.dll",
  };
  for (const wchar_t* name : kNames) {
    EXPECT_EQ(nullptr, LoadSystemLibrary(name)) << (name ? name : L"(null)");
    EXPECT_EQ(nullptr, GetSystemLibraryProc(name, "GetUserNameExW")) << (name ? name : L"(null)");
  }
}

}  // namespace
}  // namespace base::win
