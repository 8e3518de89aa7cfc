/*
 * Checks the user helpers against the running process. The name queries must return complete names
 * without stray nulls, the process must count as an administrator, the elevation decision table
 * must hold, and a privilege must switch on and off and then be put back.
 */
#include "desktop/windows/installer/service/user_utils.h"

#include <windows.h>

#include <string>

#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace {

TEST(UserUtilsTest, UserNames) {
  std::wstring login_name;
  ASSERT_TRUE(GetUserLoginName(&login_name));
  EXPECT_FALSE(login_name.empty());
  // A null inside the string would mean the buffer was not trimmed to the length the system
  // reported.
  EXPECT_EQ(std::wstring::npos, login_name.find(L'\0'));

  // The SAM form is DOMAIN\login: its size query and second call must hand back the whole name.
  std::wstring sam_name;
  ASSERT_TRUE(GetUserNameInFormat(&sam_name, NameSamCompatible));
  EXPECT_EQ(std::wstring::npos, sam_name.find(L'\0'));
  ASSERT_GT(sam_name.size(), login_name.size());
  // Example: for "HOST\alice" and "alice", substr(10 - 5 - 1) gives "\alice", the backslash and
  // the login name the SAM form must end in.
  EXPECT_EQ(L'\\' + login_name, sam_name.substr(sam_name.size() - login_name.size() - 1));
}

// Wine runs every process as an elevated administrator.
TEST(UserUtilsTest, ElevatedProcessIsAdmin) {
  EXPECT_TRUE(IsUserAdmin(false));
  EXPECT_TRUE(IsUserAdmin(true));
}

TEST(UserUtilsTest, NeedsElevationDecisions) {
  // Each row is one combination of inputs with its expected answer, and SCOPED_TRACE names the
  // inputs of any row that fails.
  const struct {
    bool is_admin;
    bool all_users;
    bool folder_writable;
    bool needs_elevation;
  } kCases[] = {
      {true, true, false, false},  // an administrator never needs it
      {true, false, true, false},
      {false, false, true, false},
      {false, true, true, true},
      {false, false, false, true},
      {false, true, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "admin " << c.is_admin << " all users " << c.all_users
                                    << " writable " << c.folder_writable);
    EXPECT_EQ(c.needs_elevation,
              internal::NeedsElevationFor(c.is_admin, c.all_users, c.folder_writable));
  }
}

// Reads whether |privilege_name| is enabled in the process token.
bool IsPrivilegeEnabled(const wchar_t* privilege_name) {
  // PrivilegeCheck with one entry and no control flags reports whether that privilege is enabled.
  // A failure to open the token, look up the name or run the check leaves |enabled| FALSE.
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token))
    return false;
  base::win::ScopedHandle token(raw_token);
  LUID luid;
  PRIVILEGE_SET set = {};
  set.PrivilegeCount = 1;
  BOOL enabled = FALSE;
  if (LookupPrivilegeValueW(nullptr, privilege_name, &luid)) {
    set.Privilege[0].Luid = luid;
    PrivilegeCheck(token.get(), &set, &enabled);
  }
  return enabled;
}

TEST(UserUtilsTest, EnablePrivilegeTogglesThePrivilege) {
  const wchar_t kPrivilege[] = L"SeTakeOwnershipPrivilege";
  const bool was_enabled = IsPrivilegeEnabled(kPrivilege);
  ASSERT_TRUE(EnablePrivilege(kPrivilege, true));
  EXPECT_TRUE(IsPrivilegeEnabled(kPrivilege));
  ASSERT_TRUE(EnablePrivilege(kPrivilege, false));
  EXPECT_FALSE(IsPrivilegeEnabled(kPrivilege));
  // Puts the privilege back as it was, so later tests see the process token unchanged.
  EnablePrivilege(kPrivilege, was_enabled);

  // An unknown name fails at the privilege lookup, before the token is touched.
  EXPECT_FALSE(EnablePrivilege(L"SeNoSuchPrivilege", true));
}

}  // namespace
