#include "desktop/windows/installer/folder_access.h"

#include <windows.h>
#include <sddl.h>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/scoped_localalloc.h"
#include "gtest/gtest.h"

namespace {

base::win::ScopedLocalAlloc Descriptor(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                      &descriptor, nullptr))
      << sddl;
  return base::win::ScopedLocalAlloc(descriptor);
}

// Whether a user who is no administrator may change what a folder holds, by its access list.
TEST(FolderAccessTest, AccountsThatNeedNotBeAdministrators) {
  const struct {
    const wchar_t* sddl;
    bool can_change;
    bool can_replace_below;
  } kCases[] = {
      // Program Files as Windows makes it.
      {L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)", false,
       false},
      {L"O:SYD:(A;OICI;FA;;;BA)(A;OICI;GRGX;;;WD)", false, false},
      // The users' group may change everything.
      {L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)", true, true},
      // ... or only add files (creating a file is no replacing of a folder below).
      {L"O:BAD:(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)", true, false},
      // ... or only what is created below it inherits the right.
      {L"O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;GW;;;AU)", true, false},
      {L"O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;GA;;;AU)", true, true},
      // Changing the access list is every right.
      {L"O:BAD:(A;OICI;FA;;;BA)(A;;WD;;;BU)", true, true},
      // The owner may change the access list.
      {L"O:BUD:(A;OICI;FA;;;BA)", true, true},
      // A denying entry does not make up for an allowing one.
      {L"O:BAD:(D;;FA;;;BU)(A;;FA;;;BU)", true, true},
  };
  // No access list at all: everybody has every right.
  const base::win::ScopedLocalAlloc owner_only = Descriptor(L"O:BA");
  SECURITY_DESCRIPTOR no_access_list = {};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&no_access_list, SECURITY_DESCRIPTOR_REVISION));
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(::GetSecurityDescriptorOwner(owner_only.get(), &owner, &defaulted));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&no_access_list, owner, FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&no_access_list, TRUE, nullptr, FALSE));
  EXPECT_TRUE(AllowsNonAdministrators(&no_access_list, kFolderChangeRights));
  EXPECT_TRUE(AllowsNonAdministrators(&no_access_list, kFolderReplaceRights));

  for (const auto& c : kCases) {
    const base::win::ScopedLocalAlloc descriptor = Descriptor(c.sddl);
    EXPECT_EQ(c.can_change, AllowsNonAdministrators(descriptor.get(), kFolderChangeRights))
        << c.sddl;
    EXPECT_EQ(c.can_replace_below, AllowsNonAdministrators(descriptor.get(), kFolderReplaceRights))
        << c.sddl;
  }
}

TEST(FolderAccessTest, OnlyAnExistingFolderNamedByItsFullPathIsOpened) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath plain = temp.GetPath().Append(L"Plain\\Varnu");
  ASSERT_TRUE(base::CreateDirectory(plain));

  EXPECT_FALSE(HasReparsePointOnPath(plain));
  EXPECT_FALSE(HasReparsePointOnPath(plain.Append(L"not yet\\made")));
  EXPECT_TRUE(OpenFolderForAccessChange(plain).is_valid());
  EXPECT_FALSE(OpenFolderForAccessChange(base::FilePath(L"Plain\\Varnu")).is_valid());
  EXPECT_FALSE(OpenFolderForAccessChange(plain.Append(L"missing")).is_valid());

  // The refusal of a folder that is a link or lies below one is not shown here: Wine presents a
  // symbolic link to a folder as the folder itself, without the reparse-point attribute.
}

}  // namespace
