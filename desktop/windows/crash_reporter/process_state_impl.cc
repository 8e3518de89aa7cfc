/*
 * Captures a crashed process's state for the crash log. It opens the process for query and read
 * and records its memory counters. It lists modules from a toolhelp snapshot, or from the fallback
 * list when the snapshot yields none. It reads the exception code, address and context through
 * pointers in the process's own memory. The crashed thread is recorded first, then the process's
 * other threads. IsReadable and NewMemoryReader use the handle Capture opens, so both give nothing
 * before it succeeds. A reader keeps that raw handle, not a copy. ScopedDebugActiveProcess
 * attaches as a debugger for its lifetime, and exiting the reporter leaves the target alive.
 */
#include "desktop/windows/crash_reporter/process_state_impl.h"

#include <psapi.h>
#include <tlhelp32.h>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "desktop/windows/crash_reporter/minidump_writer.h"
#include "desktop/windows/crash_reporter/module_info_impl.h"
#include "desktop/windows/crash_reporter/thread_info_impl.h"

namespace crash_reporter {

namespace {

// Retries of the module snapshot, taken only while it fails with ERROR_BAD_LENGTH.
constexpr int kSnapshotTries = 10;
constexpr int kLoggedReadFailures = 100;
constexpr DWORD kMinThreadEntrySize = 16;

// Accepts an optional 0x prefix, then one or more hex digits, with a value at most |limit|. The
// check keeps result * 16 + digit within |limit| without overflow. For example, with limit
// 0xFFFFFFFF, result 0x10000000 and digit 0, the bound 0x0FFFFFFF is smaller, so the value is
// rejected.
bool ParseHex(std::wstring_view text, uint64_t limit, uint64_t* value) {
  if (text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
    text.remove_prefix(2);
  if (text.empty()) return false;
  uint64_t result = 0;
  for (wchar_t c : text) {
    int digit;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    else if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    else return false;
    if (result > (limit - digit) / 16) return false;
    result = result * 16 + digit;
  }
  *value = result;
  return true;
}

}  // namespace

// Records are name:base:size:path:: in sequence, and parsing stops at the first malformed one,
// keeping the earlier ones. For example, "a.dll:1000:2000:C:\a.dll::" gives base 0x1000, size
// 0x2000 and path "C:\a.dll". The path ends at "::", so its single colons stay in it. An empty
// name or path also ends the list.
std::vector<FallbackModule> ParseModulesKey(std::wstring_view text) {
  std::vector<FallbackModule> modules;
  while (!text.empty()) {
    FallbackModule module;
    const size_t name_end = text.find(L':');
    if (name_end == 0 || name_end == std::wstring_view::npos) break;
    module.name = std::wstring(text.substr(0, name_end));
    std::wstring_view rest = text.substr(name_end + 1);
    const size_t base_end = rest.find(L':');
    uint64_t base = 0;
    if (base_end == std::wstring_view::npos ||
        !ParseHex(rest.substr(0, base_end), UINTPTR_MAX, &base)) {
      break;
    }
    rest = rest.substr(base_end + 1);
    const size_t size_end = rest.find(L':');
    uint64_t size = 0;
    if (size_end == std::wstring_view::npos ||
        !ParseHex(rest.substr(0, size_end), 0xFFFFFFFFull, &size)) {
      break;
    }
    rest = rest.substr(size_end + 1);
    const size_t path_end = rest.find(L"::");
    if (path_end == 0 || path_end == std::wstring_view::npos) break;
    module.path = std::wstring(rest.substr(0, path_end));
    module.base = static_cast<uintptr_t>(base);
    module.size = static_cast<uint32_t>(size);
    modules.push_back(std::move(module));
    text = rest.substr(path_end + 2);
  }
  return modules;
}

// Turns the kernel's device path into a drive-letter path by matching each drive's device target
// as a prefix; empty on failure.
std::wstring GetProcessImagePath(HANDLE process) {
  wchar_t image[MAX_PATH];
  const DWORD length = ::GetProcessImageFileNameW(process, image, MAX_PATH);
  if (length == 0) {
    PLOG(WARNING) << "GetProcessImageFileName failed";
    return std::wstring();
  }
  const std::wstring path(image, length);
  wchar_t drives[512];
  // The drive list is NUL-separated and ends with an empty string; a result at least the buffer's
  // length means the list did not fit.
  const DWORD drives_length = ::GetLogicalDriveStringsW(std::size(drives), drives);
  if (drives_length == 0) {
    PLOG(WARNING) << "GetLogicalDriveStrings failed";
  } else if (drives_length >= std::size(drives)) {
    LOG(WARNING) << "GetLogicalDriveStrings failed, result=" << drives_length
                 << ", length=" << std::size(drives);
  } else {
    for (const wchar_t* drive = drives; *drive; drive += wcslen(drive) + 1) {
      const std::wstring device_name(drive, 2);
      wchar_t device[MAX_PATH];
      if (!::QueryDosDeviceW(device_name.c_str(), device, MAX_PATH)) {
        PLOG(WARNING) << "QueryDosDevice failed for '" << device_name << "' (from '" << drive << "')";
        continue;
      }
      const std::wstring prefix(device);
      // A backslash must follow the prefix, so "\Device\HarddiskVolume1" does not match a path on
      // "\Device\HarddiskVolume10".
      if (!prefix.empty() && path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
          path[prefix.size()] == L'\\') {
        // |drive| already ends in a backslash, so the path's own separator is dropped.
        return std::wstring(drive) + path.substr(prefix.size() + 1);
      }
    }
  }
  LOG(WARNING) << "Could not convert process image file name '" << path << "'";
  return std::wstring();
}

ProcessMemoryReader::ProcessMemoryReader(HANDLE process) : process_(process) {}
ProcessMemoryReader::~ProcessMemoryReader() = default;

// The buffer grows and never shrinks, which is why the data lasts only until the next call. A
// partial read counts as success, with the count in |bytes_read|. A zero |size| is a failure.
const uint8_t* ProcessMemoryReader::Read(uintptr_t address, size_t size, size_t* bytes_read) {
  if (buffer_.size() < size) buffer_.resize(size);
  SIZE_T read = 0;
  if (size > 0 && ::ReadProcessMemory(process_, reinterpret_cast<const void*>(address),
                                      buffer_.data(), size, &read) &&
      read > 0) {
    *bytes_read = read;
    return buffer_.data();
  }
  ++failures_;
  // Only the first 100 failures are logged, and the hundredth is followed by one note that the
  // limit was reached.
  if (failures_ <= kLoggedReadFailures) {
    PLOG(WARNING) << "ReadProcessMemory failed for address 0x" << std::hex << address << std::dec
                  << " and size " << size << ", bytes_read=" << read;
  }
  if (failures_ == kLoggedReadFailures) LOG(WARNING) << "Reached limit of logged memory read errors";
  *bytes_read = 0;
  return nullptr;
}

ProcessStateImpl::ProcessStateImpl() = default;
ProcessStateImpl::~ProcessStateImpl() = default;

bool ProcessStateImpl::IsReadable(uintptr_t address) const {
  uint8_t byte;
  SIZE_T read = 0;
  // A single byte is probed at |address|.
  return process_.is_valid() &&
         ::ReadProcessMemory(process_.get(), reinterpret_cast<const void*>(address), &byte, 1,
                             &read) &&
         read == 1;
}

std::unique_ptr<MemoryReader> ProcessStateImpl::NewMemoryReader() const {
  if (!process_.is_valid()) return nullptr;
  return std::make_unique<ProcessMemoryReader>(process_.get());
}

// The module is recorded even when its file cannot be opened, then with only the given name, base
// and size. main_module_ points into the owned object, which moving the unique_ptr into the vector
// does not relocate.
void ProcessStateImpl::AddModule(const std::wstring& name, const std::wstring& path,
                                 uintptr_t base, uint32_t size, bool main) {
  base::win::ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) PLOG(WARNING) << "CreateFile failed for " << path;
  if (name.empty()) VLOG(1) << "Module " << path << " has no name";
  auto module = std::make_unique<ModuleInfoImpl>(name, base, size);
  if (file.is_valid()) module->InitFromFile(file.get());
  if (main) main_module_ = module.get();
  modules_.push_back(std::move(module));
}

bool ProcessStateImpl::Capture(DWORD pid, uintptr_t exception_pointers_address,
                               uintptr_t thread_id_address,
                               const std::vector<FallbackModule>& fallback) {
  process_.Set(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process_.is_valid()) {
    PLOG(ERROR) << "OpenProcess failed";
    return false;
  }
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  if (::GetProcessMemoryInfo(process_.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters))) {
    working_set_size_ = counters.WorkingSetSize;
    peak_working_set_size_ = counters.PeakWorkingSetSize;
    private_usage_ = counters.PrivateUsage;
  } else {
    PLOG(WARNING) << "GetProcessMemoryInfo failed";
  }
  const std::wstring image_path = GetProcessImagePath(process_.get());

