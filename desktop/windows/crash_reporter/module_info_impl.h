#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_MODULE_INFO_IMPL_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_MODULE_INFO_IMPL_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/windows/crash_reporter/process_state.h"

namespace crash_reporter {

// A module of a crashed process: what the snapshot says, and the PE facts of its file.
class ModuleInfoImpl : public ModuleInfo {
 public:
  // |name| is cut to 127 characters.
  ModuleInfoImpl(const std::wstring& name, uintptr_t base, uint32_t size);
  ~ModuleInfoImpl() override;

  // Maps |file| and reads its PE facts; a file that cannot be mapped or is not a PE leaves them
  // empty (and the failure logged).
  void InitFromFile(HANDLE file);
  // The same from bytes already in memory. Every offset is checked against |size|.
  void InitFromImage(const uint8_t* view, size_t size);

  const std::string& name() const override { return name_; }
  uintptr_t base() const override { return base_; }
  uint32_t size() const override { return size_; }
  uint32_t code_extent() const override { return code_extent_; }
  const std::string& version() const override { return version_; }
  uint32_t timestamp() const override { return timestamp_; }

 private:
  std::string name_;
  std::string version_;
  uint32_t timestamp_ = 0;
  uintptr_t base_;
  uint32_t size_;
  uint32_t code_extent_ = 0;
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_MODULE_INFO_IMPL_H_
