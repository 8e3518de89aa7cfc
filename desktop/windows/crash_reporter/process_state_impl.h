#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_IMPL_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_IMPL_H_

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/process_state.h"

namespace crash_reporter {

// A module named by the client's "modules" crash key, used when the snapshot lists none.
struct FallbackModule {
  std::wstring name;
  std::wstring path;
  uintptr_t base = 0;
  uint32_t size = 0;
};
// "<name>:<hex base>:<hex size>:<path>::" repeated; stops at the first malformed entry.
std::vector<FallbackModule> ParseModulesKey(std::wstring_view text);

// The process's image path in drive form ("C:\..."), or empty.
std::wstring GetProcessImagePath(HANDLE process);

// Reads of a process's memory through one growing buffer; failures are counted and the first 100
// logged.
class ProcessMemoryReader : public MemoryReader {
 public:
  explicit ProcessMemoryReader(HANDLE process);
  ~ProcessMemoryReader() override;
  const uint8_t* Read(uintptr_t address, size_t size, size_t* bytes_read) override;
  int failures() const { return failures_; }

 private:
  HANDLE process_;
  std::vector<uint8_t> buffer_;
  int failures_ = 0;
};

// The capture of a crashed process held at its exception.
class ProcessStateImpl : public ProcessState {
 public:
  ProcessStateImpl();
  ~ProcessStateImpl() override;

  // False when the process cannot be opened or its exception cannot be read.
  bool Capture(DWORD pid, uintptr_t exception_pointers_address, uintptr_t thread_id_address,
               const std::vector<FallbackModule>& fallback);

  bool IsReadable(uintptr_t address) const override;
  uint32_t exception_code() const override { return exception_code_; }
  uintptr_t exception_address() const override { return exception_address_; }
  const std::vector<std::unique_ptr<ThreadInfo>>& threads() const override { return threads_; }
  const ModuleInfo* main_module() const override { return main_module_; }
  const std::vector<std::unique_ptr<ModuleInfo>>& modules() const override { return modules_; }
  std::unique_ptr<MemoryReader> NewMemoryReader() const override;

  size_t working_set_size() const { return working_set_size_; }
  size_t peak_working_set_size() const { return peak_working_set_size_; }
  size_t private_usage() const { return private_usage_; }

 private:
  void AddModule(const std::wstring& name, const std::wstring& path, uintptr_t base, uint32_t size,
                 bool main);
  void CaptureThreads(DWORD pid, DWORD crashed_thread_id);

  base::win::ScopedHandle process_;
  const ModuleInfo* main_module_ = nullptr;
  std::vector<std::unique_ptr<ModuleInfo>> modules_;
  std::vector<std::unique_ptr<ThreadInfo>> threads_;
  uint32_t exception_code_ = 0;
  uintptr_t exception_address_ = 0;
  size_t working_set_size_ = 0;
  size_t peak_working_set_size_ = 0;
  size_t private_usage_ = 0;
};

// Attached as the debugger of a process for its scope, so that it stays held.
class ScopedDebugActiveProcess {
 public:
  explicit ScopedDebugActiveProcess(DWORD pid);
  ScopedDebugActiveProcess(const ScopedDebugActiveProcess&) = delete;
  ScopedDebugActiveProcess& operator=(const ScopedDebugActiveProcess&) = delete;
  ~ScopedDebugActiveProcess();

 private:
  DWORD pid_;
  bool attached_;
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_IMPL_H_
