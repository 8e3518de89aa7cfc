#include "desktop/windows/installer/package_fetcher/lzma_util.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "desktop/windows/installer/package_fetcher/archive_entry_name.h"
#include "desktop/windows/installer/package_fetcher/in_page_error_guard.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"

namespace {

constexpr int kArchiveError = 6;
constexpr size_t kLookBufferSize = 1 << 18;
constexpr UInt32 kNoBlock = static_cast<UInt32>(-1);
// Decoded blocks held at once (the blocks being decoded and those waiting to be written). An
// archive packed with blocks of 64 MB at most keeps three in memory.
constexpr uint64_t kDecodedBytesBudget = 192ull << 20;
constexpr unsigned kMaxDecodingThreads = 3;

const ISzAlloc kHeapAlloc = {SzAlloc, SzFree};
const ISzAlloc kHeapAllocTemp = {SzAllocTemp, SzFreeTemp};

void GenerateCrcTableOnce() {
  static std::once_flag once;
  std::call_once(once, [] { CrcGenerateTable(); });
}

// The archive as the SDK reads it. Each reader keeps its own position and reads at explicit offsets,
// so several can share one handle from several threads.
struct ArchiveStream {
  ISeekInStream vt;
  HANDLE file;
  int64_t position;
  // Set when unpacking stops: reading then fails at once, which ends a decode early.
  const std::atomic<bool>* cancelled;
};

SRes ReadArchive(ISeekInStreamPtr self, void* buffer, size_t* size) {
  auto* stream = reinterpret_cast<ArchiveStream*>(const_cast<ISeekInStream*>(self));
  if (*size == 0)
    return SZ_OK;
  if (stream->cancelled && stream->cancelled->load(std::memory_order_relaxed))
    return SZ_ERROR_READ;
  size_t done = 0;
  while (done < *size) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(stream->position);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(stream->position) >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(*size - done, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(stream->file, static_cast<Byte*>(buffer) + done, chunk, &read, &at)) {
      // A positioned read at the end of the file fails with ERROR_HANDLE_EOF instead of reading 0.
      if (::GetLastError() == ERROR_HANDLE_EOF)
        return SZ_ERROR_READ;
      *size = done;
      return SZ_OK;
    }
    if (read == 0)
      return SZ_ERROR_READ;
    done += read;
    stream->position += read;
  }
  return SZ_OK;
}

SRes SeekArchive(ISeekInStreamPtr self, Int64* position, ESzSeek origin) {
  auto* stream = reinterpret_cast<ArchiveStream*>(const_cast<ISeekInStream*>(self));
  int64_t base;
  switch (origin) {
    case SZ_SEEK_SET:
      base = 0;
      break;
    case SZ_SEEK_CUR:
      base = stream->position;
      break;
    case SZ_SEEK_END: {
      LARGE_INTEGER size;
      if (!::GetFileSizeEx(stream->file, &size))
        return SZ_ERROR_FAIL;
      base = size.QuadPart;
      break;
    }
    default:
      return SZ_ERROR_PARAM;
  }
  const int64_t target = base + *position;
  if (target < 0)
    return SZ_ERROR_FAIL;
  stream->position = target;
  *position = target;
  return SZ_OK;
}

// A stream over the archive with the SDK's look-to-read buffer (no look-ahead) on top.
class ArchiveReader {
 public:
  ArchiveReader(HANDLE file, const std::atomic<bool>* cancelled) : buffer_(kLookBufferSize) {
    stream_.vt.Read = ReadArchive;
    stream_.vt.Seek = SeekArchive;
    stream_.file = file;
    stream_.position = 0;
    stream_.cancelled = cancelled;
    LookToRead2_CreateVTable(&look_, False);
    look_.buf = buffer_.data();
    look_.bufSize = buffer_.size();
    look_.realStream = &stream_.vt;
    LookToRead2_INIT(&look_);
  }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  ILookInStreamPtr stream() const { return &look_.vt; }