  HANDLE snapshot = INVALID_HANDLE_VALUE;
  int tries_left = kSnapshotTries;
  // Any other error, or success, ends the loop. After ten failures tries_left is -1, which is
  // logged as 0.
  while (tries_left-- > 0) {
    snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_BAD_LENGTH) break;
  }
  std::vector<std::wstring> snapshot_paths;
  if (snapshot == INVALID_HANDLE_VALUE) {
    PLOG(WARNING) << "TH32CS_SNAPMODULE failed, retries_left=" << (tries_left < 0 ? 0 : tries_left);
  } else {
    base::win::ScopedHandle owned(snapshot);
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    if (!::Module32FirstW(snapshot, &entry)) {
      PLOG(WARNING) << "Module32First failed";
    } else {
      do {
        const std::wstring path(entry.szExePath);
        snapshot_paths.push_back(path);
        // Only the first module whose path equals the image path, ignoring ASCII case, becomes the
        // main module.
        const bool main = !main_module_ && !image_path.empty() &&
                          base::EqualsCaseInsensitiveASCII(path, image_path);
        AddModule(entry.szModule, path, reinterpret_cast<uintptr_t>(entry.modBaseAddr),
                  entry.modBaseSize, main);
      } while (::Module32NextW(snapshot, &entry));
    }
  }
  // The fallback list is used only when the snapshot produced no module at all.
  if (modules_.empty()) {
    LOG(WARNING) << "Using fallback modules";
    for (const FallbackModule& module : fallback) {
      const bool main = !main_module_ && !image_path.empty() &&
                        base::EqualsCaseInsensitiveASCII(module.path, image_path);
      AddModule(module.name, module.path, module.base, module.size, main);
    }
  }
  if (!main_module_ && !image_path.empty()) {
    LOG(WARNING) << "Couldn't find main module for '" << image_path << "'";
    for (const std::wstring& path : snapshot_paths) LOG(WARNING) << "Module path: " << path;
  }

  uintptr_t pointers_address = 0;
  EXCEPTION_POINTERS pointers = {};
  DWORD code = 0;
  uintptr_t address = 0;
  alignas(16) CONTEXT context = {};
  // A chain of reads: the pointer stored at |exception_pointers_address|, the EXCEPTION_POINTERS
  // it names, then the record's code (its first field), its ExceptionAddress, and the CONTEXT. Any
  // failure ends the capture with false, and the modules already added stay.
  if (!ReadProcessBytes(process_.get(), exception_pointers_address, &pointers_address,
                        sizeof(pointers_address)) ||
      !ReadProcessBytes(process_.get(), pointers_address, &pointers, sizeof(pointers)) ||
      !ReadProcessBytes(process_.get(), reinterpret_cast<uintptr_t>(pointers.ExceptionRecord),
                        &code, sizeof(code)) ||
      !ReadProcessBytes(process_.get(),
                        reinterpret_cast<uintptr_t>(pointers.ExceptionRecord) +
                            offsetof(EXCEPTION_RECORD, ExceptionAddress),
                        &address, sizeof(address)) ||
      !ReadProcessBytes(process_.get(), reinterpret_cast<uintptr_t>(pointers.ContextRecord),
                        &context, sizeof(context))) {
    PLOG(ERROR) << "Could not read the exception of the crashed process";
    return false;
  }
  exception_code_ = code;
  exception_address_ = address;

  // A missing thread id is not fatal: the crashed thread is recorded as id 0, with priority 0.
  DWORD crashed_thread_id = 0;
  if (!ReadProcessBytes(process_.get(), thread_id_address, &crashed_thread_id,
                        sizeof(crashed_thread_id))) {
    LOG(WARNING) << "Could not read ID of crashed thread";
    crashed_thread_id = 0;
  }
  RegisterRecord registers;
  RegistersFromContext(context, &registers);
  int priority = 0;
  if (crashed_thread_id) {
    base::win::ScopedHandle thread(
        ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, crashed_thread_id));
    if (thread.is_valid()) priority = ThreadInfoImpl::QueryPriority(thread.get(), crashed_thread_id);
  }
  // Pushed before CaptureThreads runs, so the crashed thread comes first in threads().
  threads_.push_back(std::make_unique<ThreadInfoImpl>(
      crashed_thread_id, priority, registers,
      ThreadInfoImpl::QueryStackSize(process_.get(), registers.StackPointer()), true));
  CaptureThreads(pid, crashed_thread_id);
  return true;
}

