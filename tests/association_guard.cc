/*
 * Saves and restores registry subtrees, makes a program see Windows 7 through a per-program
 * AppDefaults key, and clears associations left by earlier installations. ScopedRegistryGuard
 * copies each root into a numbered subkey of one scratch key under HKCU. When destroyed, it
 * deletes every root and copies back the saved ones. A guard should be built before
 * RemoveLeftoverAssociations runs, so that what gets removed returns at the end.
 */
#include "tests/association_guard.h"

#include <utility>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "gtest/gtest.h"

namespace association_guard {

namespace {

namespace snapshot = machine_snapshot;

// Backup i lives at this key plus "\i". Each guard's constructor and destructor delete the whole
// key, so two guards must not be alive at once.
constexpr wchar_t kGuardKey[] = L"Software\\VnTestAssociationGuard";
// The executable's file name is appended to form its per-program key.
constexpr wchar_t kAppDefaults[] = L"Software\\Wine\\AppDefaults\\";

}  // namespace

std::vector<snapshot::RegistryRoot> AssociationRoots() {
  std::vector<snapshot::RegistryRoot> roots;
  // Each hive gets 13 class keys plus Clients; the two HKCU-only keys make 30 roots in all.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (const wchar_t* name :
         {L"http", L"https", L"ftp", L".crx", L".htm", L".html", L".nex", L".vndownload",
          L".shtml", L".xht", L".xhtml", L"VarnuStable", L"VnTestOtherURL"}) {
      roots.push_back({hive, std::wstring(L"Software\\Classes\\") + name});
    }
    roots.push_back({hive, L"Software\\Clients"});
  }
  roots.push_back(
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations"});
  roots.push_back(
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts"});
  return roots;
}

ScopedRegistryGuard::ScopedRegistryGuard(std::vector<snapshot::RegistryRoot> roots)
    : roots_(std::move(roots)) {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kGuardKey);
  for (size_t i = 0; i < roots_.size(); ++i) {
    base::win::RegKey source;
    // existed_ stays parallel to roots_, with one entry per root whether or not the root opens.
    existed_.push_back(source.Open(roots_[i].hive, roots_[i].path.c_str(), KEY_READ) ==
                       ERROR_SUCCESS);
    if (!existed_.back())
      continue;
    // This RegKey constructor creates the backup key. RegCopyTreeW then copies the root's values
    // and subkeys into it.
    base::win::RegKey copy(HKEY_CURRENT_USER, Backup(i).c_str(), KEY_ALL_ACCESS);
    EXPECT_EQ(ERROR_SUCCESS, ::RegCopyTreeW(source.Handle(), nullptr, copy.Handle()))
        << base::WideToUTF8(roots_[i].path);
  }
}

ScopedRegistryGuard::~ScopedRegistryGuard() {
  for (size_t i = 0; i < roots_.size(); ++i) {
    ::RegDeleteTreeW(roots_[i].hive, roots_[i].path.c_str());
    // Every root is deleted first, so anything a case created under a root that did not exist is
    // gone. Only roots that existed get their copy back.
    if (!existed_[i])
      continue;
    base::win::RegKey copy;
    copy.Open(HKEY_CURRENT_USER, Backup(i).c_str(), KEY_READ);
    // The root was just deleted, so this recreates it as the copy's target.
    base::win::RegKey target(roots_[i].hive, roots_[i].path.c_str(), KEY_ALL_ACCESS);
    ::RegCopyTreeW(copy.Handle(), nullptr, target.Handle());
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kGuardKey);
}

std::wstring ScopedRegistryGuard::Backup(size_t i) {
  return std::wstring(kGuardKey) + L"\\" + std::to_wstring(i);
}

// Writes Version=win7 for that file name. The destructor deletes the whole key, including anything
// else written under it.
ScopedWindows7::ScopedWindows7(const std::wstring& exe_name) : key_(kAppDefaults + exe_name) {
  EXPECT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_CURRENT_USER, key_.c_str(), KEY_ALL_ACCESS)
                               .WriteValue(L"Version", L"win7"));
}

ScopedWindows7::~ScopedWindows7() { ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

std::wstring Read(HKEY hive, const std::wstring& key, const wchar_t* name) {
  base::win::RegKey reg_key;
  std::wstring value;
  if (reg_key.Open(hive, key.c_str(), KEY_READ) != ERROR_SUCCESS ||
      reg_key.ReadValue(name, &value) != ERROR_SUCCESS) {
    return L"<none>";
  }
  return value;
}

void RemoveLeftoverAssociations() {
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // Keys only the browser makes go whole; of the shared file types only the class they name.
    for (const wchar_t* name : {L"http", L"https", L"ftp", L".crx", L".nex", L"VarnuStable"}) {
      const std::wstring key = std::wstring(L"Software\\Classes\\") + name;
      // The command is lowercased so that "Launcher.exe" also matches.
      const std::wstring command =
          base::ToLowerASCII(Read(hive, key + L"\\shell\\open\\command"));
      // A key is deleted when it is the class key itself, when its default value names that class,
      // or when its open command mentions launcher.exe.
      if (std::wstring(name) == L"VarnuStable" || Read(hive, key) == L"VarnuStable" ||
          command.find(L"launcher.exe") != std::wstring::npos) {
        ::RegDeleteTreeW(hive, key.c_str());
      }
    }
    // Shared extensions are kept, and only their default value is deleted when it names the class.
    // An extension pointing at another class is left alone.
    for (const wchar_t* name : {L".htm", L".html", L".vndownload", L".shtml", L".xht", L".xhtml"}) {
      const std::wstring key = std::wstring(L"Software\\Classes\\") + name;
      base::win::RegKey type;
      if (Read(hive, key) == L"VarnuStable" &&
          type.Open(hive, key.c_str(), KEY_SET_VALUE) == ERROR_SUCCESS) {
        type.DeleteValue(nullptr);
      }
    }
    // Only the default value is removed, and only when it names the class. The StartMenuInternet
    // key itself stays.
    if (Read(hive, L"Software\\Clients\\StartMenuInternet") == L"VarnuStable") {
      base::win::RegKey clients;
      if (clients.Open(hive, L"Software\\Clients\\StartMenuInternet", KEY_SET_VALUE) ==
          ERROR_SUCCESS) {
        clients.DeleteValue(nullptr);
      }
    }
    ::RegDeleteTreeW(hive, L"Software\\Clients\\StartMenuInternet\\VarnuStable");
    // What those installations kept to give back at their uninstallation would be taken for this
    // one's (the first record wins).
    ::RegDeleteTreeW(hive, L"Software\\Varnu Software\\Previous Associations");
    ::RegDeleteTreeW(hive, L"Software\\Varnu Software\\Previous User Choices");
    base::win::RegKey company;
    // Only this one value is deleted. The company key and its other values stay.
    if (company.Open(hive, L"Software\\Varnu Software", KEY_SET_VALUE) == ERROR_SUCCESS)
      company.DeleteValue(L"Previous Default Browser");
  }
}

}  // namespace association_guard
