/*
 * Writes a process's long text crash log: a header with metadata, then each listed thread's
 * registers and stack dump, the loaded modules, and hex dumps of the memory that those registers
 * and stack words point near. WriteThreads both prints the threads and fills the ranges_ selection
 * through AddRange, and WriteMemory then dumps that selection, so Write must run them in that
 * order after resetting ranges_ and total_. Non-crashed threads share a byte budget that
 * ThreadBudget hands out from what total_ has already selected, while crashed threads select
 * without limit. The two free functions at the end capture a target process and write its log to a
 * file.
 */
#include "desktop/windows/crash_reporter/crash_log_writer.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <limits>

#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/crash_reporter/crash_file_stream.h"
#include "desktop/windows/crash_reporter/exception_info_block.h"
#include "desktop/windows/crash_reporter/process_state_impl.h"

namespace crash_reporter {

namespace {

// Stack pointers at or below kLowestStack are treated as having no stack. kStackSlack is how many
// bytes are kept past the last meaningful stack position.
constexpr uintptr_t kPageSize = 4096;
constexpr uintptr_t kLowestStack = 4095;
constexpr size_t kStackSlack = 64;
constexpr size_t kWordSize = sizeof(uintptr_t);
// Address-wide hexadecimal, at least 8 digits.
#define VN_PTR_FORMAT "%08" PRIXPTR

// alignment must be a power of two, e.g. AlignDown(0x30000013, 4) = 0x30000010 and
// AlignDown(0x300010FF, 4096) = 0x30001000.
uintptr_t AlignDown(uintptr_t value, uintptr_t alignment) { return value & ~(alignment - 1); }

// A value inside a module's image up to the end of its code.
bool IsCodePointer(const ProcessState& state, uintptr_t value) {
  // The subtraction runs only after value >= base, so it cannot wrap; with base 0x10000000 and
  // code_extent 0x2000, 0x10000008 counts and 0x10003000 does not.
  for (const auto& module : state.modules()) {
    if (value >= module->base() && value - module->base() < module->code_extent()) return true;
  }
  return false;
}

// Ends a dump row with a space and one character per byte (printable as is, others as '.'), then
// the newline.
void WriteCharacterColumn(FILE* file, const uint8_t* bytes, size_t count) {
  std::fputc(' ', file);
  for (size_t i = 0; i < count; ++i) std::fputc(std::isprint(bytes[i]) ? bytes[i] : '.', file);
  std::fputc('\n', file);
}

// memcpy reads the word without any alignment or aliasing demand on the byte buffer.
uintptr_t WordAt(const uint8_t* bytes, size_t offset) {
  uintptr_t value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

// What of a thread's stack the log shows.
struct StackRead {
  uintptr_t start = 0;
  std::vector<uint8_t> bytes;
};

// Reads upward from the word-aligned stack pointer. The length is the thread's known stack size
// when that lies in 1..kStackReadLength, otherwise kStackReadLength, and a crashed thread reads at
// least kCrashedStackMinimum bytes. An empty result (start 0, no bytes) means no stack dump.
StackRead ReadStack(const ThreadInfo& thread, MemoryReader* reader) {
  StackRead read;
  const uintptr_t sp = AlignDown(thread.registers().StackPointer(), kWordSize);
  // A null reader or a stack pointer in the lowest page also gives an empty read.
  if (sp <= kLowestStack || !reader) return read;
  const size_t known = thread.stack_size();
  size_t length = known >= 1 && known <= kStackReadLength ? known : kStackReadLength;
  if (thread.crashed() && length < kCrashedStackMinimum) length = kCrashedStackMinimum;
  while (length > 0) {
    size_t bytes_read = 0;
    const uint8_t* data = reader->Read(sp, length, &bytes_read);
    if (data && bytes_read > 0) {
      read.start = sp;
      // At most length bytes are kept, even if the reader reports more.
      read.bytes.assign(data, data + std::min(bytes_read, length));
      break;
    }
    // End the next try at the last page boundary below this one's end.
    const uintptr_t end = AlignDown(sp + length - 1, kPageSize);
    length = end > sp ? end - sp : 0;
  }
  return read;
}

// How much of the read to keep.
size_t TrimStack(const ThreadInfo& thread, const StackRead& read) {
  const size_t size = read.bytes.size();
  size_t keep;
  // With a known stack size, keep up to the last nonzero byte, rounded up to a whole word, plus
  // slack: a last nonzero byte at offset 19 with 4-byte words keeps 20 + 64 = 84 bytes.
  if (thread.stack_size() > 0) {
    size_t last = 0;
    for (size_t i = size; i > 0; --i) {
      if (read.bytes[i - 1] != 0) {
        last = i;
        break;
      }
    }
    keep = (last + kWordSize - 1) / kWordSize * kWordSize + kStackSlack;
  } else if (thread.crashed()) {
    return size;
  } else {
    // Follow the frame chain inside the read.
    size_t last_link = 0;
    uintptr_t link = thread.registers().FramePointer();
    uintptr_t previous = 0;
    // The chain is followed only while each link lies inside the read, is word-aligned and is
    // strictly above the previous one, so a loop or a downward link ends the walk.
    while (link >= read.start && link - read.start + kWordSize <= size && link % kWordSize == 0 &&
           link > previous) {
      last_link = link - read.start;
      previous = link;
      link = WordAt(read.bytes.data(), last_link);
    }
    keep = std::max(kCrashedStackMinimum, last_link);
    // keep grows inside this loop, so a word that points further into the read makes later words
    // get scanned too, and the kept part extends along chains of stack pointers.
    for (size_t offset = 0; offset + kWordSize <= size && offset <= keep; offset += kWordSize) {
      const uintptr_t value = WordAt(read.bytes.data(), offset);
      if (value >= read.start && value - read.start < size)
        keep = std::max(keep, static_cast<size_t>(value - read.start));
    }
    keep += kStackSlack;
  }
  // Never more than was read.
  return std::min(keep, size);
}

}  // namespace

CrashLogWriter::CrashLogWriter() = default;
CrashLogWriter::~CrashLogWriter() = default;

// Returns 0 and changes nothing for an empty or reversed range. Otherwise growth counts only bytes
// new to the union, e.g. with {100, 200} selected, adding [150, 300) leaves {100, 300} and returns
// 100.
uint32_t CrashLogWriter::AddRange(uintptr_t start, uintptr_t end) {
  if (start >= end) return 0;
  // Merge with every range that overlaps or touches.
  auto it = std::lower_bound(ranges_.begin(), ranges_.end(), start,
                             [](const auto& range, uintptr_t value) { return range.second < value; });
  uintptr_t merged_start = start;
  uintptr_t merged_end = end;
  uint64_t removed = 0;
  auto first = it;
  // lower_bound found the first range ending at or after start, so a range ending exactly at start
  // (touching) is merged, as is each following one that begins at or before end.
  while (it != ranges_.end() && it->first <= end) {
    merged_start = std::min(merged_start, it->first);
    merged_end = std::max(merged_end, it->second);
    removed += it->second - it->first;
    ++it;
  }
  it = ranges_.erase(first, it);
  ranges_.insert(it, {merged_start, merged_end});
  const uint64_t growth = (merged_end - merged_start) - removed;
  total_ += static_cast<uint32_t>(growth);
  return static_cast<uint32_t>(growth);
}

// With remaining = 614400 - total: more than the per-thread budget gives 61440; otherwise the last
// listed thread gets all of it and any other thread half, e.g. 101 remaining gives 50, and nothing
// remaining gives 0.
uint32_t CrashLogWriter::ThreadBudget(uint32_t total, bool last_listed_thread) {
  if (total >= kTotalMemoryBudget) return 0;
  const uint32_t remaining = kTotalMemoryBudget - total;
  if (remaining > kThreadMemoryBudget) return kThreadMemoryBudget;
  return last_listed_thread ? remaining : remaining / 2;
}

bool CrashLogWriter::WriteHeader(const ProcessState& state, const CrashLogInfo& info, FILE* file) {
  const ModuleInfo* main = state.main_module();
  // Once a write fails, the && stops every later print in this method.
  bool ok = std::fprintf(file, "VARNU-CRASHLOG V1 desktop%s %s %s windows  release\n",
                         info.product_suffix.c_str(), info.version.c_str(),
                         info.build_number.c_str()) >= 0;
  char code[16];
  // Plain hex without padding or prefix; a missing main module prints as "<no name>" with base 0.
  std::snprintf(code, sizeof(code), "%X", state.exception_code());
  ok = ok && std::fprintf(file, "%s caused exception %s at address " VN_PTR_FORMAT " ",
                          main ? main->name().c_str() : "<no name>", code,
                          state.exception_address()) >= 0;
  ok = ok && std::fprintf(file, "(Base: " VN_PTR_FORMAT ")\n", main ? main->base() : 0) >= 0;
  if (!info.metadata.empty()) {
    ok = ok && std::fputs("\nmetadata:\n", file) >= 0;
    for (const auto& [name, value] : info.metadata)
      ok = ok && std::fprintf(file, "%s=\"%s\"\n", name.c_str(), value.c_str()) >= 0;
  }
  return ok;
}

bool CrashLogWriter::WriteThreads(const ProcessState& state, FILE* file) {
  const auto& threads = state.threads();
  // The threads that are listed: the first 499, and any later one that crashed.
  std::vector<const ThreadInfo*> listed;
  // Thread order is kept, and a crashed thread past the first kListedThreads is still listed after
  // them.
  for (size_t i = 0; i < threads.size(); ++i) {
    if (i + 1 <= kListedThreads || threads[i]->crashed()) listed.push_back(threads[i].get());
  }
  // One reader serves the stack reads of every thread.
  std::unique_ptr<MemoryReader> reader = state.NewMemoryReader();
  bool ok = true;
  for (size_t index = 0; index < listed.size(); ++index) {
    const ThreadInfo& thread = *listed[index];
    StackRead stack = ReadStack(thread, reader.get());
    stack.bytes.resize(TrimStack(thread, stack));
    const size_t stack_values = stack.bytes.size() / kWordSize;

    const bool unlimited = thread.crashed();
    // Budgets depend on total_, which earlier threads have already raised, so later threads get
    // less. Only the last listed thread may take all that is left.
    uint32_t budget = unlimited ? 0 : ThreadBudget(total_, index + 1 == listed.size());
    const std::vector<uintptr_t> registers = thread.registers().CheckedValues();
    size_t checked_registers = 0;
    size_t checked_stack = 0;
    // Skips zero, unreadable values and values pointing into this thread's own kept stack.
    // Otherwise it selects 16 bytes on each side of a code pointer or 1024 around any other
    // pointer, clamped at 0 and at the top of the address space.
    const auto check = [&](uintptr_t value) {
      const bool in_stack = value >= stack.start && value - stack.start < stack.bytes.size();
      if (in_stack || value == 0 || !state.IsReadable(value)) return;
      const uintptr_t range = IsCodePointer(state, value) ? kCodePointerRange : kDataPointerRange;
      const uintptr_t start = value > range ? value - range : 0;
      const uintptr_t end = std::numeric_limits<uintptr_t>::max() - value > range
                                ? value + range
                                : std::numeric_limits<uintptr_t>::max();
      const uint32_t growth = AddRange(start, end);
      // The whole range is added even if its growth exceeds the remaining budget; the budget then
      // just drops to 0.
      if (!unlimited) budget = growth >= budget ? 0 : budget - growth;
    };
    // Registers are checked before stack words, and checking stops once a limited budget reaches
    // 0. The counts printed below get "(all)" only when nothing was skipped.
    for (uintptr_t value : registers) {
      if (!unlimited && budget == 0) break;
      ++checked_registers;
      check(value);
    }
    for (size_t i = 0; i < stack_values; ++i) {
      if (!unlimited && budget == 0) break;
      ++checked_stack;
      check(WordAt(stack.bytes.data(), i * kWordSize));
    }

    ok = ok && std::fprintf(file, "\nThread: %08lX\n", static_cast<unsigned long>(thread.id())) >= 0;
    ok = ok &&
         std::fprintf(file,
                      "\nThreadInfo: %08lX\nPriority=%08X\nCrashed=%d\nchecked_context_values=%zu%s\n"
                      "checked_stack_values=%zu%s\n",
                      static_cast<unsigned long>(thread.id()),
                      static_cast<unsigned>(thread.priority()), thread.crashed() ? 1 : 0,
                      checked_registers, checked_registers == registers.size() ? " (all)" : "",
                      checked_stack, checked_stack == stack_values ? " (all)" : "") >= 0;
    ok = ok && std::fputs(FormatRegisters(thread.id(), thread.registers()).c_str(), file) >= 0;

    ok = ok && std::fprintf(file, "\nStack dump: %08lX\n", static_cast<unsigned long>(thread.id())) >= 0;
    // The dump marks the word at the current frame link with '>' and takes that word's value as
    // the next link, so each link of the chain is marked as the rows go upward.
    uintptr_t link = thread.registers().FramePointer();
    // Each 16-byte row holds four 32-bit words or two 64-bit words.
    constexpr size_t kValuesPerRow = 16 / kWordSize;
    for (size_t row = 0; row < stack.bytes.size(); row += 16) {
      ok = ok && std::fprintf(file, VN_PTR_FORMAT " ", stack.start + row) >= 0;
      const size_t row_bytes = std::min<size_t>(16, stack.bytes.size() - row);
      for (size_t column = 0; column < kValuesPerRow; ++column) {
        const size_t offset = row + column * kWordSize;
        if (offset + kWordSize > stack.bytes.size()) {
          // A word that the trimmed bytes do not wholly hold becomes blank space, so the character
          // column still follows.
          ok = ok && std::fprintf(file, "%*s", static_cast<int>(2 + 2 * kWordSize), "") >= 0;
          continue;
        }
        const uintptr_t value = WordAt(stack.bytes.data(), offset);
        const bool marked = stack.start + offset == link;
        if (marked) link = value;
        ok = ok && std::fprintf(file, "%c" VN_PTR_FORMAT " ", marked ? '>' : ' ', value) >= 0;
      }
      WriteCharacterColumn(file, stack.bytes.data() + row, row_bytes);
    }
  }
  return ok;
}

// One line per module in the state's order, with name and version padded to fixed columns.
bool CrashLogWriter::WriteModules(const ProcessState& state, FILE* file) {
  bool ok = std::fputs("\nUsed DLLs:\n", file) >= 0;
  for (const auto& module : state.modules()) {
    ok = ok && std::fprintf(file, "%-26s %-46s Base: " VN_PTR_FORMAT " Size: %08X Timestamp: %08X\n",
                            module->name().c_str(), module->version().c_str(), module->base(),
                            module->size(), module->timestamp()) >= 0;
  }
  return ok;
}

bool CrashLogWriter::WriteMemory(const ProcessState& state, FILE* file) {
  bool ok = std::fputs("\nMemory dumps:\n", file) >= 0;
  std::unique_ptr<MemoryReader> reader = state.NewMemoryReader();
  bool first = true;
  for (auto [start, end] : ranges_) {
    // Only the two ends are tested: an unreadable start moves up to the next page boundary and an
    // unreadable last byte moves end down to a page boundary. A range with nothing left, or one
    // the reader cannot read, is skipped.
    if (!state.IsReadable(start)) start = AlignDown(start, kPageSize) + kPageSize;
    if (!state.IsReadable(end - 1)) end = AlignDown(end, kPageSize);
    if (start >= end || !reader) continue;
    size_t bytes_read = 0;
    const uint8_t* data = reader->Read(start, end - start, &bytes_read);
    if (!data || bytes_read == 0) continue;
    // A blank line goes between dumps but not before the first.
    if (!first) ok = ok && std::fputc('\n', file) != EOF;
    first = false;
    for (size_t row = 0; row < bytes_read; row += 16) {
      ok = ok && std::fprintf(file, VN_PTR_FORMAT, start + row) >= 0;
      const size_t row_bytes = std::min<size_t>(16, bytes_read - row);
      for (size_t column = 0; column < 16; ++column) {
        std::fputc(' ', file);
        // An extra space before each group of four bytes; bytes missing from a short last row
        // print as blanks.
        if (column % 4 == 0) std::fputc(' ', file);
        if (column < row_bytes) {
          std::fprintf(file, "%02X", data[row + column]);
        } else {
          std::fputs("  ", file);
        }
      }
      WriteCharacterColumn(file, data + row, row_bytes);
    }
  }
  // The byte and padding writes above do not feed ok, so the stream's error flag is checked as
  // well.
  return ok && !std::ferror(file);
}

bool CrashLogWriter::Write(const ProcessState& state, const CrashLogInfo& info, FILE* file) {
  // Resets the selection so one writer can be used again.
  ranges_.clear();
  total_ = 0;
  bool ok = WriteHeader(state, info, file);
  // Each section is written even after an earlier one failed, because the call comes before && ok.
  ok = WriteThreads(state, file) && ok;
  ok = WriteModules(state, file) && ok;
  ok = WriteMemory(state, file) && ok;
  return ok && !std::ferror(file);
}

bool CrashLogWriter::WriteToFile(const ProcessState& state, const CrashLogInfo& info,
                                 const std::string& utf8_path, base::win::FileIdentity* made) {
  // Wide, so that a user name outside the ANSI code page keeps its report.
  const std::wstring path = base::UTF8ToWide(utf8_path);
  // CreateFreshCrashFile gets made, and a null result writes nothing.
  FILE* file = CreateFreshCrashFile(base::FilePath(path), /*binary=*/false, made);
  if (!file) return false;
  bool ok = Write(state, info, file);
  // A failed close also fails the log, and any failure deletes the partly written file.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) base::DeleteFile(base::FilePath(path));
  return ok;
}

bool WriteLongCrashLog(const crash_kit::ClientInfo& client, const CrashKeyMap& keys,
                       const base::FilePath& file, base::win::FileIdentity* made) {
  // The debug object lives until return, so it spans both the capture and the writing, whose
  // memory reads go through the captured state.
  ScopedDebugActiveProcess debug(client.pid);
  ProcessStateImpl state;
  if (!state.Capture(client.pid, client.exception_pointers_address, client.thread_id_address,
                     ParseModulesKey(keys.Get(L"modules")))) {
    return false;
  }
  CrashLogInfo info;
  AddSystemMetadata(keys, &info);
  AddMemoryMetadata(state.working_set_size(), state.peak_working_set_size(), state.private_usage(),
                    &info);
  CrashLogWriter writer;
  return writer.WriteToFile(state, info, base::WideToUTF8(file.value()), made);
}

bool WriteReporterLongCrashLog(DWORD pid, uintptr_t block_address, const base::FilePath& file,
                               base::win::FileIdentity* made) {
  ScopedDebugActiveProcess debug(pid);
  ProcessStateImpl state;
  // The addresses of the exception pointers and thread id are the block's address plus each
  // field's offset; no modules key is passed, and only process-type metadata is added.
  if (!state.Capture(pid, block_address + offsetof(ExceptionInfoBlock, exception_pointers),
                     block_address + offsetof(ExceptionInfoBlock, thread_id), {})) {
    return false;
  }
  CrashLogInfo info;
  AddProcessTypeMetadata(&info);
  CrashLogWriter writer;
  return writer.WriteToFile(state, info, base::WideToUTF8(file.value()), made);
}

}  // namespace crash_reporter
