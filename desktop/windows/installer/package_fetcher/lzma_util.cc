#include "desktop/windows/installer/package_fetcher/lzma_util.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "Bra.h"
#include "Lzma2Dec.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "desktop/windows/installer/package_fetcher/archive_entry_name.h"
#include "desktop/windows/installer/package_fetcher/in_page_error_guard.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"

namespace {

constexpr int kArchiveError = 6;
constexpr size_t kLookBufferSize = 1 << 18;
constexpr UInt32 kNoBlock = static_cast<UInt32>(-1);
// Decoding memory held at once: the windows of the blocks decoded as streams (their dictionaries,
// or the whole block when smaller) and the whole blocks of the others. Blocks of 64 MB with the
// usual 32 MB dictionary are then decoded five at a time; blocks that must be held whole, three.
constexpr uint64_t kDecodedBytesBudget = 192ull << 20;
constexpr unsigned kMaxDecodingThreads = 8;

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

// What became of an entry that lies in a block, as the block's worker tells the writing order.
struct EntryOutcome {
  enum State { kPending, kWritten, kFailed };
  State state = kPending;
  int result = 0;
  std::string log;        // the error line, when failed
  bool reached = false;   // the path was reached (the file was to be created)
  bool created = false;   // the worker created the file
  // The whole block failed: unpacking entry by entry would not have reached this entry's path.
  bool block_failed = false;
  // The folders the worker created for this entry, deepest first.
  std::vector<base::FilePath> folders;
};

// The parameters of a block that can be decoded as a stream: LZMA2, optionally followed by the x86
// branch filter.
struct StreamPlan {
  bool streamable = false;
  Byte lzma2_prop = 0;
  bool x86_filter = false;
  uint64_t pack_offset = 0;  // from the start of the archive
  uint64_t pack_size = 0;
  size_t window = 0;  // the decoder's circular window: the dictionary, or the whole block if smaller
};

StreamPlan PlanStream(const CSzArEx& db, UInt32 index, uint64_t unpack_size) {
  constexpr UInt32 kLzma2 = 0x21;
  constexpr UInt32 kX86 = 0x3030103;
  StreamPlan plan;
  const CSzAr& ar = db.db;
  CSzData sd;
  sd.Data = ar.CodersData + ar.FoCodersOffsets[index];
  sd.Size = ar.FoCodersOffsets[index + 1] - ar.FoCodersOffsets[index];
  CSzFolder folder;
  if (SzGetNextFolderItem(&folder, &sd) != SZ_OK || sd.Size != 0 || folder.NumPackStreams != 1 ||
      folder.PackStreams[0] != 0 || unpack_size == 0) {
    return plan;
  }
  const Byte* props = ar.CodersData + ar.FoCodersOffsets[index];
  const CSzCoderInfo& main = folder.Coders[0];
  if (main.MethodID != kLzma2 || main.PropsSize != 1 || main.NumStreams != 1)
    return plan;
  if (folder.NumCoders == 2) {
    const CSzCoderInfo& filter = folder.Coders[1];
    if (filter.MethodID != kX86 || filter.PropsSize != 0 || filter.NumStreams != 1 ||
        folder.NumBonds != 1 || folder.Bonds[0].InIndex != 1 || folder.Bonds[0].OutIndex != 0) {
      return plan;
    }
    plan.x86_filter = true;
  } else if (folder.NumCoders != 1 || folder.NumBonds != 0) {
    return plan;
  }
  // The main coder's output is the block (the filter keeps the size).
  if (ar.CoderUnpackSizes[ar.FoToCoderUnpackSizes[index]] != unpack_size)
    return plan;
  const Byte prop = props[main.PropsOffset];
  if (prop > 40)
    return plan;
  const uint64_t dictionary =
      prop == 40 ? 0xFFFFFFFFull : (uint64_t{2} | (prop & 1)) << (prop / 2 + 11);
  const uint64_t window = std::min(dictionary, unpack_size);
  if (window != static_cast<size_t>(window))
    return plan;
  const UInt32 pack = ar.FoStartPackStreamIndex[index];
  plan.pack_offset = db.dataPos + ar.PackPositions[pack];
  plan.pack_size = ar.PackPositions[pack + 1] - ar.PackPositions[pack];
  plan.lzma2_prop = prop;
  plan.window = static_cast<size_t>(window);
  plan.streamable = true;
  return plan;
}

// The buffer files of the blocks: all of them together, and the largest (one block is decoded
// alone whatever its size). Blocks that no entry uses are never decoded.
struct BufferBytes {
  uint64_t total = 0;
  uint64_t largest = 0;
};
BufferBytes BlockBufferBytes(const CSzArEx& db) {
  BufferBytes bytes;
  uint64_t& total = bytes.total;
  uint64_t& largest = bytes.largest;
  for (UInt32 i = 0; i < db.db.NumFolders; ++i) {
    const UInt32 first = db.FolderToFile[i];
    if (first >= db.NumFiles || db.FileToFolder[first] != i)
      continue;
    const uint64_t size = SzAr_GetFolderUnpackSize(&db.db, i);
    const StreamPlan plan = PlanStream(db, i, size);
    const uint64_t buffer = plan.streamable ? plan.window : size;
    total += buffer;
    largest = std::max(largest, buffer);
  }
  return bytes;
}

// The free bytes of the disk that |folder| is on, or will be on once made.
bool FreeBytesFor(base::FilePath folder, uint64_t* free_bytes) {
  while (!base::DirectoryExists(folder)) {
    if (folder.DirName() == folder)
      return false;
    folder = folder.DirName();
  }
  ULARGE_INTEGER available = {};
  if (!::GetDiskFreeSpaceExW(folder.AsEndingWithSeparator().value().c_str(), &available, nullptr,
                             nullptr)) {
    return false;
  }
  *free_bytes = available.QuadPart;
  return true;
}

std::wstring EntryName(const CSzArEx& db, UInt32 index);
bool WriteAll(HANDLE file, const Byte* data, size_t size);

constexpr size_t kStageSize = 1 << 20;

// The state of one block's extraction. Plain data only: it is used under the in-page error guard,
// which may leave the body at any access to the mapped window.
struct BlockJob {
  const CSzArEx* db;
  UInt32 block;
  const std::vector<base::FilePath>* paths;  // absolute target paths by entry, empty when unnamed
  EntryOutcome* outcomes;                    // by entry
  LzmaUtil* util;                            // creates folders, under |folders_lock|
  std::mutex* folders_lock;
  const std::atomic<bool>* cancelled;

