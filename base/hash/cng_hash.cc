#include "base/hash/cng_hash.h"

#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/win/system_library.h"

namespace base {

namespace {

// CNG's bcrypt.dll is not one of Windows' known DLLs: imported, it would be looked for in the program's
// folder first. It is loaded from the system folder when first needed instead.
struct BCryptFunctions {
  decltype(&::BCryptOpenAlgorithmProvider) open_algorithm_provider;
  decltype(&::BCryptCloseAlgorithmProvider) close_algorithm_provider;
  decltype(&::BCryptGetProperty) get_property;
  decltype(&::BCryptCreateHash) create_hash;
  decltype(&::BCryptDestroyHash) destroy_hash;
  decltype(&::BCryptHashData) hash_data;
  decltype(&::BCryptFinishHash) finish_hash;
};

template <typename Function>
Function Lookup(const char* name) {
  return win::GetSystemLibraryFunction<Function>(L"bcrypt.dll", name);
}

// nullptr when any of them is missing.
const BCryptFunctions* GetBCrypt() {
  static const BCryptFunctions functions = {
      Lookup<decltype(&::BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider"),
      Lookup<decltype(&::BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider"),
      Lookup<decltype(&::BCryptGetProperty)>("BCryptGetProperty"),
      Lookup<decltype(&::BCryptCreateHash)>("BCryptCreateHash"),
      Lookup<decltype(&::BCryptDestroyHash)>("BCryptDestroyHash"),
      Lookup<decltype(&::BCryptHashData)>("BCryptHashData"),
      Lookup<decltype(&::BCryptFinishHash)>("BCryptFinishHash"),
  };
  static const bool complete = functions.open_algorithm_provider &&
                               functions.close_algorithm_provider && functions.get_property &&
                               functions.create_hash && functions.destroy_hash &&
                               functions.hash_data && functions.finish_hash;
  return complete ? &functions : nullptr;
}

}  // namespace

CngHash::CngHash(const wchar_t* algorithm) {
  const BCryptFunctions* bcrypt = GetBCrypt();
  if (!bcrypt) {
    LOG(ERROR) << "CNG is not available";
    return;
  }
  BCRYPT_ALG_HANDLE algorithm_handle = nullptr;
  NTSTATUS status = bcrypt->open_algorithm_provider(&algorithm_handle, algorithm, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptOpenAlgorithmProvider(" << algorithm << ") failed: 0x" << std::hex
               << status;
    return;
  }
  algorithm_ = algorithm_handle;
  BCRYPT_HASH_HANDLE hash_handle = nullptr;
  status = bcrypt->create_hash(algorithm_handle, &hash_handle, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptCreateHash failed: 0x" << std::hex << status;
    return;
  }
  hash_ = hash_handle;
}

CngHash::~CngHash() {
  if (hash_)
    GetBCrypt()->destroy_hash(hash_);
  if (algorithm_)
    GetBCrypt()->close_algorithm_provider(algorithm_, 0);
}

bool CngHash::Update(const void* data, size_t size) {
  if (!hash_ || failed_)
    return false;
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  constexpr size_t kPiece = 1u << 30;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t offset = 0; offset < size; offset += kPiece) {
    const size_t length = std::min(kPiece, size - offset);
    const NTSTATUS status = GetBCrypt()->hash_data(
        hash_, const_cast<PUCHAR>(bytes + offset), static_cast<ULONG>(length), 0);
    if (!BCRYPT_SUCCESS(status)) {
      LOG(ERROR) << "BCryptHashData failed: 0x" << std::hex << status;
      failed_ = true;
      return false;
    }
  }
  return true;
}

std::string CngHash::FinishHex() {
  if (!hash_ || failed_)
    return std::string();
  DWORD digest_size = 0;
  ULONG written = 0;
  NTSTATUS status =
      GetBCrypt()->get_property(algorithm_, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&digest_size),
                                sizeof(digest_size), &written, 0);
  if (!BCRYPT_SUCCESS(status) || digest_size == 0) {
    LOG(ERROR) << "BCryptGetProperty(BCRYPT_HASH_LENGTH) failed: 0x" << std::hex << status;
    failed_ = true;
    return std::string();
  }
  std::vector<unsigned char> digest(digest_size);
  status = GetBCrypt()->finish_hash(hash_, digest.data(), digest_size, 0);
  failed_ = true;  // A finished hash takes no more data.
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptFinishHash failed: 0x" << std::hex << status;
    return std::string();
  }
  return ToLowerASCII(HexEncode(digest.data(), digest.size()));
}

}  // namespace base
