// Test helper: in a redirected registry, asks InstallInfo of a per-user installation to make it the
// default for one protocol, as this process's Windows version decides, and prints the result and the
// redirected HKEY_CURRENT_USER ("result=1" or "result=0", then one line per key and value).

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/command_line.h"
#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/install_info_impl.h"

int main() {
  base::CommandLine::Init(0, nullptr);
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  const base::FilePath folder = command_line.GetSwitchValuePath("folder");
  const std::wstring name = command_line.GetSwitchValueNative("name");
  if (folder.empty() || name.empty() || FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    return 2;

  int result = 2;
  {
    base::test::RegistryOverride registry;
    if (!registry.Override(HKEY_CURRENT_USER) || !registry.Override(HKEY_LOCAL_MACHINE) ||
        !registry.OverrideClassesRoot(HKEY_CURRENT_USER))
      return 2;
    base::win::RegKey(HKEY_LOCAL_MACHINE, L"Software", KEY_ALL_ACCESS);
    base::win::RegKey choice(
        HKEY_CURRENT_USER,
        (L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\" + name +
         L"\\UserChoice").c_str(),
        KEY_ALL_ACCESS);
    choice.WriteValue(L"ProgId", L"OtherURL");
    choice.Close();

    InstallLog per_user;
    per_user.all_users = false;
    FolderInstallInfo info(folder, per_user);
    result = info.SetDefaultFor(name, false) ? 1 : 0;
    std::printf("result=%d\n", result);
    for (const std::string& line : registry.Dump(HKEY_CURRENT_USER)) std::printf("%s\n", line.c_str());
  }
  ::CoUninitialize();
  return 0;
}