  // Where the output stands.
  UInt32 entry;      // the entry being written, or NumFiles when none is left
  uint64_t position; // bytes of the block handed to the entries so far
  HANDLE file;       // the open target of |entry|, or INVALID_HANDLE_VALUE
  UInt32 crc;
  int result;        // 0, or the failure of |entry|
  const char* what;  // the failing call, for the log
  bool decode_failed;
  SRes decode_result;
};

UInt32 NextEntryOfBlock(const CSzArEx& db, UInt32 block, UInt32 after) {
  for (UInt32 i = after + 1; i < db.NumFiles; ++i) {
    if (db.FileToFolder[i] == block)
      return i;
  }
  return db.NumFiles;
}

// Opens the target of the job's current entry.
bool OpenEntry(BlockJob* job) {
  const UInt32 i = job->entry;
  EntryOutcome& outcome = job->outcomes[i];
  const base::FilePath& path = (*job->paths)[i];
  if (path.empty()) {
    job->result = kArchiveError;
    job->what = "Couldn't get file name";
    return false;
  }
  outcome.reached = true;
  {
    std::lock_guard<std::mutex> lock(*job->folders_lock);
    job->util->CreateDirectory(path.DirName(), &outcome.folders);
  }
  job->file = ::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (job->file == INVALID_HANDLE_VALUE) {
    job->result = static_cast<int>(::GetLastError());
    job->what = "Error returned by CreateFile: ";
    return false;
  }
  outcome.created = true;
  job->crc = CRC_INIT_VAL;
  return true;
}

// Checks, dates and closes the job's current entry.
bool FinishEntry(BlockJob* job) {
  const CSzArEx& db = *job->db;
  const UInt32 i = job->entry;
  HANDLE file = std::exchange(job->file, INVALID_HANDLE_VALUE);
  if (SzBitWithVals_Check(&db.CRCs, i) && CRC_GET_DIGEST(job->crc) != db.CRCs.Vals[i]) {
    // Unpacking entry by entry never creates a file whose data is damaged.
    ::CloseHandle(file);
    ::DeleteFileW((*job->paths)[i].value().c_str());
    job->outcomes[i].created = false;
    job->result = kArchiveError;
    job->what = "Error returned by SzExtract: 3";
    return false;
  }
  if (SzBitWithVals_Check(&db.MTime, i)) {
    const CNtfsFileTime& time = db.MTime.Vals[i];
    const FILETIME last_write = {time.Low, time.High};
    if (!::SetFileTime(file, nullptr, nullptr, &last_write)) {
      job->result = static_cast<int>(::GetLastError());
      job->what = "Error returned by SetFileTime";
      ::CloseHandle(file);
      return false;
    }
  }
  if (!::CloseHandle(file)) {
    job->result = static_cast<int>(::GetLastError());
    job->what = "Error returned by CloseHandle";
    return false;
  }
  return true;
}

// Hands |size| bytes of the block's output to its entries, in order. False at the first failure.
bool Deliver(BlockJob* job, const Byte* data, size_t size) {
  const CSzArEx& db = *job->db;
  for (;;) {
    if (job->entry >= db.NumFiles) {
      if (size == 0)
        return true;
      // More output than the entries hold.
      job->decode_failed = true;
      job->decode_result = SZ_ERROR_DATA;
      return false;
    }
    const UInt32 i = job->entry;
    const uint64_t end =
        db.UnpackPositions[i + 1] - db.UnpackPositions[db.FolderToFile[job->block]];
    if (size == 0 && job->position < end)
      return true;
    if (job->file == INVALID_HANDLE_VALUE && SzArEx_IsDir(&db, i)) {
      // A folder entry listed among the block's files holds no bytes of it.
      if (!(*job->paths)[i].empty()) {
        job->outcomes[i].reached = true;
        std::lock_guard<std::mutex> lock(*job->folders_lock);
        job->util->CreateDirectory((*job->paths)[i], &job->outcomes[i].folders);
      } else if (!OpenEntry(job)) {
        return false;
      }
      job->outcomes[i].state = EntryOutcome::kWritten;
      job->entry = NextEntryOfBlock(db, job->block, i);
      continue;
    }
    if (job->file == INVALID_HANDLE_VALUE && !OpenEntry(job))
      return false;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(size, end - job->position));
    if (take > 0) {
      job->crc = CrcUpdate(job->crc, data, take);
      if (!WriteAll(job->file, data, take)) {
        job->result = static_cast<int>(::GetLastError());
        job->what = "Error returned by WriteFile";
        return false;
      }
      data += take;
      size -= take;
      job->position += take;
    }
    if (job->position < end)
      return true;
    if (!FinishEntry(job))
      return false;
    job->outcomes[i].state = EntryOutcome::kWritten;
    job->entry = NextEntryOfBlock(db, job->block, i);
  }
}

