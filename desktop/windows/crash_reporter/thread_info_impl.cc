#include "desktop/windows/crash_reporter/thread_info_impl.h"

#include <cstring>

#include "base/logging.h"

namespace crash_reporter {

std::vector<uintptr_t> RegisterRecord::CheckedValues() const {
#if defined(_WIN64)
  return {rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, rip};
#else
  return {eax, ebx, ecx, edx, esi, edi, ebp, esp, eip};
#endif
}

uintptr_t RegisterRecord::StackPointer() const {
#if defined(_WIN64)
  return rsp;
#else
  return esp;
#endif
}

uintptr_t RegisterRecord::FramePointer() const {
#if defined(_WIN64)
  return rbp;
#else
  return ebp;
#endif
}

void RegistersFromContext(const CONTEXT& context, RegisterRecord* registers) {
  std::memset(registers, 0, sizeof(*registers));
#if defined(_WIN64)
  registers->rax = context.Rax;
  registers->rbx = context.Rbx;
  registers->rcx = context.Rcx;
  registers->rdx = context.Rdx;
  registers->rsi = context.Rsi;
  registers->rdi = context.Rdi;
  registers->rbp = context.Rbp;
  registers->rsp = context.Rsp;
  registers->rip = context.Rip;
  registers->r8 = context.R8;
  registers->r9 = context.R9;
  registers->r10 = context.R10;
  registers->r11 = context.R11;
  registers->r12 = context.R12;
  registers->r13 = context.R13;
  registers->r14 = context.R14;
  registers->r15 = context.R15;
  registers->eflags = context.EFlags;
  registers->cs = context.SegCs;
  registers->ds = context.SegDs;
  registers->ss = context.SegSs;
  registers->es = context.SegEs;
  registers->fs = context.SegFs;
  registers->gs = context.SegGs;
  // The x87 registers sit in 16-byte slots of the saved state; each printed register is 10 bytes.
  for (int i = 0; i < 8; ++i)
    std::memcpy(registers->x87 + i * 10, &context.FltSave.FloatRegisters[i], 10);
  registers->status_word = context.FltSave.StatusWord;
  registers->control_word = context.FltSave.ControlWord;
#else
  registers->eax = context.Eax;
  registers->ebx = context.Ebx;
  registers->ecx = context.Ecx;
  registers->edx = context.Edx;
  registers->esi = context.Esi;
  registers->edi = context.Edi;
  registers->ebp = context.Ebp;
  registers->esp = context.Esp;
  registers->eip = context.Eip;
  registers->eflags = context.EFlags;
  registers->cs = context.SegCs;
  registers->ds = context.SegDs;
  registers->ss = context.SegSs;
  registers->es = context.SegEs;
  registers->fs = context.SegFs;
  registers->gs = context.SegGs;
  std::memcpy(registers->x87, context.FloatSave.RegisterArea, sizeof(registers->x87));
  registers->status_word = context.FloatSave.StatusWord;
  registers->control_word = context.FloatSave.ControlWord;
#endif
}

ThreadInfoImpl::ThreadInfoImpl(DWORD id, int priority, const RegisterRecord& registers,
                               size_t stack_size, bool crashed)
    : id_(id), priority_(priority), registers_(registers), stack_size_(stack_size),
      crashed_(crashed) {}

ThreadInfoImpl::~ThreadInfoImpl() = default;

size_t ThreadInfoImpl::QueryStackSize(HANDLE process, uintptr_t stack_pointer) {
  MEMORY_BASIC_INFORMATION info = {};
  const SIZE_T result = ::VirtualQueryEx(process, reinterpret_cast<const void*>(stack_pointer),
                                         &info, sizeof(info));
  if (result != sizeof(info)) {
    PLOG(WARNING) << "VirtualQueryEx failed, address=0x" << std::hex << stack_pointer << std::dec
                  << ", result=" << result << ", expected=" << sizeof(info);
    return 0;
  }
  const uintptr_t base = reinterpret_cast<uintptr_t>(info.BaseAddress);
  const uintptr_t end = base + info.RegionSize;
  if (info.State != MEM_COMMIT || info.Type != MEM_PRIVATE || info.Protect != PAGE_READWRITE ||
      stack_pointer < base || stack_pointer >= end) {
    LOG(WARNING) << "Sanity checks failed" << std::hex << ", state=0x" << info.State
                 << ", type=0x" << info.Type << ", protect=0x" << info.Protect << ", sp=0x"
                 << stack_pointer << ", base=0x" << base << std::dec
                 << ", size=" << info.RegionSize;
    return 0;
  }
  return end - stack_pointer;
}

int ThreadInfoImpl::QueryPriority(HANDLE thread, DWORD id) {
  const int priority = ::GetThreadPriority(thread);
  if (priority == THREAD_PRIORITY_ERROR_RETURN) {
    PLOG(WARNING) << "GetThreadPriority failed for 0x" << std::hex << id;
    return 0;
  }
  return priority;
}

}  // namespace crash_reporter