 private:
  ArchiveStream stream_ = {};
  CLookToRead2 look_ = {};
  std::vector<Byte> buffer_;
};

// The decoder's scratch allocations, remembered so that a decode abandoned at an in-page error
// leaves nothing behind.
struct TrackingAlloc : ISzAlloc {
  TrackingAlloc() : ISzAlloc{Allocate, Free} {}
  TrackingAlloc(const TrackingAlloc&) = delete;
  TrackingAlloc& operator=(const TrackingAlloc&) = delete;
  ~TrackingAlloc() { FreeAll(); }

  void FreeAll() {
    for (void* address : live) SzFreeTemp(&kHeapAllocTemp, address);
    live.clear();
  }

  static void* Allocate(ISzAllocPtr self, size_t size) {
    auto* alloc = const_cast<TrackingAlloc*>(static_cast<const TrackingAlloc*>(self));
    void* address = SzAllocTemp(&kHeapAllocTemp, size);
    if (address)
      alloc->live.push_back(address);
    return address;
  }
  static void Free(ISzAllocPtr self, void* address) {
    if (!address)
      return;
    auto* alloc = const_cast<TrackingAlloc*>(static_cast<const TrackingAlloc*>(self));
    alloc->live.erase(std::remove(alloc->live.begin(), alloc->live.end(), address), alloc->live.end());
    SzFreeTemp(&kHeapAllocTemp, address);
  }

  std::vector<void*> live;
};

struct DecodedBlock {
  enum State { kWaiting, kDecoding, kDone };
  State state = kWaiting;
  SRes result = SZ_OK;
  bool in_page_error = false;
  NTSTATUS in_page_status = 0;
  Byte* data = nullptr;
  size_t size = 0;
  uint64_t unpack_size = 0;
};