struct StreamCall {
  BlockJob* job;
  const StreamPlan* plan;
  ILookInStreamPtr stream;
  Byte* window;
  Byte* stage;
  ISzAllocPtr temp;
  CLzma2Dec* decoder;
  uint64_t unpack_size;
};

// Decodes the block as a stream through the circular window and hands the output to the entries.
void StreamBlock(void* context) {
  auto* call = static_cast<StreamCall*>(context);
  BlockJob* job = call->job;
  CLzma2Dec& decoder = *call->decoder;
  decoder.decoder.dic = call->window;
  decoder.decoder.dicBufSize = call->plan->window;
  Lzma2Dec_Init(&decoder);
  SRes res = LookInStream_SeekTo(call->stream, call->plan->pack_offset);
  uint64_t in_left = call->plan->pack_size;
  uint64_t produced = 0;
  size_t staged = 0;  // filter bytes waiting for the ones after them
  UInt32 filter_state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  UInt32 filter_pc = 0;
  while (res == SZ_OK) {
    if (job->cancelled->load(std::memory_order_relaxed)) {
      res = SZ_ERROR_READ;
      break;
    }
    if (decoder.decoder.dicPos == decoder.decoder.dicBufSize)
      decoder.decoder.dicPos = 0;
    const SizeT start = decoder.decoder.dicPos;
    const uint64_t left = call->unpack_size - produced;
    // Steps of at most the stage's size keep the fresh bytes in the cache for the filter and the
    // writes, and fit the stage.
    const SizeT chunk = static_cast<SizeT>(
        std::min<uint64_t>({left, decoder.decoder.dicBufSize - start, kStageSize - 16}));
    const ELzmaFinishMode finish = chunk == left ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    const void* in = nullptr;
    size_t look = static_cast<size_t>(std::min<uint64_t>(in_left, kLookBufferSize));
    res = ILookInStream_Look(call->stream, &in, &look);
    if (res != SZ_OK)
      break;
    SizeT in_processed = look;
    ELzmaStatus status;
    res = Lzma2Dec_DecodeToDic(&decoder, start + chunk, static_cast<const Byte*>(in), &in_processed,
                               finish, &status);
    if (res != SZ_OK)
      break;
    in_left -= in_processed;
    res = ILookInStream_Skip(call->stream, in_processed);
    if (res != SZ_OK)
      break;
    const size_t fresh = decoder.decoder.dicPos - start;
    produced += fresh;
    const bool last = produced == call->unpack_size;
    if (call->plan->x86_filter) {
      std::memcpy(call->stage + staged, call->window + start, fresh);
      staged += fresh;
      Byte* done = z7_BranchConvSt_X86_Dec(call->stage, staged, filter_pc, &filter_state);
      size_t ready = last ? staged : static_cast<size_t>(done - call->stage);
      if (!Deliver(job, call->stage, ready))
        return;
      std::memmove(call->stage, call->stage + ready, staged - ready);
      staged -= ready;
      filter_pc += static_cast<UInt32>(ready);
    } else if (!Deliver(job, call->window + start, fresh)) {
      return;
    }
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
      if (!last || in_left != 0)
        res = SZ_ERROR_DATA;
      break;
    }
    if (in_processed == 0 && fresh == 0) {
      res = SZ_ERROR_DATA;
      break;
    }
  }
  if (res == SZ_OK && job->entry < job->db->NumFiles)
    res = SZ_ERROR_DATA;
  if (res != SZ_OK) {
    job->decode_failed = true;
    job->decode_result = res;
  }
}

