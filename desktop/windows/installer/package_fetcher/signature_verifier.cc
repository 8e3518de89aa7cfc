/*
 * Checks a PE file's Authenticode signature in two stages. First WinVerifyTrust judges the file.
 * Then the embedded PKCS#7 message is opened, and its signers, along with the signatures nested in
 * them (searched recursively), are examined for one whose display name equals the branding's
 * expected signer. A signer's name counts only if its signature verifies, its signed attributes
 * digest the signed content, and that content names the file's own digest, which an ExaminedFile
 * held open with read-only sharing supplies. Its chain must also pass code-signing and
 * Authenticode policy checks. Diagnostics go through a SignatureLogSink that either keeps text or
 * discards it.
 */
#include "desktop/windows/installer/package_fetcher/signature_verifier.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/package_fetcher/authenticode_content.h"
#include "desktop/windows/installer/package_fetcher/authenticode_digest.h"
#include "desktop/windows/installer/package_fetcher/crypt_functions.h"
#include "desktop/windows/installer/package_fetcher/pe_image.h"
#include "desktop/windows/installer/package_fetcher/signature_log.h"
#include "desktop/windows/installer/service/branding_config.h"

namespace {

// The unauthenticated attribute type that SearchNestedSignatures looks for; each of its values
// holds another PKCS#7 signed message.
constexpr char kNestedSignatureOid[] = "1.3.6.1.4.1.311.2.4.1";  // szOID_NESTED_SIGNATURE
// Expiry is not judged by the chain test: WinVerifyTrust judges it for the primary signature,
// against its timestamp, and a nested signer's certificate may have expired since it signed.
constexpr DWORD kTimeValidityErrors =
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_CTL_IS_NOT_TIME_VALID;

// Must be called right after the failing call, before anything else can overwrite the thread's
// last error.
std::string LastErrorText() {
  return logging::SystemErrorCodeToString(::GetLastError());
}

// Formats a status in hex, for example 255 as "0xFF"; 16 bytes hold "0x", eight hex digits and the
// null.
std::string HexCode(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%lX", static_cast<unsigned long>(code));
  return text;
}

// Views the bytes without copying, so the view is valid only while |bytes| lives unresized.
std::string_view AsText(const std::vector<BYTE>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The file under examination, open against writing for the whole check, so that what the signers
// are compared with is what WinVerifyTrust read. Its digest is computed once per algorithm.
class ExaminedFile {
 public:
  // Sharing is read-only, so while this handle is open no other handle can write to or delete the
  // file, and the open fails if one already writes it. A failure is only recorded here; it
  // surfaces when a digest is requested, so WinVerifyTrust and the signer search still run and can
  // log.
  explicit ExaminedFile(const base::FilePath& path)
      : file_(::CreateFileW(path.value().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!file_.is_valid())
      open_error_ = LastErrorText();
    else if (!ReadPeSignatureLayout(file_.get(), &layout_))
      open_error_ = "not a PE image";
  }

  // The file's Authenticode digest with |algorithm|; false (with the reason) when it has none.
  bool GetDigest(ALG_ID algorithm, std::string* digest, std::string* failure) {
    // Every request repeats the open failure, so each signer that reaches the digest step reports
    // it.
    if (!open_error_.empty()) {
      *failure = "the file cannot be read: " + open_error_;
      return false;
    }
    // Digests are cached per algorithm: a primary and a nested signer that both use SHA-256 share
    // one computation.
    auto found = digests_.find(algorithm);
    if (found == digests_.end()) {
      std::string computed;
      if (!ComputeAuthenticodeDigest(file_.get(), layout_, algorithm, &computed)) {
        *failure = "the file's digest cannot be computed";
        return false;
      }
      // Only successful computations are cached; a failure is retried on the next request.
      found = digests_.emplace(algorithm, std::move(computed)).first;
    }
    *digest = found->second;
    return true;
  }

 private:
  base::win::ScopedHandle file_;
  // Filled only when the file opened; unused otherwise because open_error_ is then set.
  PeSignatureLayout layout_;
  // Empty exactly when the file is usable.
  std::string open_error_;
  std::map<ALG_ID, std::string> digests_;
};

// The first call reports the size, and the second fills the buffer and may report a smaller size,
// hence the second resize. A size of zero yields an empty vector and true.
bool GetMessageParam(const CryptFunctions& crypt, HCRYPTMSG message, DWORD type, DWORD index,
                     std::vector<BYTE>* value) {
  DWORD size = 0;
  if (!crypt.crypt_msg_get_param(message, type, index, nullptr, &size))
    return false;
  value->resize(size);
  if (size && !crypt.crypt_msg_get_param(message, type, index, value->data(), &size))
    return false;
  value->resize(size);
  return true;
}

// Looks through the signers of one signed message, and of the signatures nested in them, for the
// expected signer.
class SignerSearch {
 public:
  // Keeps references to |crypt|, |file| and |sink|: all three must outlive the search, and the
  // pointers must not be null.
  SignerSearch(const CryptFunctions& crypt, ExaminedFile* file, SignatureLogSink* sink,
               std::wstring expected_name)
      : crypt_(crypt), file_(*file), sink_(*sink), expected_name_(std::move(expected_name)) {}

  // Closes |store| and |message| when done.
  bool FindExpectedSigner(ScopedCertStore store, ScopedCryptMsg message, DWORD encoding,
                          int depth);

 private:
  void WriteTrustChain(HCERTSTORE store, PCCERT_CONTEXT certificate);
  bool IsSignerOfFile(HCRYPTMSG message, HCERTSTORE store, DWORD index,
                      const CMSG_SIGNER_INFO& info, PCCERT_CONTEXT certificate,
                      std::string* failure);
  bool ChainsToTrustedRoot(HCERTSTORE store, PCCERT_CONTEXT certificate, std::string* failure);
  bool SearchNestedSignatures(const CMSG_SIGNER_INFO& info, int depth);

  const CryptFunctions& crypt_;
  ExaminedFile& file_;
  SignatureLogSink& sink_;
  const std::wstring expected_name_;
};

// |depth| is 0 for the primary signature and grows by one per nesting level, appearing only in the
// log. A failed signer count ends this message's search; any per-signer failure only skips that
// signer. The first matching signer ends the whole search with true.
bool SignerSearch::FindExpectedSigner(ScopedCertStore store, ScopedCryptMsg message,
                                      DWORD encoding, int depth) {
  DWORD count = 0;
  DWORD count_size = sizeof(count);
  if (!crypt_.crypt_msg_get_param(message.get(), CMSG_SIGNER_COUNT_PARAM, 0, &count,
                                  &count_size)) {
    sink_.Level(depth).Write("Cannot get signer count\n");
    return false;
  }
  for (DWORD index = 0; index < count; ++index) {
    DWORD info_size = 0;
    if (!crypt_.crypt_msg_get_param(message.get(), CMSG_SIGNER_INFO_PARAM, index, nullptr,
                                    &info_size)) {
      sink_.Level(depth).Write("Cannot get signer size\n");
      continue;
    }
    std::vector<BYTE> info_buffer(info_size);
    if (!crypt_.crypt_msg_get_param(message.get(), CMSG_SIGNER_INFO_PARAM, index,
                                    info_buffer.data(), &info_size)) {
      sink_.Level(depth).Write("Cannot get signer info\n");
      continue;
    }
    // The buffer holds the structure followed by the data its pointers refer to, so |info| is
    // valid only within this iteration while |info_buffer| lives.
    const auto& info = *reinterpret_cast<const CMSG_SIGNER_INFO*>(info_buffer.data());

    // CERT_FIND_SUBJECT_CERT matches on issuer and serial number, which together identify the
    // signer's certificate among those the message carries.
    CERT_INFO wanted = {};
    wanted.Issuer = info.Issuer;
    wanted.SerialNumber = info.SerialNumber;
    ScopedCertContext certificate(crypt_.cert_find_certificate_in_store(
        store.get(), encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    if (!certificate) {
      sink_.Level(depth).Write("Cannot find certificate info in store\n");
      continue;
    }
    // The chain is built only for the log; with a discarding sink this work is skipped.
    if (sink_.IsEnabled()) {
      sink_.Level(depth).Write("Trust chain:");
      WriteTrustChain(store.get(), certificate.get());
    }

    // The size counts the terminating null: a name "Ab" reports 3, and a result of 1 means an
    // empty name.
    const DWORD name_size = crypt_.cert_get_name_string(
        certificate.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (name_size <= 1) {  // the size counts the terminating null
      sink_.Level(depth).Write("Cert signer name has 0 size\n");
      continue;
    }
    std::wstring name(name_size, L'\0');
    if (crypt_.cert_get_name_string(certificate.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                                    name.data(), name_size) != name_size) {
      sink_.Level(depth).Write("Cannot get signer name\n");
      continue;
    }
    // Drops the null: a size of 3 leaves the two characters.
    name.resize(name_size - 1);

    // The name counts only for a signer of this very file whose chain is trusted: WinVerifyTrust
    // vouches for none of the others, and does not insist on a trusted root everywhere.
    std::string failure;
    // The trust test runs even when the name differs, so the log can state why a signer was
    // rejected.
    const bool signer_of_file =
        IsSignerOfFile(message.get(), store.get(), index, info, certificate.get(), &failure);
    // The comparison is exact and case-sensitive, on wide strings.
    if (signer_of_file && name == expected_name_)
      return true;
    sink_.Level(depth).Write("Tried signer ") << base::WideToUTF8(name) << "\n";
    if (!signer_of_file)
      sink_.Level(depth).Write("Not a trusted signer of this file: ") << failure << "\n";
    // Nested signatures are searched whether or not this signer passed; each nested signer is
    // tested on its own.
    if (SearchNestedSignatures(info, depth))
      return true;
  }
  // Also reached when the message has no signers at all.
  sink_.Level(depth).Write("Cannot find any viable signers\n");
  return false;
}

// Builds a chain with no usage requirement only to describe it. The raw error bits are written in
// decimal, followed by each element's name and SHA-1 thumbprint. An element whose name or hash
// cannot be read is skipped without a note. |j| restarts for each simple chain.
void SignerSearch::WriteTrustChain(HCERTSTORE store, PCCERT_CONTEXT certificate) {
  CERT_CHAIN_PARA parameters = {};
  parameters.cbSize = sizeof(parameters);
  PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
  if (!crypt_.cert_get_certificate_chain(nullptr, certificate, nullptr, store, &parameters, 0,
                                         nullptr, &raw_chain)) {
    sink_.Write("Cannot get trust chain\n");
    return;
  }
  ScopedCertChain chain(raw_chain);
  sink_.Write("Chain trust status: ") << chain->TrustStatus.dwErrorStatus << "\n";
  for (DWORD i = 0; i < chain->cChain; ++i) {
    const CERT_SIMPLE_CHAIN& simple_chain = *chain->rgpChain[i];
    for (DWORD j = 0; j < simple_chain.cElement; ++j) {
      PCCERT_CONTEXT element = simple_chain.rgpElement[j]->pCertContext;
      wchar_t name[512];
      // 20 bytes is the size of a SHA-1 hash.
      BYTE thumbprint[20];
      DWORD thumbprint_size = sizeof(thumbprint);
      // A name longer than the buffer comes back truncated rather than failing.
      if (crypt_.cert_get_name_string(element, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name,
                                      static_cast<DWORD>(std::size(name))) <= 1 ||
          !crypt_.crypt_hash_certificate(0, CALG_SHA1, 0, element->pbCertEncoded,
                                         element->cbCertEncoded, thumbprint,
                                         &thumbprint_size)) {
        continue;
      }
      sink_.Write("Chain ") << j << " element: " << base::WideToUTF8(name) << " "
                            << base::HexEncode(thumbprint, thumbprint_size) << "\n";
    }
  }
}

// The checks run in a fixed order, and the first one to fail sets |failure| and returns false.
// That order is: the signature itself, then the content type, then the attribute digest against
// the signed content, then the content's named digest against the file's digest, and finally the
// chain.
bool SignerSearch::IsSignerOfFile(HCRYPTMSG message, HCERTSTORE store, DWORD index,
                                  const CMSG_SIGNER_INFO& info, PCCERT_CONTEXT certificate,
                                  std::string* failure) {
  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA signer = {};
  signer.cbSize = sizeof(signer);
  signer.dwSignerIndex = index;
  signer.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  signer.pvSigner = const_cast<CERT_CONTEXT*>(certificate);
  // Verifies signer |index|'s signature with the public key of |certificate|, the certificate
  // found for that signer.
  if (!crypt_.crypt_msg_control(message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &signer)) {
    *failure = "its signature does not verify: " + LastErrorText();
    return false;
  }

  // The signature covers the signed attributes; their message digest must be that of the signed
  // content. Not every platform compares the two when it verifies the signature.
  std::vector<BYTE> content_type;
  if (!GetMessageParam(crypt_, message, CMSG_INNER_CONTENT_TYPE_PARAM, 0, &content_type)) {
    *failure = "its content type cannot be read";
    return false;
  }
  const std::string_view type = AsText(content_type);
  // The content type is an OID string that may carry a trailing null; the comparison stops at the
  // first null, and find returning npos keeps the whole text.
  if (type.substr(0, type.find('\0')) != SPC_INDIRECT_DATA_OBJID) {
    *failure = "it did not sign Authenticode content";
    return false;
  }
  std::vector<BYTE> content;
  std::string_view signed_octets;
  if (!GetMessageParam(crypt_, message, CMSG_CONTENT_PARAM, 0, &content) ||
      !GetDerContents(AsText(content), &signed_octets)) {
    *failure = "its signed content cannot be read";
    return false;
  }
  std::string attribute_digest;
  int digest_attributes = 0;
  // Exactly one message-digest attribute with exactly one value is required. Two attributes leave
  // the count at 2, and a malformed one resets it to 0, so both cases fail the check below.
  for (DWORD i = 0; i < info.AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = info.AuthAttrs.rgAttr[i];
    if (!attribute.pszObjId || std::strcmp(attribute.pszObjId, szOID_PKCS_9_MESSAGE_DIGEST) != 0)
      continue;
    ++digest_attributes;
    if (attribute.cValue != 1 ||
        !ParseDerOctetString(std::string_view(reinterpret_cast<const char*>(
                                                  attribute.rgValue[0].pbData),
                                              attribute.rgValue[0].cbData),
                             &attribute_digest)) {
      digest_attributes = 0;
      break;
    }
  }
  if (digest_attributes != 1) {
    *failure = "it carries no single message digest";
    return false;
  }
  // A result of 0 means the signer's digest algorithm OID is unknown.
  const ALG_ID signer_algorithm = crypt_.cert_oid_to_alg_id(info.HashAlgorithm.pszObjId);
  std::string content_digest;
  if (!signer_algorithm || !ComputeDigest(signer_algorithm, signed_octets, &content_digest)) {
    *failure = "its digest algorithm is not available";
    return false;
  }
  if (content_digest != attribute_digest) {
    *failure = "its signed attributes belong to other content";
    return false;
  }

  // The signed content must name this file's own digest.
  std::string file_algorithm_oid;
  std::string named_digest;
  // The named algorithm and digest are parsed from the full DER content, not from |signed_octets|.
  if (!ParsePeImageIndirectData(AsText(content), &file_algorithm_oid, &named_digest)) {
    *failure = "its signed content is no PE image digest";
    return false;
  }
  const ALG_ID file_algorithm = crypt_.cert_oid_to_alg_id(file_algorithm_oid.c_str());
  std::string file_digest;
  if (!file_algorithm) {
    *failure = "the file digest algorithm " + file_algorithm_oid + " is not available";
    return false;
  }
  // GetDigest sets |failure| itself, for example when the file could not be opened.
  if (!file_.GetDigest(file_algorithm, &file_digest, failure))
    return false;
  if (file_digest != named_digest) {
    *failure = "it signed another file";
    return false;
  }
  // The chain is checked last, only after the content is known to belong to this file.
  return ChainsToTrustedRoot(store, certificate, failure);
}

// Three conditions must hold: the chain must be buildable for code-signing usage, it must have no
// error bits once the time bits are masked, and it must pass the Authenticode policy with time
// validity ignored. For example, a status of CERT_TRUST_IS_NOT_TIME_VALID together with
// CERT_TRUST_IS_UNTRUSTED_ROOT keeps only the untrusted-root bit after masking, and so fails.
bool SignerSearch::ChainsToTrustedRoot(HCERTSTORE store, PCCERT_CONTEXT certificate,
                                       std::string* failure) {
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA parameters = {};
  parameters.cbSize = sizeof(parameters);
  // With AND matching, every listed usage is required; only code signing is listed.
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
  if (!crypt_.cert_get_certificate_chain(nullptr, certificate, nullptr, store, &parameters, 0,
                                         nullptr, &raw_chain)) {
    *failure = "its certificate chain cannot be built: " + LastErrorText();
    return false;
  }
  ScopedCertChain chain(raw_chain);
  // The policy alone does not suffice: some platforms pass a chain that ends short of any root.
  const DWORD errors = chain->TrustStatus.dwErrorStatus & ~kTimeValidityErrors;
  if (errors) {
    *failure = "its certificate chain has the errors " + HexCode(errors);
    return false;
  }
  CERT_CHAIN_POLICY_PARA policy = {};
  policy.cbSize = sizeof(policy);
  // Ignores expiry for the same reason that kTimeValidityErrors masks it from the chain status.
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
  CERT_CHAIN_POLICY_STATUS status = {};
  status.cbSize = sizeof(status);
  if (!crypt_.cert_verify_certificate_chain_policy(CERT_CHAIN_POLICY_AUTHENTICODE, chain.get(),
                                                   &policy, &status) ||
      status.dwError != 0) {
    *failure = "its certificate chain fails the Authenticode policy: " + HexCode(status.dwError);
    return false;
  }
  return true;
}

// Only the first value of each nested-signature attribute is parsed, as a binary PKCS#7 blob. A
// blob that cannot be parsed is logged and skipped. The store and message it yields are handed to
// scoped wrappers that close them.
bool SignerSearch::SearchNestedSignatures(const CMSG_SIGNER_INFO& info, int depth) {
  for (DWORD i = 0; i < info.UnauthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = info.UnauthAttrs.rgAttr[i];
    if (!attribute.pszObjId || std::strcmp(attribute.pszObjId, kNestedSignatureOid) != 0 ||
        attribute.cValue == 0) {
      continue;
    }
    CERT_BLOB blob = attribute.rgValue[0];
    DWORD encoding = 0;
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    if (!crypt_.crypt_query_object(CERT_QUERY_OBJECT_BLOB, &blob,
                                   CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                                   CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, nullptr, nullptr,
                                   &store, &message, nullptr)) {
      sink_.Level(depth).Write("Cannot CryptQueryObject a nested signature:")
          << LastErrorText() << "\n";
      continue;
    }
    // The nested signers pass the same test as the primary one before their names count.
    if (FindExpectedSigner(ScopedCertStore(store), ScopedCryptMsg(message), encoding, depth + 1))
      return true;
  }
  return false;
}

}  // namespace

// The file is checked by WinVerifyTrust, then the embedded signature is opened and searched for
// the expected signer. Both stages must succeed. Without |log|, a WinVerifyTrust failure returns
// at once; with |log|, the search still runs so its findings are recorded, but the result stays
// false.
bool VerifyAuthenticodeSignature(const base::FilePath& path, std::string* log) {
  const CryptFunctions* crypt = CryptFunctions::Get();
  if (!crypt) {
    if (log)
      log->append("Cannot load the signature functions\n");
    return false;
  }
  // Opened before WinVerifyTrust, so the file stays held through both stages.
  ExaminedFile file(path);

  WINTRUST_FILE_INFO file_info = {};
  file_info.cbStruct = sizeof(file_info);
  file_info.pcwszFilePath = path.value().c_str();
  WINTRUST_DATA trust_data = {};
  trust_data.cbStruct = sizeof(trust_data);
  trust_data.dwUIChoice = WTD_UI_NONE;
  // No revocation checks are made.
  trust_data.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust_data.dwUnionChoice = WTD_CHOICE_FILE;
  trust_data.pFile = &file_info;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG trust = crypt->win_verify_trust(nullptr, &action, &trust_data);
  if (trust != 0) {
    if (!log)
      return false;
    // Read first, before snprintf can disturb the last error.
    const std::string error = LastErrorText();
    char text[64];
    std::snprintf(text, sizeof(text), "Cannot WinVerifyTrust: %ld, ", static_cast<long>(trust));
    log->append(text).append(error).append("\n");
  }

  DWORD encoding = 0;
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (!crypt->crypt_query_object(CERT_QUERY_OBJECT_FILE, path.value().c_str(),
                                 CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                                 CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, nullptr, nullptr,
                                 &store, &message, nullptr)) {
    if (log)
      log->append("Cannot CryptQueryObject:").append(LastErrorText()).append("\n");
    return false;
  }

  // A discarding sink lets the search write unconditionally when no log was asked for.
  std::unique_ptr<SignatureLogSink> sink;
  if (log)
    sink = std::make_unique<TextSignatureLogSink>();
  else
    sink = std::make_unique<NullSignatureLogSink>();
  SignerSearch search(*crypt, &file, sink.get(),
                      base::UTF8ToWide(BrandingConfig::GetExpectedSigner()));
  // Ownership of |store| and |message| passes to the scoped wrappers, which close them when the
  // search returns.
  const bool found =
      search.FindExpectedSigner(ScopedCertStore(store), ScopedCryptMsg(message), encoding, 0);
  if (log)
    log->append(sink->GetText());
  return trust == 0 && found;
}

// Unlike the other opens, this one also shares deletion. |has_table| is left untouched when false
// is returned.
bool HasCertificateTable(const base::FilePath& path, bool* has_table) {
  base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  PeSignatureLayout layout;
  if (!file.is_valid() || !ReadPeSignatureLayout(file.get(), &layout))
    return false;
  *has_table = layout.table_size != 0;
  return true;
}

// The handle is opened before the check, so the file cannot be replaced between verification and
// use. When verification fails, |held| is closed on return, and an empty handle is returned
// instead.
base::win::ScopedHandle OpenHeldProgram(const base::FilePath& path, bool verify,
                                        std::string* problem) {
  // Readers only: no writer, no rename and no deletion until the handle is closed.
  base::win::ScopedHandle held(::CreateFileW(path.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
  if (!held.is_valid()) {
    *problem = "Cannot open " + base::WideToUTF8(path.value()) + ": " +
               logging::SystemErrorCodeToString(::GetLastError());
    return held;
  }
  std::string log;
  // A log is always requested, so the signers are examined and described even when WinVerifyTrust
  // refuses the file. With |verify| false, no check is made.
  if (verify && !VerifyAuthenticodeSignature(path, &log)) {
    *problem = "Signature error for " + base::WideToUTF8(path.value()) + ": " + log;
    return base::win::ScopedHandle();
  }
  return held;
}
