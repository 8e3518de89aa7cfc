#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PE_IMAGE_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PE_IMAGE_H_

#include <windows.h>

#include <cstdint>

// Where a PE image keeps what its Authenticode signature leaves out of the signed digest. Offsets
// are file offsets.
struct PeSignatureLayout {
  uint64_t file_size = 0;
  // The optional header's CheckSum (4 bytes).
  uint64_t checksum_offset = 0;
  // The certificate table's entry in the data directories (8 bytes); false when the image has too
  // few data directories to name one.
  bool has_directory_entry = false;
  uint64_t directory_entry_offset = 0;
  // The certificate table as its entry gives it; size 0 when the image carries none.
  uint64_t table_offset = 0;
  uint64_t table_size = 0;
};

// Reads the headers of the PE image open in |file| (read access). The layout of the optional header
// is chosen by its magic (PE32 or PE32+). False when the file is not a PE image: no "MZ", no
// "PE\0\0" at the offset stored at byte 60, an unknown magic, or headers that the file cuts short.
bool ReadPeSignatureLayout(HANDLE file, PeSignatureLayout* layout);

// The same for an image held in memory (|size| bytes at |data|, for example a mapped file).
bool ReadPeSignatureLayout(const uint8_t* data, uint64_t size, PeSignatureLayout* layout);

// Reads exactly |size| bytes at |offset|.
bool ReadFileAt(HANDLE file, uint64_t offset, void* buffer, DWORD size);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PE_IMAGE_H_