struct WholeCall {
  BlockJob* job;
  const CSzArEx* db;
  ILookInStreamPtr stream;
  Byte* buffer;
  size_t size;
  ISzAllocPtr temp;
};

// Decodes the block at once into |buffer| (filters that only work on a whole block) and hands it
// to the entries.
void DecodeWholeBlock(void* context) {
  auto* call = static_cast<WholeCall*>(context);
  const SRes res = SzAr_DecodeFolder(&call->db->db, call->job->block, call->stream,
                                     call->db->dataPos, call->buffer, call->size, call->temp);
  if (res != SZ_OK) {
    call->job->decode_failed = true;
    call->job->decode_result = res;
    return;
  }
  if (Deliver(call->job, call->buffer, call->size) && call->job->entry < call->db->NumFiles) {
    // The entries claim more than the block holds.
    call->job->decode_failed = true;
    call->job->decode_result = SZ_ERROR_FAIL;
  }
}

// Extracts the archive's blocks on a few threads at once, each block's entries written by its own
// worker, within a budget of decoding memory. The writing order (UnPack) reads the outcomes in
// archive order and ends the workers at the first failure.
class BlockExtractor {
 public:
  BlockExtractor(const CSzArEx& db, HANDLE archive, const base::FilePath& buffer_folder,
                 const std::vector<base::FilePath>& paths, LzmaUtil* util, std::mutex* folders_lock,
                 bool in_archive_order, uint64_t budget)
      : db_(db),
        archive_(archive),
        buffer_folder_(buffer_folder),
        paths_(paths),
        util_(util),
        folders_lock_(folders_lock),
        outcomes_(db.NumFiles),
        plans_(db.db.NumFolders),
        needs_(db.db.NumFolders),
        finished_(db.db.NumFolders, false),
        in_archive_order_(in_archive_order),
        budget_(budget) {
    for (UInt32 i = 0; i < db.db.NumFolders; ++i) {
      const uint64_t size = SzAr_GetFolderUnpackSize(&db.db, i);
      plans_[i] = PlanStream(db, i, size);
      needs_[i] = plans_[i].streamable ? plans_[i].window + kStageSize : size;
    }
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::min({kMaxDecodingThreads, processors, db.db.NumFolders});
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back(&BlockExtractor::Work, this);
  }
  BlockExtractor(const BlockExtractor&) = delete;
  BlockExtractor& operator=(const BlockExtractor&) = delete;
  ~BlockExtractor() { Stop(); }

