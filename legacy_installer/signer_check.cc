#include "legacy_installer/signer_check.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "legacy_installer/authenticode_digest.h"
#include "legacy_installer/brenlo_settings.h"
#include "legacy_installer/crypt_functions.h"
#include "legacy_installer/der_reader.h"

namespace brenlo {

namespace {

constexpr char kNestedSignatureOid[] = "1.3.6.1.4.1.311.2.4.1";
// Expiry is not judged here: WinVerifyTrust judges the primary signature against its timestamp,
// and a nested signer's certificate may have expired since it signed.
constexpr DWORD kTimeValidityErrors =
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_CTL_IS_NOT_TIME_VALID;

bool GetMessageParam(const CryptFunctions& crypt, HCRYPTMSG message, DWORD type, DWORD index,
                     std::vector<BYTE>* value) {
  DWORD size = 0;
  if (!crypt.crypt_msg_get_param(message, type, index, nullptr, &size)) return false;
  value->resize(size);
  if (size && !crypt.crypt_msg_get_param(message, type, index, value->data(), &size)) return false;
  value->resize(size);
  return true;
}

// Looks through the signers of a signature, and of the signatures nested in them, for the
// expected signer. Every signer that counts must be a signer of this very file under a trusted
// root: WinVerifyTrust vouches for the first signer of the primary signature only.
class SignerCheck {
 public:
  SignerCheck(const CryptFunctions& crypt, HANDLE file, std::wstring expected)
      : crypt_(crypt), file_(file), expected_(std::move(expected)) {}

  bool IsSignedByExpectedSigner(HCERTSTORE store, HCRYPTMSG message, DWORD encoding, int depth);

 private:
  bool IsSignerOfFile(HCRYPTMSG message, HCERTSTORE store, DWORD index,
                      const CMSG_SIGNER_INFO& info, PCCERT_CONTEXT certificate);
  bool ChainsToTrustedRoot(HCERTSTORE store, PCCERT_CONTEXT certificate);
  bool FileDigest(ALG_ID algorithm, std::string* digest);

