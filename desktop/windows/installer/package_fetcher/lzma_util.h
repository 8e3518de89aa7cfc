#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_LZMA_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_LZMA_UTIL_H_

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "7zTypes.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"  // Undefines the CreateDirectory macro of <windows.h>.
#include "base/win/scoped_handle.h"

class PackageFetcherObserver;

// The LZMA SDK's allocator that puts what it allocates (a decoded 7z block, as large as the block's
// unpacked size) into a mapping of a delete-on-close temporary file in |folder| rather than on the
// process heap. It holds one mapping at a time, which is all the block decoder asks of it. When the
// temporary file cannot be made, or a mapping of the asked size cannot, the heap serves.
class LzmaFileAllocator : public ISzAlloc {
 public:
  explicit LzmaFileAllocator(const base::FilePath& folder);
  LzmaFileAllocator(const LzmaFileAllocator&) = delete;
  LzmaFileAllocator& operator=(const LzmaFileAllocator&) = delete;
  ~LzmaFileAllocator();

  // Whether |address| lies in the view currently mapped.
  bool IsAddressMapped(const void* address) const;
  bool has_file() const { return file_.is_valid(); }

 private:
  static void* AllocateInFile(ISzAllocPtr self, size_t size);
  static void FreeInFile(ISzAllocPtr self, void* address);

  base::FilePath file_path_;
  base::win::ScopedHandle file_;
  base::win::ScopedHandle mapping_;
  void* view_ = nullptr;
  size_t view_size_ = 0;
};

// Unpacks a 7z archive into a folder. Independent blocks of the archive are decoded and written on a
// few worker threads at once, within a memory budget; LZMA2 blocks (with or without the x86 filter)
// are decoded as streams through a window of their dictionary's size, others whole. Each window or
// block lies in a file-backed buffer of its own. The calling thread takes the entries' outcomes in
// archive order, reports progress and stops at the first failure, deleting what the workers wrote
// past it, so what it reports and leaves behind is what unpacking entry by entry would.
class LzmaUtil {
 public:
  LzmaUtil();
  LzmaUtil(const LzmaUtil&) = delete;
  LzmaUtil& operator=(const LzmaUtil&) = delete;
  ~LzmaUtil();

  // Closes an archive that is open and opens |path| for reading. 0, or the Windows error.
  DWORD OpenArchive(const base::FilePath& path);
  void CloseArchive();

  // Extracts every entry of the open archive under |destination|. 0 on success; 6 when no archive
  // is open, it cannot be read, an entry cannot be decoded, has no name or a name that leads out of
  // |destination|; ERROR_DISK_FULL, before anything is written, when the disk has no room for the
  // files and the decoding buffers together; the Windows error when an output file cannot be created, written, dated or
  // closed; ERROR_IO_DEVICE when a decoded block cannot be paged in. |output_file| (may be null)
  // receives the path of the last entry reached.
  int UnPack(const base::FilePath& destination, base::FilePath* output_file);

  // Creates |path| with its missing parents, at most once for each path. |created| (may be null)
  // receives the folders that were made, deepest first.
  bool CreateDirectory(const base::FilePath& path,
                       std::vector<base::FilePath>* created = nullptr);
  // Takes |path| out of the folders made, once it is removed again.
  void ForgetDirectory(const base::FilePath& path);

  void set_observer(PackageFetcherObserver* observer) { observer_ = observer; }

  // Puts the decoding buffers' temporary files in |folder| instead of the destination.
  void set_buffer_folder_for_testing(const base::FilePath& folder) { buffer_folder_ = folder; }

 private:
  base::win::ScopedHandle archive_;
  std::set<std::wstring> directories_;
  PackageFetcherObserver* observer_ = nullptr;
  base::FilePath buffer_folder_;
  // Guards |directories_|: the blocks' workers make folders too.
  std::mutex folders_lock_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_LZMA_UTIL_H_
