/*
 * Tests the security helpers against a per-test registry key under HKEY_CURRENT_USER and a
 * temporary file. DACLs are set from SDDL text and read back as SDDL, so before-and-after states
 * can be compared as strings. The fixture creates the key, each test narrows its DACL through
 * RestrictTo, and TearDown gives the user full control again before deleting the key. Access is
 * judged both by HasAccess and by an actual open-and-write of a value.
 */
#include "desktop/windows/installer/service/security_utils.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <type_traits>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "gtest/gtest.h"

namespace {

// Closes registry handles held in ScopedKey when they go out of scope.
struct RegCloseKeyDeleter {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using ScopedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegCloseKeyDeleter>;

// The object's owner or DACL as SDDL text ("" on failure).
std::wstring GetSddl(const std::wstring& object_name, SE_OBJECT_TYPE type,
                     SECURITY_INFORMATION what) {
  // SDDL_REVISION_1 is the only SDDL revision, and the same |what| selects both the part read and
  // the part printed.
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  if (GetNamedSecurityInfoW(object_name.c_str(), type, what, nullptr, nullptr, nullptr, nullptr,
                            &raw_descriptor) != ERROR_SUCCESS) {
    return L"";
  }
  std::unique_ptr<void, base::win::LocalAllocDeleter> descriptor(raw_descriptor);
  wchar_t* raw_text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1, what,
                                                            &raw_text, nullptr)) {
    return L"";
  }
  std::unique_ptr<wchar_t, base::win::LocalAllocDeleter> text(raw_text);
  return text.get();
}

std::wstring GetDaclSddl(const std::wstring& object_name, SE_OBJECT_TYPE type) {
  return GetSddl(object_name, type, DACL_SECURITY_INFORMATION);
}

// Replaces the object's DACL by the one in |sddl| (a "D:..." text).
bool SetDaclFromSddl(const std::wstring& object_name, SE_OBJECT_TYPE type, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &raw_descriptor, nullptr)) {
    return false;
  }
  std::unique_ptr<void, base::win::LocalAllocDeleter> descriptor(raw_descriptor);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // Only the DACL of the parsed descriptor is used. It is written as protected, so entries
  // inherited from the parent key do not mix into what the tests compare.
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted))
    return false;
  std::wstring name = object_name;
  return SetNamedSecurityInfoW(name.data(), type,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

// A key of its own under HKCU\Software, deleted afterwards, whose DACL the tests restrict.
class SecurityUtilsRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    user_sid_ = GetProcessUserSidString();
    ASSERT_FALSE(user_sid_.empty());
    // The process id and tick count keep concurrent or leftover runs from sharing a key.
    key_path_ = L"Software\\VarnuSecurityUtilsTest" + std::to_wstring(GetCurrentProcessId()) +
                L"_" + std::to_wstring(GetTickCount());
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // The handle is closed as SetUp ends; tests reopen the key by path, so each open is checked
    // against the current DACL.
    ScopedKey created_key(key);
    GetSecurityObjectName(HKEY_CURRENT_USER, key_path_, &object_name_);
  }

  void TearDown() override {
    // A test may leave a DACL without the right to delete the key, so full control is given back
    // before RegDeleteKeyW. The result is ignored; the delete's own check reports any failure.
    SetDaclFromSddl(object_name_, SE_REGISTRY_KEY, L"D:P(A;;KA;;;" + user_sid_ + L")");
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, key_path_.c_str()));
  }

  // Makes |aces| (SDDL entries, "{user}" standing for the user's SID) the key's whole DACL.
  void RestrictTo(std::wstring aces) {
    // The search restarts from the start after each replacement; this ends because a SID string
    // never contains "{user}".
    for (size_t at = aces.find(L"{user}"); at != std::wstring::npos; at = aces.find(L"{user}"))
      aces.replace(at, 6, user_sid_);
    ASSERT_TRUE(SetDaclFromSddl(object_name_, SE_REGISTRY_KEY, L"D:P" + aces)) << aces;
  }

  // Checks real access by opening with KEY_SET_VALUE and writing a DWORD, independent of
  // HasAccess.
  bool CanWriteValue() {
    HKEY raw_key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, KEY_SET_VALUE, &raw_key) !=
        ERROR_SUCCESS) {
      return false;
    }
    ScopedKey key(raw_key);
    const DWORD value = 1;
    return RegSetValueExW(key.get(), L"probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value)) == ERROR_SUCCESS;
  }

  std::wstring user_sid_;
  std::wstring key_path_;
  std::wstring object_name_;
};

