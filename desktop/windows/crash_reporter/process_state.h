#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A snapshot of a crashed process, as the long text crash log reads it. The capture
// (process_state_impl.h) fills it from the live process; tests give synthetic ones.
namespace crash_reporter {

// A thread's registers: the general registers, flags, segments and the x87 state (eight 10-byte
// registers, the status and the control word). Each build keeps the set of its own architecture;
// both are defined everywhere so that either can be written and checked.
struct X86RegisterRecord {
  uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags;
  uint32_t cs, ds, ss, es, fs, gs;
  uint8_t x87[80];
  uint32_t status_word;
  uint32_t control_word;

  // The values that may point at memory worth dumping, in order: EAX to EDI, EBP, ESP, EIP.
  std::vector<uintptr_t> CheckedValues() const;
  uintptr_t StackPointer() const { return esp; }
  uintptr_t FramePointer() const { return ebp; }
};
static_assert(sizeof(X86RegisterRecord) == 152);

struct X64RegisterRecord {
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, rip;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint32_t eflags;
  uint32_t cs, ds, ss, es, fs, gs;
  uint8_t x87[80];
  uint32_t status_word;
  uint32_t control_word;

  std::vector<uintptr_t> CheckedValues() const;
  uintptr_t StackPointer() const { return static_cast<uintptr_t>(rsp); }
  uintptr_t FramePointer() const { return static_cast<uintptr_t>(rbp); }
};

#if defined(_WIN64)
using RegisterRecord = X64RegisterRecord;
#else
using RegisterRecord = X86RegisterRecord;
#endif

// From a context record of the x86 layout (716 bytes: a 32-bit process's CONTEXT).
void RegistersFromX86Context(const WOW64_CONTEXT& context, X86RegisterRecord* registers);
// From a CONTEXT of this build's architecture.
void RegistersFromContext(const CONTEXT& context, RegisterRecord* registers);
static_assert(sizeof(WOW64_CONTEXT) == 716);

// The "Registers" and "FPU stack" sections of a thread in a long crash log.
std::string FormatRegisters(DWORD thread_id, const X86RegisterRecord& registers);
std::string FormatRegisters(DWORD thread_id, const X64RegisterRecord& registers);

class ModuleInfo {
 public:
  virtual ~ModuleInfo() = default;
  virtual const std::string& name() const = 0;
  virtual uintptr_t base() const = 0;
  virtual uint32_t size() const = 0;
  // Bytes from the base to the end of the code.
  virtual uint32_t code_extent() const = 0;
  virtual const std::string& version() const = 0;
  virtual uint32_t timestamp() const = 0;
};

class ThreadInfo {
 public:
  virtual ~ThreadInfo() = default;
  virtual DWORD id() const = 0;
  virtual int priority() const = 0;
  virtual const RegisterRecord& registers() const = 0;
  // Bytes from the stack pointer to the end of its stack region; 0 when not known.
  virtual size_t stack_size() const = 0;
  virtual bool crashed() const = 0;
};

class MemoryReader {
 public:
  virtual ~MemoryReader() = default;
  // Up to |size| bytes at |address|; null when nothing could be read. The data stays valid until
  // the next call.
  virtual const uint8_t* Read(uintptr_t address, size_t size, size_t* bytes_read) = 0;
};

class ProcessState {
 public:
  virtual ~ProcessState() = default;
  virtual bool IsReadable(uintptr_t address) const = 0;
  virtual uint32_t exception_code() const = 0;
  virtual uintptr_t exception_address() const = 0;
  // Crashed thread first.
  virtual const std::vector<std::unique_ptr<ThreadInfo>>& threads() const = 0;
  virtual const ModuleInfo* main_module() const = 0;
  virtual const std::vector<std::unique_ptr<ModuleInfo>>& modules() const = 0;
  virtual std::unique_ptr<MemoryReader> NewMemoryReader() const = 0;
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_PROCESS_STATE_H_