  // Waits until the worker of entry |index|'s block has settled it.
  const EntryOutcome& Wait(UInt32 index) {
    const UInt32 block = db_.FileToFolder[index];
    std::unique_lock<std::mutex> lock(lock_);
    if (index > reached_) {
      reached_ = index;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return finished_[block]; });
    return outcomes_[index];
  }

  // Ends the workers; the files they made for entries after |failed| are deleted.
  void Stop(UInt32 failed = static_cast<UInt32>(-1)) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      stopping_ = true;
    }
    cancelled_.store(true);
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    if (failed == static_cast<UInt32>(-1))
      return;
    // Unpacking entry by entry would have stopped at |failed|: the workers' files past it go, and
    // so do the folders they made for them, unless an entry before the failure is in one.
    const UInt32 first_undone = outcomes_[failed].block_failed ? failed : failed + 1;
    std::set<std::wstring> kept;
    for (UInt32 i = 0; i < first_undone; ++i) {
      for (base::FilePath path = paths_[i]; !path.empty() && path != path.DirName();
           path = path.DirName()) {
        if (!kept.insert(base::FilePathCompareKey(path)).second)
          break;
      }
    }
    std::vector<base::FilePath> folders;
    for (UInt32 i = first_undone; i < db_.NumFiles; ++i) {
      if (outcomes_[i].created) {
        ::DeleteFileW(paths_[i].value().c_str());
        outcomes_[i].created = false;
      }
      for (const base::FilePath& folder : outcomes_[i].folders) {
        if (!kept.count(base::FilePathCompareKey(folder)))
          folders.push_back(folder);
      }
    }
    // Deepest first, so that a folder emptied of its subfolders goes too; one that still holds
    // something stays.
    std::sort(folders.begin(), folders.end(), [](const base::FilePath& a, const base::FilePath& b) {
      return a.value().size() > b.value().size();
    });
    for (const base::FilePath& folder : folders) {
      if (::RemoveDirectoryW(folder.value().c_str()))
        util_->ForgetDirectory(folder);
    }
  }

 private:
  bool HasEntries(UInt32 index) const {
    const UInt32 first = db_.FolderToFile[index];
    return first < db_.NumFiles && db_.FileToFolder[first] == index;
  }

  bool CanStart(UInt32 index) const {
    if (in_archive_order_) {
      // One block at a time, once the calling thread has come to its first entry.
      return blocks_running_ == 0 && (!HasEntries(index) || db_.FolderToFile[index] <= reached_);
    }
    return blocks_running_ == 0 || bytes_in_use_ + needs_[index] <= budget_;
  }

  void Work() {
    ArchiveReader reader(archive_, &cancelled_);
    TrackingAlloc temp;
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      changed_.wait(lock, [&] {
        return stopping_ || (next_to_start_ < plans_.size() && CanStart(next_to_start_));
      });
      if (stopping_)
        return;
      const UInt32 index = next_to_start_++;
      if (!HasEntries(index)) {
        // Its bytes belong to no entry: never decoded, as unpacking entry by entry never asks.
        finished_[index] = true;
        changed_.notify_all();
        continue;
      }
      bytes_in_use_ += needs_[index];
      ++blocks_running_;
      lock.unlock();
      Extract(index, reader.stream(), &temp);
      lock.lock();
      bytes_in_use_ -= needs_[index];
      --blocks_running_;
      finished_[index] = true;
      changed_.notify_all();
    }
  }

  void Extract(UInt32 index, ILookInStreamPtr stream, TrackingAlloc* temp) {
    const uint64_t unpack_size = SzAr_GetFolderUnpackSize(&db_.db, index);
    const UInt32 first = db_.FolderToFile[index];
    BlockJob job = {&db_, index, &paths_, outcomes_.data(), util_, folders_lock_, &cancelled_,
                    first, 0, INVALID_HANDLE_VALUE, 0, 0, nullptr, false, SZ_OK};
    const StreamPlan& plan = plans_[index];
    // The window, or the whole block, in a file mapping; the heap when that cannot be had.
    LzmaFileAllocator allocator(buffer_folder_);
    const size_t size = plan.streamable ? plan.window : static_cast<size_t>(unpack_size);
    Byte* buffer = nullptr;
    bool in_page_error = false;
    NTSTATUS in_page_status = 0;
    if (size != unpack_size && !plan.streamable) {
      job.decode_failed = true;
      job.decode_result = SZ_ERROR_MEM;
    } else if (size != 0 && !(buffer = static_cast<Byte*>(ISzAlloc_Alloc(&allocator, size)))) {
      job.decode_failed = true;
      job.decode_result = SZ_ERROR_MEM;
    } else if (plan.streamable) {
      std::vector<Byte> stage(kStageSize + 16);
      CLzma2Dec decoder;
      Lzma2Dec_CONSTRUCT(&decoder);
      if (Lzma2Dec_AllocateProbs(&decoder, plan.lzma2_prop, temp) != SZ_OK) {
        job.decode_failed = true;
        job.decode_result = SZ_ERROR_MEM;
      } else {
        StreamCall call = {&job, &plan, stream, buffer, stage.data(), temp, &decoder, unpack_size};
        if (!RunGuardingInPageErrors(buffer, size, &StreamBlock, &call, &in_page_status))
          in_page_error = true;
        decoder.decoder.dic = nullptr;
        Lzma2Dec_FreeProbs(&decoder, temp);
      }
    } else {
      WholeCall call = {&job, &db_, stream, buffer, size, temp};
      if (!RunGuardingInPageErrors(buffer, size, &DecodeWholeBlock, &call, &in_page_status))
        in_page_error = true;
    }
    if (in_page_error)
      temp->FreeAll();
    if (job.file != INVALID_HANDLE_VALUE)
      ::CloseHandle(job.file);
    if (buffer)
      ISzAlloc_Free(&allocator, buffer);

    if (in_page_error || job.decode_failed) {
      // As if the block had failed as a whole before any of its entries: none of them stays.
      for (UInt32 i = first; i < db_.NumFiles; i = NextEntryOfBlock(db_, index, i)) {
        if (outcomes_[i].created)
          ::DeleteFileW(paths_[i].value().c_str());
        std::vector<base::FilePath> folders = std::move(outcomes_[i].folders);
        outcomes_[i] = EntryOutcome();
        outcomes_[i].folders = std::move(folders);
        outcomes_[i].block_failed = true;
      }
      EntryOutcome& outcome = outcomes_[first];
      outcome.state = EntryOutcome::kFailed;
      if (in_page_error) {
        outcome.result = ERROR_IO_DEVICE;
        outcome.log = "EXCEPTION_IN_PAGE_ERROR while accessing mapped memory; NTSTATUS = " +
                      std::to_string(in_page_status);
      } else {
        outcome.result = kArchiveError;
        outcome.log = "Error returned by SzExtract: " +
                      std::to_string(job.decode_result == SZ_OK ? SZ_ERROR_DATA : job.decode_result);
      }
      return;
    }
    if (job.result != 0) {
      EntryOutcome& outcome = outcomes_[job.entry];
      outcome.state = EntryOutcome::kFailed;
      outcome.result = job.result;
      outcome.log = job.what;
      if (job.result != kArchiveError && std::string(job.what) == "Error returned by CreateFile: ")
        outcome.log += std::to_string(job.result);
    }
  }

  const CSzArEx& db_;
  const HANDLE archive_;
  const base::FilePath buffer_folder_;
  const std::vector<base::FilePath>& paths_;
  LzmaUtil* const util_;
  // The folder set's lock, shared with the calling thread, which creates folders too.
  std::mutex* const folders_lock_;
  std::atomic<bool> cancelled_{false};

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<EntryOutcome> outcomes_;
  std::vector<StreamPlan> plans_;
  std::vector<uint64_t> needs_;
  std::vector<bool> finished_;
  UInt32 next_to_start_ = 0;
  uint64_t bytes_in_use_ = 0;
  unsigned blocks_running_ = 0;
  bool stopping_ = false;
  // Set when entries write to the same place: everything is then written in archive order.
  const bool in_archive_order_;
  // The decoding memory held at once (file-backed, so no more than the disk has room for).
  const uint64_t budget_;
  UInt32 reached_ = 0;  // the entry the calling thread waits for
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
    // A write cut short (a disk filling up) goes on with the rest, which then fails with the
    // reason.
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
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

