#include "desktop/windows/installer/package_fetcher/signature_verifier.h"

#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "gtest/gtest.h"

// The signed programs are made at build time (tests/signing_fixtures.cmake): a test root that the
// test prefix trusts, a signer named as the test branding's "expected_signer" ("Varnu Software AS")
// and others. The tests run with that branding.

namespace {

base::FilePath SignedProgram(const wchar_t* name) {
  base::FilePath exe_dir;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  return exe_dir.Append(L"testdata").Append(L"signing").Append(name);
}

// Whether every part is in |text|, each after the one before.
::testing::AssertionResult ContainsInOrder(const std::string& text,
                                           const std::vector<std::string>& parts) {
  size_t position = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, position);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << part << "\" not found in order in:\n" << text;
    position = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

struct SignerCase {
  const wchar_t* file;
  bool verified;
  // Parts of the log, in order.
  std::vector<std::string> log;
};

TEST(SignatureVerifierTest, SignerTable) {
  const SignerCase cases[] = {
      // The expected signer's own signature, on a 64-bit and a 32-bit image.
      {L"pe32plus_signed.exe",
       true,
       {"Level 0: Trust chain:Chain trust status: 0\n", "Chain 0 element: Varnu Software AS ",
        "Chain 1 element: Installer Test Root "}},
      {L"pe32_signed.exe", true, {}},
      // The name must match exactly, case included.
      {L"case_differs.exe",
       false,
       {"Level 0: Tried signer VARNU SOFTWARE AS\n", "Level 0: Cannot find any viable signers\n"}},
      {L"other_signer.exe",
       false,
       {"Level 0: Tried signer Other Test Publisher\n",
        "Level 0: Cannot find any viable signers\n"}},
      // Another primary signer with a nested signature by the expected signer (SHA-1 outside,
      // SHA-256 nested).
      {L"nested_expected.exe",
       true,
       {"Level 0: Tried signer Other Test Publisher\n",
        "Level 1: Trust chain:Chain trust status: 0\n", "Chain 0 element: Varnu Software AS "}},
      // The expected signer's signature of another program, grafted on as a nested one.
      {L"grafted_nested.exe",
       false,
       {"Level 0: Tried signer Other Test Publisher\n", "Level 1: Tried signer Varnu Software AS\n",
        "Level 1: Not a trusted signer of this file: it signed another file\n",
        "Level 1: Cannot find any viable signers\n", "Level 0: Cannot find any viable signers\n"}},
      // A nested signature by the expected signer that names this file but whose signature value
      // was changed: only the verification of that signature tells it from the real one.
      {L"forged_nested.exe",
       false,
       {"Level 0: Tried signer Other Test Publisher\n", "Level 1: Tried signer Varnu Software AS\n",
        "Level 1: Not a trusted signer of this file: its signature does not verify: ",
        "Level 0: Cannot find any viable signers\n"}},
      // A changed byte: WinVerifyTrust refuses the file, the signers are still logged.
      {L"tampered.exe",
       false,
       {"Cannot WinVerifyTrust: -2146869232, ", "Level 0: Tried signer Varnu Software AS\n",
        "Level 0: Not a trusted signer of this file: it signed another file\n"}},
      // The right name under a root that the machine does not trust.
      {L"untrusted_root.exe",
       false,
       {"Level 0: Trust chain:Chain trust status: 32\n",
        "Level 0: Tried signer Varnu Software AS\n",
        "Level 0: Not a trusted signer of this file: its certificate chain has the errors 0x20\n"}},
      // An attacker's SignerInfo naming the expected signer's certificate, copied from that
      // signer's signature of another program: in place of the real signer, and after it.
      {L"transplanted_signer.exe",
       false,
       {"Level 0: Tried signer Varnu Software AS\n",
        "Level 0: Not a trusted signer of this file: its signed attributes belong to other "
        "content\n"}},
      {L"second_signer.exe", false, {}},
      {L"pe32plus_unsigned.exe", false, {"Cannot WinVerifyTrust: ", "Cannot CryptQueryObject:"}},
      {L"no_such_program.exe", false, {"Cannot WinVerifyTrust: ", "Cannot CryptQueryObject:"}},
  };
  for (const SignerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file);
    const base::FilePath path = SignedProgram(c.file);
    std::string log;
    EXPECT_EQ(c.verified, VerifyAuthenticodeSignature(path, &log)) << log;
    EXPECT_TRUE(ContainsInOrder(log, c.log));
    EXPECT_EQ(c.verified, VerifyAuthenticodeSignature(path, nullptr));
  }
}

TEST(SignatureVerifierTest, LogsOfFailuresBeginWithWinVerifyTrust) {
  std::string log = "earlier text\n";
  EXPECT_FALSE(VerifyAuthenticodeSignature(SignedProgram(L"pe32plus_unsigned.exe"), &log));
  EXPECT_EQ(0u, log.find("earlier text\nCannot WinVerifyTrust: ")) << log;
}

TEST(SignatureVerifierTest, CertificateTableOfPe32AndPe32PlusImages) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath text = temp.GetPath().Append(L"notes.txt");
  ASSERT_TRUE(base::WriteFile(text, "MZ is not enough to make a program.\r\n"));
  // The headers end before the "PE" signature that the DOS header points to.
  std::string program;
  ASSERT_TRUE(base::ReadFileToString(SignedProgram(L"pe32plus_unsigned.exe"), &program));
  const base::FilePath cut = temp.GetPath().Append(L"cut.exe");
  ASSERT_TRUE(base::WriteFile(cut, program.substr(0, 64)));

  const struct {
    base::FilePath path;
    bool readable;
    bool has_table;
  } cases[] = {
      // The 64-bit images carry a resource: their resource directory's size lies where a 32-bit
      // image keeps the certificate table's.
      {SignedProgram(L"pe32plus_unsigned.exe"), true, false},
      {SignedProgram(L"pe32plus_signed.exe"), true, true},
      {SignedProgram(L"pe32_unsigned.exe"), true, false},
      {SignedProgram(L"pe32_signed.exe"), true, true},
      {text, false, false},
      {cut, false, false},
      {temp.GetPath().Append(L"missing.exe"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path.value());
    bool has_table = !c.has_table;
    EXPECT_EQ(c.readable, HasCertificateTable(c.path, &has_table));
    if (c.readable) {
      EXPECT_EQ(c.has_table, has_table);
    }
  }
}

}  // namespace
