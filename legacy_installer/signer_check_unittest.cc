#include "legacy_installer/signer_check.h"

#include <gtest/gtest.h>

#include <string>

#include "legacy_installer/test_paths.h"

namespace brenlo {
namespace {

struct SignerCase {
  const wchar_t* file;
  bool accepted;
};

// Copies of the stand-in installer signed by the tests' firms (make_legacy_signed_files.sh); the
// test prefix trusts the test root, not the untrusted one.
class SignerCheckTest : public testing::TestWithParam<SignerCase> {};

TEST_P(SignerCheckTest, AcceptsOnlyAValidSignatureOfTheExpectedFirm) {
  const SignerCase& c = GetParam();
  EXPECT_EQ(c.accepted, VerifyFileSignatureBy(test::SignedFile(c.file), L"Expected Firm"))
      << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SignerCheckTest,
    testing::Values(SignerCase{L"expected.exe", true},
                    SignerCase{L"other.exe", false},
                    SignerCase{L"other_nested_expected.exe", true},
                    // The nested signer's certificate comes from a root nobody trusts.
                    SignerCase{L"nested_untrusted.exe", false},
                    // The nested signature names the file but its signature value is broken.
                    SignerCase{L"nested_flipped.exe", false},
                    // A valid signature of the expected firm, but over another program.
                    SignerCase{L"nested_other_file.exe", false},
                    SignerCase{L"second_signer.exe", false},
                    // The nested signer's certificate expired in 2021 and nothing says when it
                    // signed: judged now, as WinVerifyTrust judges a primary signer.
                    SignerCase{L"nested_expired.exe", false},
                    // Time-stamped in 2020, while it was valid, by a trusted authority.
                    SignerCase{L"nested_expired_stamped.exe", true},
                    // The time stamp's authority comes from a root nobody trusts: judged now.
                    SignerCase{L"nested_expired_untrusted_stamp.exe", false},
                    // A genuine stamp of the trusted authority, but of another signature.
                    SignerCase{L"nested_expired_foreign_stamp.exe", false},
                    // The stamp's own signature does not verify.
                    SignerCase{L"nested_expired_forged_stamp.exe", false},
                    // The same time stamp signed again by the trusted authority (the way the two
                    // below are made).
                    SignerCase{L"nested_expired_resigned_stamp.exe", true},
                    // Signed by a certificate of the trusted root that is no time-stamping
                    // authority: it has no extended key usage, its time-stamping usage is not
                    // critical, its critical usage names code signing after time stamping, or it
                    // is a certification authority's (time stamping its only usage). Judged now.
                    SignerCase{L"nested_expired_no_usage_stamp.exe", false},
                    SignerCase{L"nested_expired_noncritical_stamp.exe", false},
                    SignerCase{L"nested_expired_code_signing_stamp.exe", false},
                    SignerCase{L"nested_expired_ca_stamp.exe", false},
                    // A trusted authority's stamp two years ahead, when the certificate will be
                    // valid: a time still to come proves nothing, so it is judged now.
                    SignerCase{L"nested_future_stamped.exe", false},
                    SignerCase{L"case_differs.exe", false},
                    SignerCase{L"unsigned.exe", false},
                    SignerCase{L"tampered.exe", false},
                    SignerCase{L"no_such_file.exe", false}),
    [](const testing::TestParamInfo<SignerCase>& info) {
      std::string name;
      for (const wchar_t* c = info.param.file; *c && *c != L'.'; ++c) name += static_cast<char>(*c);
      return name;
    });

TEST(SignerCheck, NameIsComparedExactly) {
  EXPECT_FALSE(VerifyFileSignatureBy(test::SignedFile(L"expected.exe"), L"Expected Firm "));
  EXPECT_FALSE(VerifyFileSignatureBy(test::SignedFile(L"expected.exe"), L"Expected"));
  EXPECT_TRUE(VerifyFileSignatureBy(test::SignedFile(L"case_differs.exe"), L"EXPECTED FIRM"));
}

TEST(SignerCheck, BuildSettingNamesTheTestEditionsSigner) {
  // This test build carries the test edition's signer as its build setting.
  EXPECT_TRUE(VerifyFileSignature(test::SignedFile(L"expected.exe")));
  EXPECT_FALSE(VerifyFileSignature(test::SignedFile(L"other.exe")));
}

}  // namespace
}  // namespace brenlo
