/*
 * Checks PathService against the running Windows system. Every key between PATH_START and PATH_END
 * must resolve to an absolute path. The executable and module paths must agree, and the directory
 * keys must name existing folders that match the system's own answers. An override must replace a
 * key's value until it is removed. Keys outside every registered range must fail without touching
 * the output, and a registered provider must answer only the keys it accepts. The service is
 * static, so OverrideAndRemove removes its own override before it ends.
 */
#include "base/path_service.h"

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(PathServiceTest, EveryKeyGivesAnAbsolutePath) {
  // Both bounds are excluded, so only the keys strictly between them are checked; PATH_START
  // itself is shown to be unknown in UnknownKeysAndProviders.
  for (int key = PATH_START + 1; key < PATH_END; ++key) {
    FilePath path;
    EXPECT_TRUE(PathService::Get(key, &path)) << key;
    EXPECT_TRUE(path.IsAbsolute()) << key << ": " << path;
  }
}

TEST(PathServiceTest, ExecutableAndModule) {
  FilePath exe, exe_dir, module, module_dir;
  ASSERT_TRUE(PathService::Get(FILE_EXE, &exe));
  ASSERT_TRUE(PathService::Get(DIR_EXE, &exe_dir));
  ASSERT_TRUE(PathService::Get(FILE_MODULE, &module));
  ASSERT_TRUE(PathService::Get(DIR_MODULE, &module_dir));
  // Ties the test to the test binary's file name.
  EXPECT_EQ(L"base_unittests.exe", exe.BaseName().value());
  EXPECT_TRUE(PathExists(exe));
  EXPECT_EQ(exe.DirName(), exe_dir);
  // Linked statically into the test program, the kit's module is the executable.
  EXPECT_EQ(exe, module);
  EXPECT_EQ(exe_dir, module_dir);
}

TEST(PathServiceTest, DirectoriesExist) {
  for (int key : {DIR_TEMP, DIR_CURRENT, DIR_WINDOWS, DIR_SYSTEM, DIR_PROGRAM_FILES,
                  DIR_PROGRAM_FILESX86, DIR_LOCAL_APP_DATA, DIR_ROAMING_APP_DATA,
                  DIR_COMMON_APP_DATA, DIR_HOME}) {
    FilePath path;
    ASSERT_TRUE(PathService::Get(key, &path)) << key;
    EXPECT_TRUE(DirectoryExists(path)) << key << ": " << path;
  }
}

TEST(PathServiceTest, FollowsTheSystem) {
  FilePath current, temp, windows, system, from_service;
  ASSERT_TRUE(GetCurrentDirectory(&current));
  ASSERT_TRUE(PathService::Get(DIR_CURRENT, &from_service));
  EXPECT_EQ(current, from_service);
  ASSERT_TRUE(GetTempDir(&temp));
  ASSERT_TRUE(PathService::Get(DIR_TEMP, &from_service));
  EXPECT_EQ(temp, from_service);
  ASSERT_TRUE(PathService::Get(DIR_WINDOWS, &windows));
  ASSERT_TRUE(PathService::Get(DIR_SYSTEM, &system));
  // IsParent requires the system folder to lie below the Windows folder, not merely to differ from
  // it.
  EXPECT_TRUE(windows.IsParent(system));
  FilePath local, roaming;
  ASSERT_TRUE(PathService::Get(DIR_LOCAL_APP_DATA, &local));
  ASSERT_TRUE(PathService::Get(DIR_ROAMING_APP_DATA, &roaming));
  EXPECT_NE(local, roaming);
  // The user's application data lies in the user's profile folder.
  FilePath home;
  ASSERT_TRUE(PathService::Get(DIR_HOME, &home));
  EXPECT_TRUE(home.IsParent(local)) << home << " " << local;
  EXPECT_TRUE(home.IsParent(roaming)) << home << " " << roaming;
  // A 64-bit process sees distinct 64-bit and 32-bit Program Files.
  FilePath program_files, program_files_x86, program_files_6432;
  ASSERT_TRUE(PathService::Get(DIR_PROGRAM_FILES, &program_files));
  ASSERT_TRUE(PathService::Get(DIR_PROGRAM_FILESX86, &program_files_x86));
  ASSERT_TRUE(PathService::Get(DIR_PROGRAM_FILES6432, &program_files_6432));
  // Checked in every build; only a build with 8-byte pointers also requires the x86 folder to
  // differ from the native one.
  EXPECT_EQ(program_files, program_files_6432);
  if (sizeof(void*) == 8) {
    EXPECT_NE(program_files, program_files_x86);
  }
}

TEST(PathServiceTest, OverrideAndRemove) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  FilePath original;
  // Keeps the unoverridden value so that, after RemoveOverride, the test can show the system's
  // answer comes back.
  ASSERT_TRUE(PathService::Get(DIR_LOCAL_APP_DATA, &original));

  ASSERT_TRUE(PathService::Override(DIR_LOCAL_APP_DATA, dir.GetPath()));
  FilePath path;
  ASSERT_TRUE(PathService::Get(DIR_LOCAL_APP_DATA, &path));
  EXPECT_EQ(dir.GetPath(), path);

  EXPECT_TRUE(PathService::RemoveOverride(DIR_LOCAL_APP_DATA));
  // A second removal fails because the first one removed the only override for this key.
  EXPECT_FALSE(PathService::RemoveOverride(DIR_LOCAL_APP_DATA));
  ASSERT_TRUE(PathService::Get(DIR_LOCAL_APP_DATA, &path));
  EXPECT_EQ(original, path);

  // Override refuses an empty path, and the test expects no override to be left for DIR_TEMP.
  EXPECT_FALSE(PathService::Override(DIR_TEMP, FilePath()));
}

TEST(PathServiceTest, UnknownKeysAndProviders) {
  // The key lies 1000 past PATH_END, outside the base range, so only the provider registered below
  // can answer it.
  constexpr int kMyKey = PATH_END + 1000;
  FilePath path(L"untouched");
  EXPECT_FALSE(PathService::Get(PATH_START, &path));
  EXPECT_FALSE(PathService::Get(kMyKey, &path));
  // Neither failed Get wrote to the output path.
  EXPECT_EQ(FilePath(L"untouched"), path);

  PathService::RegisterProvider(
      [](int key, FilePath* result) {
        if (key != kMyKey)
          return false;
        *result = FilePath(L"C:\\provided");
        return true;
      },
      kMyKey, kMyKey + 10);
  ASSERT_TRUE(PathService::Get(kMyKey, &path));
  EXPECT_EQ(FilePath(L"C:\\provided"), path);
  // kMyKey + 1 lies in the registered range [kMyKey, kMyKey + 10), but the provider rejects it, so
  // Get fails as well.
  EXPECT_FALSE(PathService::Get(kMyKey + 1, &path));
}

}  // namespace
}  // namespace base