// Decodes the archive's blocks ahead of the thread that writes the entries, in block order, on a few
// threads, within a memory budget. A block's buffer is given back once the writer has moved past it.
class BlockDecoder {
 public:
  BlockDecoder(const CSzArEx& db, HANDLE archive, const base::FilePath& buffer_folder)
      : db_(db), archive_(archive), buffer_folder_(buffer_folder), blocks_(db.db.NumFolders) {
    for (UInt32 i = 0; i < db.db.NumFolders; ++i)
      blocks_[i].unpack_size = SzAr_GetFolderUnpackSize(&db.db, i);
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::min({kMaxDecodingThreads, processors, db.db.NumFolders});
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back(&BlockDecoder::DecodeBlocks, this);
  }
  BlockDecoder(const BlockDecoder&) = delete;
  BlockDecoder& operator=(const BlockDecoder&) = delete;
  ~BlockDecoder() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      stopping_ = true;
    }
    cancelled_.store(true);
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Waits for block |index|; the blocks before it are no longer needed.
  const DecodedBlock& Get(UInt32 index) {
    std::unique_lock<std::mutex> lock(lock_);
    released_below_ = std::max(released_below_, index);
    changed_.notify_all();
    changed_.wait(lock, [&] { return blocks_[index].state == DecodedBlock::kDone; });
    return blocks_[index];
  }

 private:
  bool CanStart(UInt32 index) const {
    return blocks_in_memory_ == 0 ||
           bytes_in_memory_ + blocks_[index].unpack_size <= kDecodedBytesBudget;
  }

  struct DecodeCall {
    const CSzArEx* db;
    UInt32 index;
    ILookInStreamPtr stream;
    Byte* buffer;
    size_t size;
    ISzAllocPtr temp;
    SRes result;
  };

  static void Decode(void* context) {
    auto* call = static_cast<DecodeCall*>(context);
    call->result = SzAr_DecodeFolder(&call->db->db, call->index, call->stream, call->db->dataPos,
                                     call->buffer, call->size, call->temp);
  }

  void DecodeBlocks() {
    LzmaFileAllocator allocator(buffer_folder_);
    ArchiveReader reader(archive_, &cancelled_);
    TrackingAlloc temp;
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      changed_.wait(lock, [&] {
        return stopping_ || (next_to_start_ < blocks_.size() && CanStart(next_to_start_));
      });
      if (stopping_)
        return;
      const UInt32 index = next_to_start_++;
      if (index < released_below_)
        continue;
      DecodedBlock& block = blocks_[index];
      block.state = DecodedBlock::kDecoding;
      bytes_in_memory_ += block.unpack_size;
      ++blocks_in_memory_;
      lock.unlock();

      DecodedBlock result;
      result.size = static_cast<size_t>(block.unpack_size);
      if (result.size != block.unpack_size) {
        result.result = SZ_ERROR_MEM;
      } else {
        if (result.size != 0)
          result.data = static_cast<Byte*>(ISzAlloc_Alloc(&allocator, result.size));
        if (result.size != 0 && !result.data) {
          result.result = SZ_ERROR_MEM;
        } else {
          DecodeCall call = {&db_, index, reader.stream(), result.data, result.size, &temp, SZ_OK};
          NTSTATUS status = 0;
          if (RunGuardingInPageErrors(result.data, result.size, &Decode, &call, &status)) {
            result.result = call.result;
          } else {
            temp.FreeAll();
            result.result = SZ_ERROR_FAIL;
            result.in_page_error = true;
            result.in_page_status = status;
          }
        }
      }
      // A block that failed is dropped at once: nothing may read what it holds.
      if (result.result != SZ_OK && result.data) {
        ISzAlloc_Free(&allocator, result.data);
        result.data = nullptr;
      }

      lock.lock();
      block.result = result.result;
      block.in_page_error = result.in_page_error;
      block.in_page_status = result.in_page_status;
      block.data = result.data;
      block.size = result.size;
      block.state = DecodedBlock::kDone;
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopping_ || released_below_ > index; });
      Byte* data = std::exchange(block.data, nullptr);
      lock.unlock();
      if (data)
        ISzAlloc_Free(&allocator, data);
      lock.lock();
      bytes_in_memory_ -= block.unpack_size;
      --blocks_in_memory_;
      changed_.notify_all();
    }
  }

  const CSzArEx& db_;
  const HANDLE archive_;
  const base::FilePath buffer_folder_;
  std::atomic<bool> cancelled_{false};

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<DecodedBlock> blocks_;
  UInt32 next_to_start_ = 0;
  UInt32 released_below_ = 0;
  uint64_t bytes_in_memory_ = 0;
  unsigned blocks_in_memory_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The archive's database, freed with it.
class ArchiveDatabase {
 public:
  ArchiveDatabase() { SzArEx_Init(&db_); }
  ArchiveDatabase(const ArchiveDatabase&) = delete;
  ArchiveDatabase& operator=(const ArchiveDatabase&) = delete;
  ~ArchiveDatabase() { SzArEx_Free(&db_, &kHeapAlloc); }
  CSzArEx* get() { return &db_; }

 private:
  CSzArEx db_;
};

struct CrcCall {
  const Byte* data;
  size_t size;
  UInt32 crc;
};

void ComputeCrc(void* context) {
  auto* call = static_cast<CrcCall*>(context);
  call->crc = CrcCalc(call->data, call->size);
}

std::wstring EntryName(const CSzArEx& db, UInt32 index) {
  const size_t length = SzArEx_GetFileNameUtf16(&db, index, nullptr);
  if (length <= 1)
    return std::wstring();
  std::vector<UInt16> units(length);
  SzArEx_GetFileNameUtf16(&db, index, units.data());
  return std::wstring(units.begin(), units.end() - 1);
}

bool WriteAll(HANDLE file, const Byte* data, size_t size) {
  // One call for any entry below 4 GB.
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 0xFFFFFFFFu));
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr))
      return false;
    if (written != chunk) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace

