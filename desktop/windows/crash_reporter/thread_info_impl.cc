/*
 * Turns saved thread contexts into register records, formats those records as text, and holds a
 * thread's id, priority, registers, stack size and crashed flag. RegistersFromContext takes the
 * build's own CONTEXT and, in a 32-bit build, hands it to RegistersFromX86Context. Both
 * FormatRegisters overloads print the general, flag and segment registers, then share FormatX87
 * for the eight x87 registers and the status and control words. The static Query helpers read
 * stack size and priority from live handles and return 0 on failure, so a ThreadInfoImpl can be
 * built either way.
 */
#include "desktop/windows/crash_reporter/thread_info_impl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/logging.h"

namespace crash_reporter {

// The nine general registers, stack and instruction pointers included, in a fixed order.
std::vector<uintptr_t> X86RegisterRecord::CheckedValues() const {
  return {eax, ebx, ecx, edx, esi, edi, ebp, esp, eip};
}

// In a 32-bit build these casts keep only the low 32 bits of each register.
std::vector<uintptr_t> X64RegisterRecord::CheckedValues() const {
  return {static_cast<uintptr_t>(rax), static_cast<uintptr_t>(rbx), static_cast<uintptr_t>(rcx),
          static_cast<uintptr_t>(rdx), static_cast<uintptr_t>(rsi), static_cast<uintptr_t>(rdi),
          static_cast<uintptr_t>(rbp), static_cast<uintptr_t>(rsp), static_cast<uintptr_t>(rip)};
}

void RegistersFromX86Context(const WOW64_CONTEXT& context, X86RegisterRecord* registers) {
  // Zeroing first leaves every field not copied below, and any padding, at 0.
  std::memset(registers, 0, sizeof(*registers));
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
  // WOW64_CONTEXT packs the eight x87 registers back to back at 10 bytes each, so one copy fills
  // the record.
  std::memcpy(registers->x87, context.FloatSave.RegisterArea, sizeof(registers->x87));
  registers->status_word = context.FloatSave.StatusWord;
  registers->control_word = context.FloatSave.ControlWord;
}

void RegistersFromContext(const CONTEXT& context, RegisterRecord* registers) {
#if defined(_WIN64)
  std::memset(registers, 0, sizeof(*registers));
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
  // The same layout under another name in a 32-bit build.
  static_assert(sizeof(CONTEXT) == sizeof(WOW64_CONTEXT));
  WOW64_CONTEXT x86;
  // Copied rather than cast, so the bytes are read through a WOW64_CONTEXT object of its own.
  std::memcpy(&x86, &context, sizeof(x86));
  RegistersFromX86Context(x86, registers);
#endif
}

namespace {

// The x87 registers: the top 16 bits (sign and exponent), then the upper and lower 32 bits of the
// mantissa, three to a line.
std::string FormatX87(const uint8_t* x87, uint32_t status_word, uint32_t control_word) {
  std::string text;
  char buffer[64];
  for (int i = 0; i < 8; ++i) {
    // Each register is 10 little-endian bytes: the low mantissa half at offset 0, the high half at
    // 4, and sign and exponent at 8.
    const uint8_t* reg = x87 + i * 10;
    uint32_t low, high;
    uint16_t top;
    std::memcpy(&low, reg, 4);
    std::memcpy(&high, reg + 4, 4);
    std::memcpy(&top, reg + 8, 2);
    // Printed from the most significant part down, 20 hex digits per register.
    std::snprintf(buffer, sizeof(buffer), "%04X%08X%08X", top, high, low);
    text += buffer;
    // Spaces separate registers and a newline follows the third and sixth, so the lines hold 3, 3
    // and 2; the last line then takes the status and control words.
    if (i < 7) text += (i == 2 || i == 5) ? '\n' : ' ';
  }
  // Only the low 16 bits of each word are printed.
  std::snprintf(buffer, sizeof(buffer), " SW=%04X CW=%04X\n", status_word & 0xFFFF,
                control_word & 0xFFFF);
  return text + buffer;
}

}  // namespace

std::string FormatRegisters(DWORD thread_id, const X86RegisterRecord& r) {
  char buffer[512];
  // The thread id heads both the register block and the FPU stack block.
  std::snprintf(buffer, sizeof(buffer),
                "\nRegisters: %08lX\nEAX=%08X   EBX=%08X   ECX=%08X   EDX=%08X   ESI=%08X\n"
                "EDI=%08X   EBP=%08X   ESP=%08X   EIP=%08X FLAGS=%08X\n"
                "CS=%04X   DS=%04X   SS=%04X   ES=%04X   FS=%04X   GS=%04X\n\nFPU stack: %08lX\n",
                static_cast<unsigned long>(thread_id), r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi,
                r.ebp, r.esp, r.eip, r.eflags, r.cs, r.ds, r.ss, r.es, r.fs, r.gs,
                static_cast<unsigned long>(thread_id));
  // The x87 text is appended after whatever the fixed buffer holds.
  return buffer + FormatX87(r.x87, r.status_word, r.control_word);
}

std::string FormatRegisters(DWORD thread_id, const X64RegisterRecord& r) {
  char buffer[768];
  std::snprintf(
      buffer, sizeof(buffer),
      "\nRegisters: %08lX\nRAX=%016llX   RBX=%016llX   RCX=%016llX\nRDX=%016llX   RSI=%016llX   "
      "RDI=%016llX\nRBP=%016llX   RSP=%016llX   RIP=%016llX\nR8=%016llX    R9=%016llX    "
      "R10=%016llX\nR11=%016llX   R12=%016llX   R13=%016llX\nR14=%016llX   R15=%016llX   "
      "FLAGS=%08X\nCS=%04X   DS=%04X   SS=%04X   ES=%04X   FS=%04X   GS=%04X\n\nFPU stack: %08lX\n",
      static_cast<unsigned long>(thread_id), static_cast<unsigned long long>(r.rax),
      static_cast<unsigned long long>(r.rbx), static_cast<unsigned long long>(r.rcx),
      static_cast<unsigned long long>(r.rdx), static_cast<unsigned long long>(r.rsi),
      static_cast<unsigned long long>(r.rdi), static_cast<unsigned long long>(r.rbp),
      static_cast<unsigned long long>(r.rsp), static_cast<unsigned long long>(r.rip),
      static_cast<unsigned long long>(r.r8), static_cast<unsigned long long>(r.r9),
      static_cast<unsigned long long>(r.r10), static_cast<unsigned long long>(r.r11),
      static_cast<unsigned long long>(r.r12), static_cast<unsigned long long>(r.r13),
      static_cast<unsigned long long>(r.r14), static_cast<unsigned long long>(r.r15), r.eflags,
      r.cs, r.ds, r.ss, r.es, r.fs, r.gs, static_cast<unsigned long>(thread_id));
  return buffer + FormatX87(r.x87, r.status_word, r.control_word);
}

ThreadInfoImpl::ThreadInfoImpl(DWORD id, int priority, const RegisterRecord& registers,
                               size_t stack_size, bool crashed)
    : id_(id), priority_(priority), registers_(registers), stack_size_(stack_size),
      crashed_(crashed) {}

ThreadInfoImpl::~ThreadInfoImpl() = default;

// VirtualQueryEx describes the run of pages around stack_pointer that share its attributes. The
// stack grows down, so end minus stack_pointer is the part above it. For example, base 0x1000,
// size 0x3000 and pointer 0x2800 give 0x4000 - 0x2800 = 0x1800.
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
  // Protect must be exactly PAGE_READWRITE, so any guard or cache modifier fails the check; the
  // range test rejects a pointer outside the reported region.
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
  // THREAD_PRIORITY_ERROR_RETURN is the API's failure value. The 0 returned instead equals
  // THREAD_PRIORITY_NORMAL, so a failure reads as normal priority.
  if (priority == THREAD_PRIORITY_ERROR_RETURN) {
    PLOG(WARNING) << "GetThreadPriority failed for 0x" << std::hex << id;
    return 0;
  }
  return priority;
}

}  // namespace crash_reporter
