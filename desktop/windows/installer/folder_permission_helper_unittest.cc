#include "desktop/windows/installer/folder_permission_helper.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/cleanup_batch.h"
#include "gtest/gtest.h"

namespace {

// Puts the owner and the protected access list of |sddl| on |path|.
bool SetOwnerAndDacl(const base::FilePath& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw,
                                                              nullptr)) {
    return false;
  }
  base::win::ScopedLocalAlloc descriptor(raw);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  if (!::GetSecurityDescriptorOwner(raw, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted)) {
    return false;
  }
  return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.value().c_str()), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     PROTECTED_DACL_SECURITY_INFORMATION,
                                 owner, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

// The elevated process starts an uninstaller's "k.bat" only from a folder that nobody but an
// administrator can change: there, whoever may write the batch file may choose what the
// administrator runs.
TEST(RunUninstallBatchTest, NotStartedFromAFolderThatUsersCanChange) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath folder = temp.GetPath().Append(L"Varnu");
  ASSERT_TRUE(base::CreateDirectory(folder));
  CleanupBatch batch;
  batch.install_folder = folder;
  batch.backend_pid = 10;
  ASSERT_TRUE(batch.AddFile(folder.Append(L"5.1\\a.dll"), true));
  const std::string text = BuildCleanupBatch(batch, ::GetOEMCP());
  const base::FilePath batch_file = folder.Append(kCleanupBatchName);
  ASSERT_TRUE(base::WriteFile(batch_file, text));

  // The users' group may write into the folder. (A folder that only administrators can change
  // cannot be made here: Wine shows the drive root itself as changeable by its user.)
  ASSERT_TRUE(SetOwnerAndDacl(
      folder, L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;BU)"));
  std::vector<base::FilePath> started;
  ScopedCleanupBatchLaunchForTesting launch([&started](const base::FilePath& file) {
    started.push_back(file);
    return true;
  });
  RunUninstallBatch(folder);
  EXPECT_TRUE(started.empty());
  std::string left;
  ASSERT_TRUE(base::ReadFileToString(batch_file, &left));
  EXPECT_EQ(text, left);
}

}  // namespace
