#include "base/win/file_in_folder.h"

#include <windows.h>

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace base {
namespace win {
namespace {

// The folder that the reader below presents as a link (a junction on Windows): the system under
// test cannot make one that shows as such through a handle.
FileIdentity g_linked_folder;

bool ReadAttributesWithLink(HANDLE handle, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  *attributes = info.dwFileAttributes;
  FileIdentity identity;
  if (ReadFileIdentity(handle, &identity) && identity == g_linked_folder)
    *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return true;
}

FileIdentity IdentityOf(const FilePath& folder) {
  FileIdentity identity;
  const HANDLE handle = ::CreateFileW(folder.value().c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, handle) << folder.value();
  if (handle == INVALID_HANDLE_VALUE) return identity;
  EXPECT_TRUE(ReadFileIdentity(handle, &identity));
  ::CloseHandle(handle);
  return identity;
}

// A drive letter that stands for a folder for as long as it lives (subst, DefineDosDevice).
class ScopedMappedDrive {
 public:
  explicit ScopedMappedDrive(const FilePath& folder) {
    const DWORD used = ::GetLogicalDrives();
    for (wchar_t letter = L'Z'; letter >= L'G'; --letter) {
      const std::wstring drive{letter, L':'};
      wchar_t target[MAX_PATH];
      if ((used & (1u << (letter - L'A'))) || ::QueryDosDeviceW(drive.c_str(), target, MAX_PATH))
        continue;
      if (::DefineDosDeviceW(0, drive.c_str(), folder.value().c_str())) {
        drive_ = drive;
        target_ = folder.value();
      }
      return;
    }
  }
  ~ScopedMappedDrive() {
    if (!drive_.empty()) {
      ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive_.c_str(),
                         target_.c_str());
    }
  }
  // "X:", or empty when no drive could be made.
  const std::wstring& drive() const { return drive_; }

 private:
  std::wstring drive_;
  std::wstring target_;
};

// The folders below the user's profile are the user's: a link on any of them makes the folder
// refused, however the caller spells the folder, because the system resolves every spelling
// through the same folders.
TEST(IsPlainFolderPathTest, ALinkBelowTheTopIsFoundWhateverTheSpelling) {
  ScopedTempDir root;
  ASSERT_TRUE(root.CreateUniqueTempDir());
  const FilePath profile = root.GetPath().Append(L"profile");
  const FilePath app_data = profile.Append(L"Application Data Folder");
  const FilePath temp = app_data.Append(L"Local").Append(L"Temp");
  ASSERT_TRUE(CreateDirectory(temp));
  wchar_t short_temp[MAX_PATH] = L"";
  const DWORD short_length = ::GetShortPathNameW(temp.value().c_str(), short_temp, MAX_PATH);
  ASSERT_TRUE(short_length > 0 && short_length < MAX_PATH);
  ScopedMappedDrive profile_drive(profile);
  ASSERT_FALSE(profile_drive.drive().empty()) << "no drive letter could be mapped";
  ScopedMappedDrive local_drive(app_data.Append(L"Local"));
  ASSERT_FALSE(local_drive.drive().empty()) << "no second drive letter could be mapped";

  const struct {
    const char* spelling;
    std::wstring path;
  } kSpellings[] = {
      {"plain", temp.value()},
      {"\\\\?\\", L"\\\\?\\" + temp.value()},
      {"\\\\.\\", L"\\\\.\\" + temp.value()},
      {"short names", short_temp},
      {"a drive that stands for the profile folder",
       profile_drive.drive() + L"\\Application Data Folder\\Local\\Temp"},
      {"a drive that stands for a folder below the link", local_drive.drive() + L"\\Temp"},
      {"\\\\?\\ and a drive that stands for the profile folder",
       L"\\\\?\\" + profile_drive.drive() + L"\\Application Data Folder\\Local\\Temp"},
  };
  const struct {
    const char* link;
    FilePath linked;  // empty: none
    bool plain;
  } kLinks[] = {
      {"no link", {}, true},
      {"a link on a folder between the profile and the folder", app_data, false},
      {"a link on the folder itself", temp, false},
      {"a link above the profile is not the user's", root.GetPath(), true},
  };
  for (const auto& link : kLinks) {
    g_linked_folder = link.linked.empty() ? FileIdentity() : IdentityOf(link.linked);
    for (const auto& spelling : kSpellings) {
      SCOPED_TRACE(std::string(link.link) + ", folder spelled " + spelling.spelling + ": " +
                   WideToUTF8(spelling.path));
      EXPECT_EQ(link.plain, IsPlainFolderPath(profile, FilePath(spelling.path),
                                              &ReadAttributesWithLink));
    }
  }
  g_linked_folder = FileIdentity();
}

// A folder outside the top is judged by itself; the folders above it are only walked through to
// learn that the top is not among them. One that another program holds open without sharing (or
// that the user may not traverse, but may read the attributes of) does not refuse it: the system
// still reaches the folder, and a refusal costs the caller its files there.
TEST(IsPlainFolderPathTest, AFolderAboveThatOthersHoldDoesNotRefuseAFolderOutsideTheTop) {
  ScopedTempDir root;
  ASSERT_TRUE(root.CreateUniqueTempDir());
  const FilePath profile = root.GetPath().Append(L"profile");
  const FilePath shared = root.GetPath().Append(L"shared");
  const FilePath temp = shared.Append(L"user").Append(L"Temp");
  ASSERT_TRUE(CreateDirectory(profile));
  ASSERT_TRUE(CreateDirectory(temp));
  const HANDLE held = ::CreateFileW(shared.value().c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_TRUE(IsPlainFolderPath(profile, temp));
  ::CloseHandle(held);
}

}  // namespace
}  // namespace win
}  // namespace base
