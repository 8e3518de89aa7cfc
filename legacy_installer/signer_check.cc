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
// An RFC 3161 time stamp of a signature, and the content type of its TSTInfo.
constexpr char kTimeStampTokenOid[] = "1.3.6.1.4.1.311.3.3.1";
constexpr char kTstInfoOid[] = "1.2.840.113549.1.9.16.1.4";
constexpr char kTimeStampingUsageOid[] = "1.3.6.1.5.5.7.3.8";
constexpr char kExtendedKeyUsageOid[] = "2.5.29.37";
constexpr char kBasicConstraintsOid[] = "2.5.29.19";
// Expiry of the first signer of the primary signature is WinVerifyTrust's to judge (against its
// time stamp); every other signer is judged here as WinVerifyTrust judges that one.
constexpr DWORD kTimeValidityErrors =
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_CTL_IS_NOT_TIME_VALID;

// A DER GeneralizedTime ("YYYYMMDDHHMMSS", optional fraction, "Z") as a FILETIME.
bool ParseGeneralizedTime(const uint8_t* text, size_t length, FILETIME* time) {
  if (length < 15 || text[length - 1] != 'Z') return false;
  int fields[6] = {};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  size_t at = 0;
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < widths[f]; ++i, ++at) {
      if (text[at] < '0' || text[at] > '9') return false;
      fields[f] = fields[f] * 10 + (text[at] - '0');
    }
  }
  if (at != length - 1 && text[at] != '.') return false;
  SYSTEMTIME system = {};
  system.wYear = static_cast<WORD>(fields[0]);
  system.wMonth = static_cast<WORD>(fields[1]);
  system.wDay = static_cast<WORD>(fields[2]);
  system.wHour = static_cast<WORD>(fields[3]);
  system.wMinute = static_cast<WORD>(fields[4]);
  system.wSecond = static_cast<WORD>(fields[5]);
  return ::SystemTimeToFileTime(&system, time) != 0;
}

// Whether the basic constraints among |info|'s extensions make the certificate an authority's
// (cA TRUE); an extension that cannot be read counts as one.
bool IsCertificationAuthority(const CERT_INFO& info) {
  for (DWORD i = 0; i < info.cExtension; ++i) {
    const CERT_EXTENSION& extension = info.rgExtension[i];
    if (!extension.pszObjId || std::strcmp(extension.pszObjId, kBasicConstraintsOid) != 0)
      continue;
    // BasicConstraints: SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }
    DerElement constraints, first;
    if (!ReadDerElement(extension.Value.pbData, extension.Value.cbData, &constraints) ||
        constraints.tag != 0x30) {
      return true;
    }
    if (constraints.length == 0) return false;
    if (!ReadDerElement(constraints.contents, constraints.length, &first)) return true;
    if (first.tag != 0x01) return false;
    return first.length != 1 || first.contents[0] != 0;
  }
  return false;
}

// RFC 3161 asks of a time-stamping authority's certificate a critical extended key usage that
// names time stamping and nothing else. A certificate without the extension is good for every
// usage as far as chain building goes, so a chain to a trusted root alone would let any
// certificate of that root stamp; one that may also sign code, or issue certificates, is no
// authority that stamps only.
bool IsTimeStampingAuthority(PCCERT_CONTEXT certificate) {
  const CERT_INFO& info = *certificate->pCertInfo;
  if (IsCertificationAuthority(info)) return false;
  for (DWORD i = 0; i < info.cExtension; ++i) {
    const CERT_EXTENSION& extension = info.rgExtension[i];
    if (!extension.pszObjId || std::strcmp(extension.pszObjId, kExtendedKeyUsageOid) != 0)
      continue;
    DerElement usages, usage;
    return extension.fCritical &&
           ReadDerElement(extension.Value.pbData, extension.Value.cbData, &usages) &&
           usages.tag == 0x30 && ReadDerElement(usages.contents, usages.length, &usage) &&
           usage.end == usages.contents + usages.length && usage.tag == 0x06 &&
           DerObjectIdentifierText(usage.contents, usage.length) == kTimeStampingUsageOid;
  }
  return false;
}