LzmaFileAllocator::LzmaFileAllocator(const base::FilePath& folder) : ISzAlloc{SzAlloc, SzFree} {
  wchar_t path[MAX_PATH];
  if (!::GetTempFileNameW(folder.value().c_str(), L"lzm", 0, path))
    return;
  file_path_ = base::FilePath(path);
  file_.Set(::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file_.is_valid()) {
    ::DeleteFileW(path);
    return;
  }
  Alloc = AllocateInFile;
  Free = FreeInFile;
}

LzmaFileAllocator::~LzmaFileAllocator() {
  if (view_)
    ::UnmapViewOfFile(view_);
}

bool LzmaFileAllocator::IsAddressMapped(const void* address) const {
  const auto* byte = static_cast<const Byte*>(address);
  const auto* view = static_cast<const Byte*>(view_);
  return view && byte >= view && byte < view + view_size_;
}

void* LzmaFileAllocator::AllocateInFile(ISzAllocPtr self, size_t size) {
  auto* allocator = const_cast<LzmaFileAllocator*>(static_cast<const LzmaFileAllocator*>(self));
  if (size == 0)
    return nullptr;
  LARGE_INTEGER length;
  length.QuadPart = static_cast<LONGLONG>(size);
  if (!allocator->view_ && ::SetFilePointerEx(allocator->file_.get(), length, nullptr, FILE_BEGIN) &&
      ::SetEndOfFile(allocator->file_.get())) {
    allocator->mapping_.Set(::CreateFileMappingW(allocator->file_.get(), nullptr, PAGE_READWRITE,
                                                 static_cast<DWORD>(length.QuadPart >> 32),
                                                 static_cast<DWORD>(length.QuadPart), nullptr));
    if (allocator->mapping_.is_valid()) {
      void* view = ::MapViewOfFile(allocator->mapping_.get(), FILE_MAP_WRITE, 0, 0, size);
      if (view) {
        allocator->view_ = view;
        allocator->view_size_ = size;
        return view;
      }
      allocator->mapping_.Close();
    }
  }
  return SzAlloc(self, size);
}

void LzmaFileAllocator::FreeInFile(ISzAllocPtr self, void* address) {
  auto* allocator = const_cast<LzmaFileAllocator*>(static_cast<const LzmaFileAllocator*>(self));
  if (!address)
    return;
  if (allocator->view_ && address == allocator->view_) {
    ::UnmapViewOfFile(allocator->view_);
    allocator->view_ = nullptr;
    allocator->view_size_ = 0;
    allocator->mapping_.Close();
    return;
  }
  SzFree(self, address);
}

LzmaUtil::LzmaUtil() = default;

LzmaUtil::~LzmaUtil() = default;

