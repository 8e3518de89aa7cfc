#include "base/hash/md5.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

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
      Lookup<decltype(&::BCryptCreateHash)>("BCryptCreateHash"),
      Lookup<decltype(&::BCryptDestroyHash)>("BCryptDestroyHash"),
      Lookup<decltype(&::BCryptHashData)>("BCryptHashData"),
      Lookup<decltype(&::BCryptFinishHash)>("BCryptFinishHash"),
  };
  static const bool complete = functions.open_algorithm_provider &&
                               functions.close_algorithm_provider && functions.create_hash &&
                               functions.destroy_hash && functions.hash_data &&
                               functions.finish_hash;
  return complete ? &functions : nullptr;
}

class ScopedAlgorithm {
 public:
  ScopedAlgorithm() = default;
  ScopedAlgorithm(const ScopedAlgorithm&) = delete;
  ScopedAlgorithm& operator=(const ScopedAlgorithm&) = delete;
  ~ScopedAlgorithm() {
    if (handle_) GetBCrypt()->close_algorithm_provider(handle_, 0);
  }
  BCRYPT_ALG_HANDLE* receive() { return &handle_; }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class ScopedHash {
 public:
  ScopedHash() = default;
  ScopedHash(const ScopedHash&) = delete;
  ScopedHash& operator=(const ScopedHash&) = delete;
  ~ScopedHash() {
    if (handle_) GetBCrypt()->destroy_hash(handle_);
  }
  BCRYPT_HASH_HANDLE* receive() { return &handle_; }
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

constexpr ULONG kDigestSize = 16;

}  // namespace

std::string MD5String(std::string_view data) {
  const BCryptFunctions* bcrypt = GetBCrypt();
  if (!bcrypt) {
    LOG(ERROR) << "CNG is not available";
    return std::string();
  }
  ScopedAlgorithm algorithm;
  NTSTATUS status =
      bcrypt->open_algorithm_provider(algorithm.receive(), BCRYPT_MD5_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptOpenAlgorithmProvider(MD5) failed: 0x" << std::hex << status;
    return std::string();
  }
  ScopedHash hash;
  status = bcrypt->create_hash(algorithm.get(), hash.receive(), nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptCreateHash failed: 0x" << std::hex << status;
    return std::string();
  }
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  constexpr size_t kChunk = 1u << 30;
  for (size_t offset = 0; offset < data.size(); offset += kChunk) {
    const size_t length = std::min(kChunk, data.size() - offset);
    status = bcrypt->hash_data(hash.get(),
                               reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + offset)),
                               static_cast<ULONG>(length), 0);
    if (!BCRYPT_SUCCESS(status)) {
      LOG(ERROR) << "BCryptHashData failed: 0x" << std::hex << status;
      return std::string();
    }
  }
  unsigned char digest[kDigestSize];
  status = bcrypt->finish_hash(hash.get(), digest, kDigestSize, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptFinishHash failed: 0x" << std::hex << status;
    return std::string();
  }
  return ToLowerASCII(HexEncode(digest, kDigestSize));
}

}  // namespace base