void ProcessStateImpl::CaptureThreads(DWORD pid, DWORD crashed_thread_id) {
  // Thread snapshots cover every process, so entries are filtered by owner below.
  base::win::ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.is_valid()) {
    PLOG(WARNING) << "TH32CS_SNAPTHREAD failed";
    return;
  }
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  // The returned size must cover the fields read below, up to the owner process id.
  if (!::Thread32First(snapshot.get(), &entry) || entry.dwSize < kMinThreadEntrySize) {
    PLOG(WARNING) << "Thread32First failed, te.dwSize=" << entry.dwSize
                  << ", min size=" << kMinThreadEntrySize;
    return;
  }
  do {
    // The crashed thread is already recorded, with the registers from its exception context.
    if (entry.th32OwnerProcessID != pid || entry.th32ThreadID == crashed_thread_id) continue;
    base::win::ScopedHandle thread(::OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION,
                                                FALSE, entry.th32ThreadID));
    if (!thread.is_valid()) {
      PLOG(WARNING) << "OpenThread failed for 0x" << std::hex << entry.th32ThreadID;
      continue;
    }
    alignas(16) CONTEXT context = {};
    // The register groups RegistersFromContext reads.
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS |
                           CONTEXT_FLOATING_POINT;
    if (!::GetThreadContext(thread.get(), &context)) {
      PLOG(WARNING) << "GetThreadContext failed for 0x" << std::hex << entry.th32ThreadID;
      continue;
    }
    RegisterRecord registers;
    RegistersFromContext(context, &registers);
    threads_.push_back(std::make_unique<ThreadInfoImpl>(
        entry.th32ThreadID, ThreadInfoImpl::QueryPriority(thread.get(), entry.th32ThreadID),
        registers, ThreadInfoImpl::QueryStackSize(process_.get(), registers.StackPointer()),
        false));
    // Restored before each Thread32Next call, which reads the size from the entry.
    entry.dwSize = sizeof(entry);
  } while (::Thread32Next(snapshot.get(), &entry));
}

// Attaching fails for a process already being debugged, or when access is denied; the failure is
// logged and the destructor then does nothing.
ScopedDebugActiveProcess::ScopedDebugActiveProcess(DWORD pid)
    : pid_(pid), attached_(::DebugActiveProcess(pid) != FALSE) {
  if (!attached_) {
    PLOG(WARNING) << "DebugActiveProcess failed";
  } else {
    // The reporter must not take the crashed process down with it.
    ::DebugSetProcessKillOnExit(FALSE);
  }
}

// Detaches only when attached, so the crashed process runs on after the reporter is done.
ScopedDebugActiveProcess::~ScopedDebugActiveProcess() {
  if (attached_ && !::DebugActiveProcessStop(pid_)) PLOG(WARNING) << "DebugActiveProcessStop failed";
}

}  // namespace crash_reporter