TEST_F(SecurityUtilsRegistryTest, HasAccessFollowsTheDacl) {
  // KR covers KEY_QUERY_VALUE but not KEY_SET_VALUE. The combined request fails because every
  // requested right must be granted.
  RestrictTo(L"(A;;KR;;;{user})");
  ASSERT_FALSE(CanWriteValue());
  EXPECT_TRUE(HasAccess(object_name_, SE_REGISTRY_KEY, KEY_QUERY_VALUE));
  EXPECT_FALSE(HasAccess(object_name_, SE_REGISTRY_KEY, KEY_SET_VALUE));
  EXPECT_FALSE(HasAccess(object_name_, SE_REGISTRY_KEY, KEY_QUERY_VALUE | KEY_SET_VALUE));

  RestrictTo(L"(A;;KA;;;{user})");
  EXPECT_TRUE(HasAccess(object_name_, SE_REGISTRY_KEY, KEY_SET_VALUE));
}

TEST_F(SecurityUtilsRegistryTest, TemporaryGrantIsRestored) {
  RestrictTo(L"(A;;KR;;;{user})");
  // The baseline is captured after restricting, so the final comparison shows RestoreAccess put
  // back exactly this DACL.
  const std::wstring original = GetDaclSddl(object_name_, SE_REGISTRY_KEY);
  ASSERT_FALSE(original.empty());

  std::unique_ptr<SavedSecurityInfo> saved;
  ASSERT_TRUE(GrantAccess(object_name_, SE_REGISTRY_KEY, KEY_SET_VALUE, false, &saved));
  ASSERT_TRUE(saved);
  EXPECT_EQ(object_name_, saved->object_name());
  EXPECT_EQ(SE_REGISTRY_KEY, saved->object_type());
  EXPECT_TRUE(CanWriteValue());
  EXPECT_TRUE(HasAccess(object_name_, SE_REGISTRY_KEY, KEY_SET_VALUE));
  EXPECT_NE(original, GetDaclSddl(object_name_, SE_REGISTRY_KEY));

  EXPECT_TRUE(RestoreAccess(std::move(saved)));
  EXPECT_FALSE(CanWriteValue());
  EXPECT_EQ(original, GetDaclSddl(object_name_, SE_REGISTRY_KEY));
}

TEST_F(SecurityUtilsRegistryTest, PermanentGrantKeepsNoRecord) {
  RestrictTo(L"(A;;KR;;;{user})");
  // The record is pre-filled to show that GrantAccess clears it even for a permanent change.
  // Restoring the resulting null then returns false and leaves write access in place.
  std::unique_ptr<SavedSecurityInfo> saved =
      std::make_unique<SavedSecurityInfo>(L"stale", SE_FILE_OBJECT, nullptr, nullptr);
  ASSERT_TRUE(GrantAccess(object_name_, SE_REGISTRY_KEY, KEY_SET_VALUE, true, &saved));
  EXPECT_FALSE(saved);
  EXPECT_TRUE(CanWriteValue());
  EXPECT_FALSE(RestoreAccess(std::move(saved)));
  EXPECT_TRUE(CanWriteValue());
}

TEST_F(SecurityUtilsRegistryTest, GrantLiftsDenyEntriesThatApplyToTheUser) {
  // KEY_SET_VALUE (0x2) is denied outright; an added grant alone would not beat the deny entry.
  const wchar_t* kCases[] = {
      L"(D;;0x2;;;{user})(A;;KA;;;{user})",
      L"(D;;0x2;;;WD)(A;;KA;;;{user})",  // Everyone
      L"(D;;0x2;;;BA)(A;;KA;;;{user})",  // Administrators, which the user is one of
      // A deny entry for someone else is kept, and does not stand in the way.
      L"(D;;KA;;;S-1-5-21-1-2-3-4242)(A;;KR;;;{user})",
  };
  for (const wchar_t* aces : kCases) {
    SCOPED_TRACE(aces);
    // Each case starts from a freshly restricted DACL. In the last one the deny names another SID,
    // so the grant must add KEY_SET_VALUE while that deny entry stays.
    RestrictTo(aces);
    ASSERT_FALSE(CanWriteValue());
    const std::wstring original = GetDaclSddl(object_name_, SE_REGISTRY_KEY);

    std::unique_ptr<SavedSecurityInfo> saved;
    ASSERT_TRUE(GrantAccess(object_name_, SE_REGISTRY_KEY, KEY_SET_VALUE, false, &saved));
    EXPECT_TRUE(CanWriteValue()) << GetDaclSddl(object_name_, SE_REGISTRY_KEY);
    EXPECT_TRUE(RestoreAccess(std::move(saved)));
    EXPECT_FALSE(CanWriteValue());
    EXPECT_EQ(original, GetDaclSddl(object_name_, SE_REGISTRY_KEY));
  }
}