bool LzmaUtil::CreateDirectory(const base::FilePath& path, std::vector<base::FilePath>* created) {
  const std::wstring key = base::FilePathCompareKey(path);
  if (directories_.count(key))
    return true;
  std::vector<base::FilePath> missing;
  if (created) {
    for (base::FilePath folder = path; !folder.empty() && folder != folder.DirName() &&
                                       !base::DirectoryExists(folder);
         folder = folder.DirName()) {
      missing.push_back(folder);
    }
  }
  if (!base::CreateDirectory(path))
    return false;
  directories_.insert(key);
  if (created)
    created->insert(created->end(), missing.begin(), missing.end());
  return true;
}

void LzmaUtil::ForgetDirectory(const base::FilePath& path) {
  directories_.erase(base::FilePathCompareKey(path));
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

  std::vector<base::FilePath> paths(db.NumFiles);
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    if (!relative_paths[i].empty())
      paths[i] = destination.Append(relative_paths[i]);
  }
  // Entries that write to the same place (one name twice, or a file where another entry's folder
  // is) must be written in archive order, as the later one wins or fails there.
  bool in_archive_order = false;
  {
    std::set<std::wstring> targets;
    std::set<std::wstring> files;
    std::set<std::wstring> parents;
    for (UInt32 i = 0; i < db.NumFiles && !in_archive_order; ++i) {
      if (paths[i].empty())
        continue;
      if (!targets.insert(base::FilePathCompareKey(paths[i])).second)
        in_archive_order = true;
      // A short name may be another entry's long one: the file system alone knows.
      if (HasShortNamePart(relative_paths[i]))
        in_archive_order = true;
      if (!SzArEx_IsDir(&db, i))
        files.insert(base::FilePathCompareKey(paths[i]));
      for (base::FilePath parent = paths[i].DirName(); parent != destination && parent != parent.DirName();
           parent = parent.DirName()) {
        if (!parents.insert(base::FilePathCompareKey(parent)).second)
          break;
      }
    }
    for (const std::wstring& file : files) {
      if (parents.count(file))
        in_archive_order = true;
    }
  }

  // The blocks' buffers are files too. A page of a buffer's mapping that the disk cannot back
  // faults when the decoder writes it (an in-page error on Windows, an access violation under
  // Wine), so a disk without room for the files and the buffers together is refused first.
  // A disk with room for the files and the largest buffer is enough: fewer blocks are then decoded
  // at once.
  const base::FilePath buffer_folder = buffer_folder_.empty() ? destination : buffer_folder_;
  uint64_t budget = kDecodedBytesBudget;
  {
    const uint64_t files = db.NumFiles ? db.UnpackPositions[db.NumFiles] : 0;
    const BufferBytes buffers = BlockBufferBytes(db);
    const bool one_disk = buffer_folder == destination;
    const struct {
      base::FilePath folder;
      uint64_t files;
      uint64_t buffers;
    } kDisks[] = {
        {destination, files, one_disk ? buffers.largest : 0},
        {buffer_folder, 0, one_disk ? 0 : buffers.largest},
    };
    for (const auto& disk : kDisks) {
      const uint64_t needed = disk.files + disk.buffers;
      uint64_t free_bytes = 0;
      if (needed == 0 || !FreeBytesFor(disk.folder, &free_bytes))
        continue;
      if (free_bytes < needed) {
        LOG(ERROR) << "Not enough free space to unpack: " << needed << " bytes needed in "
                   << disk.folder.value() << ", " << free_bytes << " free";
        return ERROR_DISK_FULL;
      }
      if (disk.buffers > 0)
        budget = std::min(budget, free_bytes - disk.files);
    }
  }

  if (observer_)
    observer_->SetTotalProgress(static_cast<int>(db.NumFiles));
  BlockExtractor extractor(db, archive_.get(), buffer_folder, paths, this,
                           &folders_lock_, in_archive_order, budget);
  int result = 0;
  UInt32 i = 0;
  for (; i < db.NumFiles; ++i) {
    if (observer_)
      observer_->SetCurrentProgress(static_cast<int>(i));

    if (db.FileToFolder[i] != kNoBlock) {
      // The block's worker wrote the entry; its outcome is told here, in archive order.
      const EntryOutcome& outcome = extractor.Wait(i);
      if (outcome.reached && output_file)
        *output_file = paths[i];
      if (outcome.state == EntryOutcome::kWritten)
        continue;
      result = outcome.state == EntryOutcome::kFailed ? outcome.result : kArchiveError;
      LOG(ERROR) << (outcome.state == EntryOutcome::kFailed ? outcome.log
                                                            : std::string("Error returned by SzExtract: 1"));
      break;
    }

    if (paths[i].empty()) {
      LOG(ERROR) << "Couldn't get file name";
      result = kArchiveError;
      break;
    }
    const base::FilePath& path = paths[i];
    if (output_file)
      *output_file = path;
    if (SzArEx_IsDir(&db, i)) {
      std::lock_guard<std::mutex> lock(folders_lock_);
      CreateDirectory(path);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(folders_lock_);
      CreateDirectory(path.DirName());
    }
    base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_valid()) {
      result = static_cast<int>(::GetLastError());
      LOG(ERROR) << "Error returned by CreateFile: " << result;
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
  extractor.Stop(result != 0 ? i : static_cast<UInt32>(-1));
  return result;
}
