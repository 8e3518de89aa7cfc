#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PAYLOAD_READER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PAYLOAD_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/files/file_path.h"
#include "base/files/memory_mapped_file.h"
#include "base/win/scoped_handle.h"

// What an installer executable carries after its image: "VNU", L bytes of data, then L as 32 bits
// little-endian, ending at the end of the file or where the certificate table begins.
enum class PayloadType : int {
  NONE = 0,
  TRACKING_DATA = 1,
  EXTERNAL_TRACKING_DATA = 2,
  FULL_PACKAGE = 3,
  CORRUPTED = 4,
};

// The statistics name of a payload type; empty for a value that is none of them.
std::string PayloadTypeName(int type);

// Whether |data| begins with the 7z archive signature.
bool Is7zSignature(const uint8_t* data, size_t size);

// Finds, classifies and hands out the payload of an executable file, which stays mapped while the
// reader lives.
class PayloadReader {
 public:
  explicit PayloadReader(const base::FilePath& path);
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;
  ~PayloadReader();

  // Empty for NONE and CORRUPTED; the external text for EXTERNAL_TRACKING_DATA; else the data.
  std::string GetPayload() const;
  // Tracking data given from outside (on the command line) when the executable carries none.
  void SetPayload(const std::string& text);
  // Writes the payload to |path|, as a new file (whatever was at the name goes first, a link as
  // itself); false for NONE and CORRUPTED and when not every byte was written. With |held|, the
  // written file is handed back open for reading, shared with readers only: nobody can change,
  // rename or delete it until the caller lets it go.
  bool WriteToFile(const base::FilePath& path, base::win::ScopedHandle* held = nullptr) const;

  PayloadType type() const { return type_; }

 private:
  PayloadType Read();
  // Looks for a trailer whose length field is at |anchor|.
  bool FindPayloadAt(uint64_t anchor);

  base::FilePath path_;
  base::MemoryMappedFile file_;
  std::string external_tracking_data_;
  uint32_t payload_length_ = 0;
  // Offsets are kept 64-bit so that no file size can wrap them.
  uint64_t payload_offset_ = 0;
  PayloadType type_ = PayloadType::NONE;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PAYLOAD_READER_H_
