/*
 * Creates links in a fresh temporary directory, pointing at a small file written there. Each test
 * initialises COM as a single-threaded apartment in SetUp and uninitialises it in TearDown. The
 * tests check that a created link resolves to its target and arguments, that an update changes
 * only the fields it sets, that a link with an app id is written, and that missing or malformed
 * links are rejected.
 */
#include "base/win/shortcut.h"

#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/string_util.h"
#include "gtest/gtest.h"

namespace base::win {
namespace {

class ShortcutTest : public testing::Test {
 protected:
  void SetUp() override {
    // Apartment-threaded, as the shortcut functions require of their calling thread.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    target_ = temp_dir_.GetPath().Append(L"target.exe");
    // A real file, so the link points at a target that exists.
    ASSERT_TRUE(WriteFile(target_, "MZ"));
    link_ = temp_dir_.GetPath().Append(L"link.lnk");
  }
  void TearDown() override { CoUninitialize(); }

  ScopedTempDir temp_dir_;
  FilePath target_;
  FilePath link_;
};

TEST_F(ShortcutTest, CreatedLinkResolvesToItsTargetAndArguments) {
  ShortcutProperties properties;
  properties.target = target_;
  properties.arguments = L"--flag \"quoted value\"";
  properties.working_dir = temp_dir_.GetPath();
  properties.description = L"A test link";
  properties.icon = target_;
  properties.icon_index = 1;
  ASSERT_TRUE(CreateOrUpdateShortcutLink(link_, properties));

  FilePath target;
  std::wstring args;
  ASSERT_TRUE(ResolveShortcut(link_, &target, &args));
  // Compared ignoring ASCII case, so only case differences in the returned path are accepted.
  EXPECT_TRUE(EqualsCaseInsensitiveASCII(target_.value(), target.value())) << target;
  EXPECT_EQ(properties.arguments, args);

  // Null outputs are allowed.
  EXPECT_TRUE(ResolveShortcut(link_, nullptr, nullptr));
}

TEST_F(ShortcutTest, UpdateKeepsWhatItDoesNotSet) {
  ShortcutProperties properties;
  properties.target = target_;
  properties.arguments = L"--old";
  ASSERT_TRUE(CreateOrUpdateShortcutLink(link_, properties));

  ShortcutProperties update;
  update.arguments = L"--new";
  // update has no target, so this succeeds only because the link already exists, and the old
  // target must survive.
  ASSERT_TRUE(CreateOrUpdateShortcutLink(link_, update));

  FilePath target;
  std::wstring args;
  ASSERT_TRUE(ResolveShortcut(link_, &target, &args));
  EXPECT_TRUE(EqualsCaseInsensitiveASCII(target_.value(), target.value())) << target;
  EXPECT_EQ(L"--new", args);
}

// Wine's shell link accepts the app id but cannot read it back, so only the write path is checked.
TEST_F(ShortcutTest, LinkWithAnAppIdIsWritten) {
  ShortcutProperties properties;
  properties.target = target_;
  properties.app_id = L"Varnu.Test.AppId";
  ASSERT_TRUE(CreateOrUpdateShortcutLink(link_, properties));
  FilePath target;
  ASSERT_TRUE(ResolveShortcut(link_, &target, nullptr));
  EXPECT_TRUE(EqualsCaseInsensitiveASCII(target_.value(), target.value())) << target;
}

TEST_F(ShortcutTest, Failures) {
  // A new link needs a target.
  ShortcutProperties no_target;
  no_target.arguments = L"--x";
  EXPECT_FALSE(CreateOrUpdateShortcutLink(link_, no_target));
  // The refused call must not leave a file behind.
  EXPECT_FALSE(PathExists(link_));

  FilePath target;
  EXPECT_FALSE(ResolveShortcut(temp_dir_.GetPath().Append(L"missing.lnk"), &target, nullptr));
  const FilePath not_a_link = temp_dir_.GetPath().Append(L"text.lnk");
  ASSERT_TRUE(WriteFile(not_a_link, "this is no shell link"));
  // A file with a .lnk name but no link content is rejected when it is loaded.
  EXPECT_FALSE(ResolveShortcut(not_a_link, &target, nullptr));
}

}  // namespace
}  // namespace base::win
