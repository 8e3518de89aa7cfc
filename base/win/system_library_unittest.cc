/*
 * Checks that system libraries load from the system folder and that anything other than a bare,
 * existing name yields nullptr from both LoadSystemLibrary and GetSystemLibraryProc. It also
 * checks that comctl32 comes from the side-by-side store only while an activation context naming
 * version 6 is active. The helpers read folders and versions straight from Windows to compare
 * against.
 */
#include "base/win/system_library.h"

#include <string>

#include "base/strings/string_util.h"
#include "gtest/gtest.h"

namespace base::win {
namespace {

// The folder part of the module's path, everything before the last backslash, so it can be
// compared with the system folder.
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
  // Both sides are lowered because Windows paths compare without case, and the two calls may spell
  // the folder differently.
  EXPECT_EQ(ToLowerASCII(SystemFolder()), ToLowerASCII(ModuleFolder(module)));
  EXPECT_NE(nullptr, GetSystemLibraryProc(L"secur32.dll", "GetUserNameExW"));
  // A library that loads still gives nullptr for an export it does not have.
  EXPECT_EQ(nullptr, GetSystemLibraryProc(L"secur32.dll", "NoSuchFunctionVn"));
}

// Only a bare file name is looked up, and only in the system folder.
TEST(SystemLibraryTest, RefusesWhatIsNotABareNameOfASystemLibrary) {
  const std::wstring secur32_path = SystemFolder() + L"\\secur32.dll";
  // Each entry fails for a different reason: the null and empty names, the dot names, a full path
  // (even the right one), a relative path, a forward slash, and a drive-relative name. The last is
  // a bare name that no system library has, which passes the name check but fails to load.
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

// The common controls' version: 6 comes from the side-by-side store, 5 from the system folder.
DWORD CommonControlsMajorVersion(HMODULE module) {
  // Laid out with the size field first, as DllGetVersion expects, and the size is set before the
  // call.
  struct DllVersion {
    DWORD size, major, minor, build, platform;
  } version = {sizeof(DllVersion), 0, 0, 0, 0};
  using DllGetVersionFunction = HRESULT(CALLBACK*)(DllVersion*);
  auto get_version = reinterpret_cast<DllGetVersionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(module, "DllGetVersion")));
  // Zero when the library has no DllGetVersion or the call fails, so the caller's comparison with
  // 6 then fails.
  if (!get_version || FAILED(get_version(&version))) return 0;
  return version.major;
}

TEST(SystemLibraryTest, SideBySideLibraryComesFromTheStoreOnlyWhenTheContextNamesIt) {
  // This program's own context names no common controls: the system folder's copy.
  HMODULE system_copy = LoadSideBySideOrSystemLibrary(L"comctl32.dll");
  ASSERT_NE(nullptr, system_copy);
  EXPECT_EQ(ToLowerASCII(SystemFolder()), ToLowerASCII(ModuleFolder(system_copy)));
  EXPECT_EQ(nullptr, LoadSideBySideOrSystemLibrary(L"..\\comctl32.dll"));
  EXPECT_EQ(nullptr, LoadSideBySideOrSystemLibrary(nullptr));

  // A context made from a manifest that names version 6, as the host program's does.
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
  const std::wstring manifest_path = std::wstring(temp) + L"vn_side_by_side_test.manifest";
  const char kManifest[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><dependency>"
      "<dependentAssembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
      "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" "
      "language=\"*\"/></dependentAssembly></dependency></assembly>";
  HANDLE file = ::CreateFileW(manifest_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  ::WriteFile(file, kManifest, sizeof(kManifest) - 1, &written, nullptr);
  ::CloseHandle(file);
  ACTCTXW context_info = {};
  context_info.cbSize = sizeof(context_info);
  context_info.lpSource = manifest_path.c_str();
  HANDLE context = ::CreateActCtxW(&context_info);
  ::DeleteFileW(manifest_path.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, context) << ::GetLastError();
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(::ActivateActCtx(context, &cookie));
  ACTCTX_SECTION_KEYED_DATA redirection = {};
  redirection.cbSize = sizeof(redirection);
  const bool redirected = ::FindActCtxSectionStringW(
      0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &redirection);
  HMODULE store_copy = LoadSideBySideOrSystemLibrary(L"comctl32.dll");
  ::DeactivateActCtx(0, cookie);
  ::ReleaseActCtx(context);
  // Expectations are checked only after the context is deactivated and released. An ASSERT that
  // fails returns from the test, so this order means it cannot leave the context active on the
  // thread.
  EXPECT_TRUE(redirected);
  ASSERT_NE(nullptr, store_copy);
  // Windows maps the store's version 6 beside the system folder's; Wine serves both versions from
  // one built-in library that asks the caller's context which one it is.
  if (store_copy != system_copy) {
    EXPECT_EQ(6u, CommonControlsMajorVersion(store_copy));
  }
}

}  // namespace
}  // namespace base::win
