#include "desktop/windows/installer/verified_program.h"

#include <windows.h>

#include <string>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "gtest/gtest.h"

namespace {

base::FilePath SignedProgram(const wchar_t* name) {
  base::FilePath exe;
  EXPECT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  return exe.DirName().Append(L"testdata").Append(L"signing").Append(name);
}

// Makes the running installer look like |program| (signed or not) while it lives.
class ScopedOwnProgram {
 public:
  explicit ScopedOwnProgram(const base::FilePath& program) {
    EXPECT_TRUE(base::PathService::Override(base::FILE_EXE, program));
  }
  ScopedOwnProgram(const ScopedOwnProgram&) = delete;
  ScopedOwnProgram& operator=(const ScopedOwnProgram&) = delete;
  ~ScopedOwnProgram() { base::PathService::RemoveOverride(base::FILE_EXE); }
};

// A signed installer runs only what the expected signer signed; an unsigned development build
// runs what it is given.
TEST(VerifiedProgramTest, SignedInstallersRunOnlyTheExpectedSignersPrograms) {
  const struct {
    const wchar_t* own;
    const wchar_t* program;
    bool runs;
  } kCases[] = {
      {L"pe32plus_signed.exe", L"pe32_signed.exe", true},
      {L"pe32plus_signed.exe", L"other_signer.exe", false},
      {L"pe32plus_signed.exe", L"tampered.exe", false},
      {L"pe32plus_signed.exe", L"pe32_unsigned.exe", false},
      {L"pe32plus_signed.exe", L"no_such_program.exe", false},
      {L"pe32plus_unsigned.exe", L"other_signer.exe", true},
      {L"pe32plus_unsigned.exe", L"pe32_unsigned.exe", true},
      {L"pe32plus_unsigned.exe", L"no_such_program.exe", false},
  };
  // Every path is taken before the override, which changes where the fixtures are looked up.
  for (const auto& c : kCases) {
    const base::FilePath own = SignedProgram(c.own);
    const base::FilePath program = SignedProgram(c.program);
    SCOPED_TRACE(testing::Message() << c.own << " runs " << c.program);
    ScopedOwnProgram own_override(own);
    std::string problem;
    const base::win::ScopedHandle held = OpenVerifiedProgram(program, &problem);
    EXPECT_EQ(c.runs, held.is_valid()) << problem;
    EXPECT_EQ(c.runs, problem.empty()) << problem;
  }
}

// What was checked is what runs: while the handle lives, nobody writes, replaces or deletes the
// program, and it can still be started.
TEST(VerifiedProgramTest, TheProgramIsHeldAgainstChangeWhileItsHandleLives) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath program = temp.GetPath().Append(L"installer.exe");
  ASSERT_TRUE(base::CopyFile(SignedProgram(L"pe32plus_signed.exe"), program));
  const base::FilePath own = SignedProgram(L"pe32plus_signed.exe");
  ScopedOwnProgram own_override(own);
  std::string problem;
  base::win::ScopedHandle held = OpenVerifiedProgram(program, &problem);
  ASSERT_TRUE(held.is_valid()) << problem;

  for (const DWORD access : {DWORD{GENERIC_WRITE}, DWORD{FILE_APPEND_DATA}, DWORD{DELETE}}) {
    SCOPED_TRACE(access);
    base::win::ScopedHandle writer(::CreateFileW(
        program.value().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(writer.is_valid());
  }
  EXPECT_FALSE(::MoveFileExW(program.value().c_str(),
                             temp.GetPath().Append(L"moved.exe").value().c_str(), 0));
  EXPECT_FALSE(::DeleteFileW(program.value().c_str()));
  // Starting it opens it for reading and execution only.
  base::win::ScopedHandle reader(::CreateFileW(program.value().c_str(),
                                               GENERIC_READ | GENERIC_EXECUTE,
                                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(reader.is_valid());

  held.Close();
  reader.Close();
  EXPECT_TRUE(::DeleteFileW(program.value().c_str()));
}

}  // namespace