TEST_F(SecurityUtilsRegistryTest, TakeOwnershipMakesAdministratorsTheOwner) {
  ASSERT_TRUE(TakeOwnership(object_name_, SE_REGISTRY_KEY));
  // "O:BA" is the SDDL owner form for BUILTIN\Administrators. This needs a process that can enable
  // the take-ownership privilege.
  EXPECT_EQ(L"O:BA", GetSddl(object_name_, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION));
}

TEST(SecurityUtilsTest, MissingObjectsAndUnsupportedTypes) {
  const std::wstring missing_key = L"CURRENT_USER\\Software\\VarnuNoSuchKey\\Below";
  // The missing key makes GetNamedSecurityInfoW fail, so both calls return false. SE_SERVICE is
  // rejected by the rights-table lookup before any name is resolved.
  EXPECT_FALSE(HasAccess(missing_key, SE_REGISTRY_KEY, KEY_QUERY_VALUE));
  std::unique_ptr<SavedSecurityInfo> saved;
  EXPECT_FALSE(GrantAccess(missing_key, SE_REGISTRY_KEY, KEY_SET_VALUE, false, &saved));
  EXPECT_FALSE(saved);
  EXPECT_FALSE(HasAccess(L"CURRENT_USER\\Software", SE_SERVICE, SERVICE_QUERY_STATUS));
  EXPECT_FALSE(RestoreAccess(nullptr));
}

// Wine neither enforces nor keeps file access lists (it reports one derived from the Unix mode),
// so for files only the round trip is checked: the grant succeeds with a record for the file, and
// the restore leaves the access list as it was.
TEST(SecurityUtilsTest, FileGrantAndRestoreRoundTrip) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  const base::FilePath file = temp_dir.GetPath().Append(L"file.txt");
  ASSERT_TRUE(base::WriteFile(file, "x"));
  const std::wstring original = GetDaclSddl(file.value(), SE_FILE_OBJECT);
  ASSERT_FALSE(original.empty());
  EXPECT_TRUE(HasAccess(file.value(), SE_FILE_OBJECT, FILE_GENERIC_READ));

  std::unique_ptr<SavedSecurityInfo> saved;
  ASSERT_TRUE(GrantAccess(file.value(), SE_FILE_OBJECT, FILE_GENERIC_WRITE, false, &saved));
  ASSERT_TRUE(saved);
  EXPECT_EQ(file.value(), saved->object_name());
  EXPECT_EQ(SE_FILE_OBJECT, saved->object_type());
  // A non-null DACL in the record shows the grant went through the full rewrite, not the no-DACL
  // early return.
  EXPECT_TRUE(saved->dacl());

  EXPECT_TRUE(RestoreAccess(std::move(saved)));
  EXPECT_EQ(original, GetDaclSddl(file.value(), SE_FILE_OBJECT));
}

TEST(SecurityUtilsTest, SecurityObjectNames) {
  const struct {
    HKEY hive;
    const wchar_t* expected;
  } kCases[] = {
      {HKEY_CLASSES_ROOT, L"CLASSES_ROOT\\Software\\Varnu"},
      {HKEY_CURRENT_USER, L"CURRENT_USER\\Software\\Varnu"},
      {HKEY_LOCAL_MACHINE, L"MACHINE\\Software\\Varnu"},
      {HKEY_USERS, L"USERS\\Software\\Varnu"},
      {HKEY_CURRENT_CONFIG, L"Software\\Varnu"},
      {HKEY_PERFORMANCE_DATA, L"Software\\Varnu"},
  };
  for (const auto& c : kCases) {
    // The "previous" value shows the output is replaced, not appended. The last two hives have no
    // prefix, so the bare path comes back.
    std::wstring name = L"previous";
    GetSecurityObjectName(c.hive, L"Software\\Varnu", &name);
    EXPECT_EQ(c.expected, name);
  }
}

}  // namespace