// The value of the single message-digest attribute among |attributes|; false when there is not
// exactly one.
bool SignedMessageDigest(const CRYPT_ATTRIBUTES& attributes, std::string* digest) {
  int found = 0;
  for (DWORD i = 0; i < attributes.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = attributes.rgAttr[i];
    if (!attribute.pszObjId || std::strcmp(attribute.pszObjId, szOID_PKCS_9_MESSAGE_DIGEST) != 0)
      continue;
    DerElement octets;
    if (++found > 1 || attribute.cValue != 1 ||
        !ReadDerElement(attribute.rgValue[0].pbData, attribute.rgValue[0].cbData, &octets) ||
        octets.tag != 0x04) {
      return false;
    }
    digest->assign(reinterpret_cast<const char*>(octets.contents), octets.length);
  }
  return found == 1;
}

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
                      const CMSG_SIGNER_INFO& info, PCCERT_CONTEXT certificate, bool judge_time);
  // Whether |certificate| chains to a trusted root for |usage|. With |judge_time|, every
  // certificate of the chain must be valid at |time| (now when null); without it expiry is left
  // aside.
  bool ChainsToTrustedRoot(HCERTSTORE store, PCCERT_CONTEXT certificate, const char* usage,
                           bool judge_time, const FILETIME* time);
  // The time that a trusted RFC 3161 time stamp among the signer's unauthenticated attributes gives
  // its signature; false when it carries none that verifies.
  bool TimeStampOf(const CMSG_SIGNER_INFO& info, FILETIME* time);
  bool VerifyTimeStampToken(const CRYPT_ATTR_BLOB& token, const CMSG_SIGNER_INFO& signed_info,
                            FILETIME* time);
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
    // WinVerifyTrust has judged the primary signature's first signer, expiry included; the others
    // must meet what it asks of that one: valid at the time of a trusted time stamp, else now.
    const bool judge_time = depth > 0 || index > 0;
    const bool counts = name_size > 1 &&
                        IsSignerOfFile(message, store, index, info, certificate, judge_time);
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
                                 const CMSG_SIGNER_INFO& info, PCCERT_CONTEXT certificate,
                                 bool judge_time) {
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
  const ALG_ID signer_algorithm = crypt_.cert_oid_to_alg_id(info.HashAlgorithm.pszObjId);
  std::string content_digest;
  if (!SignedMessageDigest(info.AuthAttrs, &signed_digest) || !signer_algorithm ||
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
  if (!judge_time) return ChainsToTrustedRoot(store, certificate, szOID_PKIX_KP_CODE_SIGNING, false, nullptr);
  FILETIME signing_time;
  const bool stamped = TimeStampOf(info, &signing_time);
  return ChainsToTrustedRoot(store, certificate, szOID_PKIX_KP_CODE_SIGNING, true,
                             stamped ? &signing_time : nullptr);
}

bool SignerCheck::TimeStampOf(const CMSG_SIGNER_INFO& info, FILETIME* time) {
  for (DWORD i = 0; i < info.UnauthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = info.UnauthAttrs.rgAttr[i];
    if (attribute.pszObjId && std::strcmp(attribute.pszObjId, kTimeStampTokenOid) == 0 &&
        attribute.cValue == 1 && VerifyTimeStampToken(attribute.rgValue[0], info, time)) {
      return true;
    }
  }
  return false;
}

// The token is a signed message whose content (a TSTInfo) names the digest of the signer's
// signature value and the time; its signer must be a time-stamping authority (by its certificate's
// usage) under a trusted root, valid at that time.
bool SignerCheck::VerifyTimeStampToken(const CRYPT_ATTR_BLOB& token,
                                       const CMSG_SIGNER_INFO& signed_info, FILETIME* time) {
  CERT_BLOB blob = token;
  DWORD encoding = 0;
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (!crypt_.crypt_query_object(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                                 CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, nullptr, nullptr,
                                 &store, &message, nullptr)) {
    return false;
  }
  bool verified = false;
  PCCERT_CONTEXT certificate = nullptr;
  std::vector<BYTE> type, content, buffer;
  do {
    if (!GetMessageParam(crypt_, message, CMSG_INNER_CONTENT_TYPE_PARAM, 0, &type)) break;
    type.push_back(0);
    if (std::strcmp(reinterpret_cast<const char*>(type.data()), kTstInfoOid) != 0) break;
    if (!GetMessageParam(crypt_, message, CMSG_CONTENT_PARAM, 0, &content) ||
        !GetMessageParam(crypt_, message, CMSG_SIGNER_INFO_PARAM, 0, &buffer) ||
        buffer.size() < sizeof(CMSG_SIGNER_INFO)) {
      break;
    }
    const auto& info = *reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
    CERT_INFO wanted = {};
    wanted.Issuer = info.Issuer;
    wanted.SerialNumber = info.SerialNumber;
    certificate = crypt_.cert_find_certificate_in_store(store, encoding, 0, CERT_FIND_SUBJECT_CERT,
                                                        &wanted, nullptr);
    if (!certificate) break;
    CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA signer = {};
    signer.cbSize = sizeof(signer);
    signer.dwSignerIndex = 0;
    signer.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
    signer.pvSigner = const_cast<CERT_CONTEXT*>(certificate);
    if (!crypt_.crypt_msg_control(message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &signer)) break;
    // The TSTInfo itself: some versions of CryptoAPI hand the content out still wrapped in the
    // OCTET STRING that carries it.
    DerElement wrapped;
    if (!content.empty() && content[0] == 0x04 &&
        ReadDerElement(content.data(), content.size(), &wrapped) &&
        wrapped.end == content.data() + content.size()) {
      content.assign(wrapped.contents, wrapped.contents + wrapped.length);
    }
    // The signature covers the signed attributes; their digest must be the TSTInfo's.
    std::string signed_digest, content_digest;
    const ALG_ID algorithm = crypt_.cert_oid_to_alg_id(info.HashAlgorithm.pszObjId);
    if (!SignedMessageDigest(info.AuthAttrs, &signed_digest) || !algorithm ||
        !ComputeDigest(algorithm, content.data(), content.size(), &content_digest) ||
        content_digest != signed_digest) {
      break;
    }
    // TSTInfo: SEQUENCE { version INTEGER, policy OID, messageImprint SEQUENCE {
    // AlgorithmIdentifier SEQUENCE { OID, ... }, OCTET STRING }, serialNumber INTEGER,
    // genTime GeneralizedTime, ... }
    DerElement tst, version, policy, imprint, imprint_algorithm, imprint_oid, imprint_digest,
        serial, gen_time;
    if (!ReadDerElement(content.data(), content.size(), &tst) || tst.tag != 0x30) break;
    const uint8_t* end = tst.contents + tst.length;
    if (!ReadDerElement(tst.contents, tst.length, &version) || version.tag != 0x02 ||
        !ReadDerElement(version.end, end - version.end, &policy) || policy.tag != 0x06 ||
        !ReadDerElement(policy.end, end - policy.end, &imprint) || imprint.tag != 0x30 ||
        !ReadDerElement(imprint.end, end - imprint.end, &serial) || serial.tag != 0x02 ||
        !ReadDerElement(serial.end, end - serial.end, &gen_time) || gen_time.tag != 0x18 ||
        !ReadDerElement(imprint.contents, imprint.length, &imprint_algorithm) ||
        imprint_algorithm.tag != 0x30 ||
        !ReadDerElement(imprint_algorithm.contents, imprint_algorithm.length, &imprint_oid) ||
        imprint_oid.tag != 0x06 ||
        !ReadDerElement(imprint_algorithm.end, imprint.contents + imprint.length - imprint_algorithm.end,
                        &imprint_digest) ||
        imprint_digest.tag != 0x04) {
      break;
    }
    const std::string oid_text = DerObjectIdentifierText(imprint_oid.contents, imprint_oid.length);
    const ALG_ID imprint_id = oid_text.empty() ? 0 : crypt_.cert_oid_to_alg_id(oid_text.c_str());
    // The signature value as it stands in the signature; CryptoAPI hands some signature values
    // out byte-reversed, so that order counts as well.
    const std::string imprinted(reinterpret_cast<const char*>(imprint_digest.contents),
                                imprint_digest.length);
    const BYTE* value = signed_info.EncryptedHash.pbData;
    const std::string forward(reinterpret_cast<const char*>(value),
                              signed_info.EncryptedHash.cbData);
    const std::string reversed(forward.rbegin(), forward.rend());
    std::string forward_digest, reversed_digest;
    if (!imprint_id || forward.empty() ||
        !ComputeDigest(imprint_id, forward.data(), forward.size(), &forward_digest) ||
        !ComputeDigest(imprint_id, reversed.data(), reversed.size(), &reversed_digest) ||
        (forward_digest != imprinted && reversed_digest != imprinted) ||
        !ParseGeneralizedTime(gen_time.contents, gen_time.length, time)) {
      break;
    }
    // A time still to come proves nothing about when the signature was made.
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    if (::CompareFileTime(time, &now) > 0) break;
    verified = IsTimeStampingAuthority(certificate) &&
               ChainsToTrustedRoot(store, certificate, kTimeStampingUsageOid, true, time);
  } while (false);
  if (certificate) crypt_.cert_free_certificate_context(certificate);
  crypt_.cert_close_store(store, 0);
  crypt_.crypt_msg_close(message);
  return verified;
}

bool SignerCheck::ChainsToTrustedRoot(HCERTSTORE store, PCCERT_CONTEXT certificate,
                                      const char* usage, bool judge_time, const FILETIME* time) {
  LPSTR usages[] = {const_cast<LPSTR>(usage)};
  CERT_CHAIN_PARA parameters = {};
  parameters.cbSize = sizeof(parameters);
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!crypt_.cert_get_certificate_chain(nullptr, certificate, const_cast<FILETIME*>(time), store,
                                         &parameters, 0, nullptr, &chain)) {
    return false;
  }
  const DWORD ignored = judge_time ? 0 : kTimeValidityErrors;
  bool trusted = (chain->TrustStatus.dwErrorStatus & ~ignored) == 0;
  if (trusted) {
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof(policy);
    policy.dwFlags = judge_time ? 0 : CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    // A time-stamping authority's chain: its usage was asked of the chain; the base policy judges
    // the rest.
    const LPCSTR policy_type = std::strcmp(usage, kTimeStampingUsageOid) == 0
                                   ? CERT_CHAIN_POLICY_BASE
                                   : CERT_CHAIN_POLICY_AUTHENTICODE;
    trusted = crypt_.cert_verify_certificate_chain_policy(policy_type, chain,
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