DWORD LzmaUtil::OpenArchive(const base::FilePath& path) {
  CloseArchive();
  archive_.Set(::CreateFileW(path.value().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return archive_.is_valid() ? 0 : ::GetLastError();
}

void LzmaUtil::CloseArchive() { archive_.Close(); }

bool LzmaUtil::CreateDirectory(const base::FilePath& path) {
  const std::wstring key = base::FilePathCompareKey(path);
  if (directories_.count(key))
    return true;
  if (!base::CreateDirectory(path))
    return false;
  directories_.insert(key);
  return true;
}

int LzmaUtil::UnPack(const base::FilePath& destination, base::FilePath* output_file) {
  if (!archive_.is_valid())
    return kArchiveError;
  GenerateCrcTableOnce();
  ArchiveDatabase archive;
  CSzArEx& db = *archive.get();
  {
    ArchiveReader reader(archive_.get(), nullptr);
    const SRes opened = SzArEx_Open(&db, reader.stream(), &kHeapAlloc, &kHeapAllocTemp);
    if (opened != SZ_OK) {
      LOG(ERROR) << "Error returned by SzArchiveOpen: " << opened;
      return kArchiveError;
    }
  }

  // Every name is checked before anything is written: an archive that names a place outside the
  // destination is refused whole.
  std::vector<std::wstring> relative_paths(db.NumFiles);
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    const std::wstring name = EntryName(db, i);
    if (!name.empty() && !NormalizeArchiveEntryName(name, &relative_paths[i])) {
      LOG(ERROR) << "Unsafe entry name in archive: " << name;
      return kArchiveError;
    }
  }

  if (observer_)
    observer_->SetTotalProgress(static_cast<int>(db.NumFiles));
  BlockDecoder decoder(db, archive_.get(), buffer_folder_.empty() ? destination : buffer_folder_);
  int result = 0;
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    if (observer_)
      observer_->SetCurrentProgress(static_cast<int>(i));

    const Byte* data = nullptr;
    size_t size = 0;
    const UInt32 block_index = db.FileToFolder[i];
    if (block_index != kNoBlock) {
      const DecodedBlock& block = decoder.Get(block_index);
      SRes extracted = block.result;
      if (block.in_page_error) {
        LOG(ERROR) << "EXCEPTION_IN_PAGE_ERROR while accessing mapped memory; NTSTATUS = "
                   << block.in_page_status;
        result = ERROR_IO_DEVICE;
        break;
      }
      if (extracted == SZ_OK) {
        const UInt64 start = db.UnpackPositions[db.FolderToFile[block_index]];
        const UInt64 offset = db.UnpackPositions[i] - start;
        const UInt64 length = db.UnpackPositions[i + 1] - db.UnpackPositions[i];
        if (offset > block.size || length > block.size - offset) {
          extracted = SZ_ERROR_FAIL;
        } else {
          data = block.data + offset;
          size = static_cast<size_t>(length);
          if (SzBitWithVals_Check(&db.CRCs, i)) {
            CrcCall crc = {data, size, 0};
            NTSTATUS status = 0;
            if (!RunGuardingInPageErrors(block.data, block.size, &ComputeCrc, &crc, &status)) {
              LOG(ERROR) << "EXCEPTION_IN_PAGE_ERROR while accessing mapped memory; NTSTATUS = "
                         << status;
              result = ERROR_IO_DEVICE;
              break;
            }
            if (crc.crc != db.CRCs.Vals[i])
              extracted = SZ_ERROR_CRC;
          }
        }
      }
      if (extracted != SZ_OK) {
        LOG(ERROR) << "Error returned by SzExtract: " << extracted;
        result = kArchiveError;
        break;
      }
    }

    if (relative_paths[i].empty()) {
      LOG(ERROR) << "Couldn't get file name";
      result = kArchiveError;
      break;
    }
    const base::FilePath path = destination.Append(relative_paths[i]);
    if (output_file)
      *output_file = path;
    if (SzArEx_IsDir(&db, i)) {
      CreateDirectory(path);
      continue;
    }
    CreateDirectory(path.DirName());
    base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_valid()) {
      result = static_cast<int>(::GetLastError());
      LOG(ERROR) << "Error returned by CreateFile: " << result;
      break;
    }
    if (!WriteAll(file.get(), data, size)) {
      result = static_cast<int>(::GetLastError());
      LOG(ERROR) << "Error returned by WriteFile";
      break;
    }
    if (SzBitWithVals_Check(&db.MTime, i)) {
      const CNtfsFileTime& time = db.MTime.Vals[i];
      const FILETIME last_write = {time.Low, time.High};
      if (!::SetFileTime(file.get(), nullptr, nullptr, &last_write)) {
        result = static_cast<int>(::GetLastError());
        LOG(ERROR) << "Error returned by SetFileTime";
        break;
      }
    }
    if (!::CloseHandle(file.Take())) {
      result = static_cast<int>(::GetLastError());
      LOG(ERROR) << "Error returned by CloseHandle";
      break;
    }
  }
  return result;
}