  const CryptFunctions& crypt_;
  HANDLE file_;
  const std::wstring expected_;
  std::map<ALG_ID, std::string> digests_;
};

bool SignerCheck::IsSignedByExpectedSigner(HCERTSTORE store, HCRYPTMSG message, DWORD encoding,
                                           int depth) {
  DWORD count = 0;
  DWORD count_size = sizeof(count);
  if (!crypt_.crypt_msg_get_param(message, CMSG_SIGNER_COUNT_PARAM, 0, &count, &count_size))
    return false;
  for (DWORD index = 0; index < count; ++index) {
    std::vector<BYTE> buffer;
    if (!GetMessageParam(crypt_, message, CMSG_SIGNER_INFO_PARAM, index, &buffer) ||
        buffer.size() < sizeof(CMSG_SIGNER_INFO)) {
      continue;
    }
    const auto& info = *reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
    CERT_INFO wanted = {};
    wanted.Issuer = info.Issuer;
    wanted.SerialNumber = info.SerialNumber;
    PCCERT_CONTEXT certificate = crypt_.cert_find_certificate_in_store(
        store, encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
    if (!certificate) continue;
    wchar_t name[512];
    const DWORD name_size = crypt_.cert_get_name_string(
        certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
    const bool counts = name_size > 1 && IsSignerOfFile(message, store, index, info, certificate);
    crypt_.cert_free_certificate_context(certificate);
    if (!counts) continue;
    if (expected_ == name) return true;

    for (DWORD i = 0; i < info.UnauthAttrs.cAttr && depth < 4; ++i) {
      const CRYPT_ATTRIBUTE& attribute = info.UnauthAttrs.rgAttr[i];
      if (!attribute.pszObjId || std::strcmp(attribute.pszObjId, kNestedSignatureOid) != 0 ||
          attribute.cValue == 0) {
        continue;
      }
      CERT_BLOB blob = attribute.rgValue[0];
      DWORD nested_encoding = 0;
      HCERTSTORE nested_store = nullptr;
      HCRYPTMSG nested_message = nullptr;
      if (!crypt_.crypt_query_object(CERT_QUERY_OBJECT_BLOB, &blob,
                                     CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                                     CERT_QUERY_FORMAT_FLAG_BINARY, 0, &nested_encoding, nullptr,
                                     nullptr, &nested_store, &nested_message, nullptr)) {
        continue;
      }
      const bool found =
          IsSignedByExpectedSigner(nested_store, nested_message, nested_encoding, depth + 1);
      crypt_.cert_close_store(nested_store, 0);
      crypt_.crypt_msg_close(nested_message);
      if (found) return true;
    }
  }
  return false;
}

bool SignerCheck::IsSignerOfFile(HCRYPTMSG message, HCERTSTORE store, DWORD index,
                                 const CMSG_SIGNER_INFO& info, PCCERT_CONTEXT certificate) {
  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA signer = {};
  signer.cbSize = sizeof(signer);
  signer.dwSignerIndex = index;
  signer.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  signer.pvSigner = const_cast<CERT_CONTEXT*>(certificate);
  if (!crypt_.crypt_msg_control(message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &signer)) return false;

  // The signature covers the signed attributes; their message digest must be that of the signed
  // content (its DER contents, without the outer tag and length).
  std::vector<BYTE> type;
  if (!GetMessageParam(crypt_, message, CMSG_INNER_CONTENT_TYPE_PARAM, 0, &type)) return false;
  type.push_back(0);
  if (std::strcmp(reinterpret_cast<const char*>(type.data()), SPC_INDIRECT_DATA_OBJID) != 0)
    return false;
  std::vector<BYTE> content;
  DerElement indirect;
  if (!GetMessageParam(crypt_, message, CMSG_CONTENT_PARAM, 0, &content) ||
      !ReadDerElement(content.data(), content.size(), &indirect) || indirect.tag != 0x30) {
    return false;
  }
  std::string signed_digest;
  int digest_attributes = 0;
  for (DWORD i = 0; i < info.AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = info.AuthAttrs.rgAttr[i];
    if (!attribute.pszObjId || std::strcmp(attribute.pszObjId, szOID_PKCS_9_MESSAGE_DIGEST) != 0)
      continue;
    DerElement octets;
    if (++digest_attributes > 1 || attribute.cValue != 1 ||
        !ReadDerElement(attribute.rgValue[0].pbData, attribute.rgValue[0].cbData, &octets) ||
        octets.tag != 0x04) {
      return false;
    }
    signed_digest.assign(reinterpret_cast<const char*>(octets.contents), octets.length);
  }
  const ALG_ID signer_algorithm = crypt_.cert_oid_to_alg_id(info.HashAlgorithm.pszObjId);
  std::string content_digest;
  if (digest_attributes != 1 || !signer_algorithm ||
      !ComputeDigest(signer_algorithm, indirect.contents, indirect.length, &content_digest) ||
      content_digest != signed_digest) {
    return false;
  }

  // SpcIndirectDataContent: SEQUENCE { data SEQUENCE, DigestInfo SEQUENCE { AlgorithmIdentifier
  // SEQUENCE { OID, ... }, OCTET STRING } }: the digest of the file that was signed.
  DerElement data, digest_info, algorithm, oid, file_digest;
  if (!ReadDerElement(indirect.contents, indirect.length, &data) || data.tag != 0x30 ||
      !ReadDerElement(data.end, indirect.contents + indirect.length - data.end, &digest_info) ||
      digest_info.tag != 0x30 ||
      !ReadDerElement(digest_info.contents, digest_info.length, &algorithm) ||
      algorithm.tag != 0x30 || !ReadDerElement(algorithm.contents, algorithm.length, &oid) ||
      oid.tag != 0x06 ||
      !ReadDerElement(algorithm.end, digest_info.contents + digest_info.length - algorithm.end,
                      &file_digest) ||
      file_digest.tag != 0x04) {
    return false;
  }
  const std::string oid_text = DerObjectIdentifierText(oid.contents, oid.length);
  const ALG_ID file_algorithm = oid_text.empty() ? 0 : crypt_.cert_oid_to_alg_id(oid_text.c_str());
  std::string actual;
  if (!file_algorithm || !FileDigest(file_algorithm, &actual) ||
      actual != std::string(reinterpret_cast<const char*>(file_digest.contents),
                            file_digest.length)) {
    return false;
  }
  return ChainsToTrustedRoot(store, certificate);
}

bool SignerCheck::ChainsToTrustedRoot(HCERTSTORE store, PCCERT_CONTEXT certificate) {
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA parameters = {};
  parameters.cbSize = sizeof(parameters);
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!crypt_.cert_get_certificate_chain(nullptr, certificate, nullptr, store, &parameters, 0,
                                         nullptr, &chain)) {
    return false;
  }
  bool trusted = (chain->TrustStatus.dwErrorStatus & ~kTimeValidityErrors) == 0;
  if (trusted) {
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof(policy);
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    trusted = crypt_.cert_verify_certificate_chain_policy(CERT_CHAIN_POLICY_AUTHENTICODE, chain,
                                                          &policy, &status) &&
              status.dwError == 0;
  }
  crypt_.cert_free_certificate_chain(chain);
  return trusted;
}

bool SignerCheck::FileDigest(ALG_ID algorithm, std::string* digest) {
  auto found = digests_.find(algorithm);
  if (found == digests_.end()) {
    std::string computed;
    if (!ComputeAuthenticodeDigest(file_, algorithm, &computed)) return false;
    found = digests_.emplace(algorithm, computed).first;
  }
  *digest = found->second;
  return true;
}

}  // namespace

bool VerifyFileSignatureBy(const std::wstring& path, const std::wstring& expected_signer) {
  const CryptFunctions* crypt = GetCryptFunctions();
  if (!crypt) return false;
  // Open against writing for the whole check, so that what the signers are compared with is what
  // WinVerifyTrust read.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;

  WINTRUST_FILE_INFO file_info = {};
  file_info.cbStruct = sizeof(file_info);
  file_info.pcwszFilePath = path.c_str();
  WINTRUST_DATA trust = {};
  trust.cbStruct = sizeof(trust);
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file_info;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  bool result = false;
  DWORD encoding = 0;
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (crypt->win_verify_trust(nullptr, &action, &trust) == 0 &&
      crypt->crypt_query_object(CERT_QUERY_OBJECT_FILE, path.c_str(),
                                CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                                CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, nullptr, nullptr,
                                &store, &message, nullptr)) {
    SignerCheck check(*crypt, file, expected_signer);
    result = check.IsSignedByExpectedSigner(store, message, encoding, 0);
    crypt->cert_close_store(store, 0);
    crypt->crypt_msg_close(message);
  }
  ::CloseHandle(file);
  return result;
}

bool VerifyFileSignature(const std::wstring& path) {
  return VerifyFileSignatureBy(path, kExpectedSigner);
}

}  // namespace brenlo
