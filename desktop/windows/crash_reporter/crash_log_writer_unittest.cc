/*
 * Unit tests drive CrashLogWriter with a fake process state: a map of zero-filled memory blocks,
 * plus modules and threads as given. Its reader serves only reads that lie wholly inside one
 * block, and otherwise returns nullptr with zero bytes. WriteLog writes a whole log into a
 * temporary stream and reads it back as text. The tests trace range merging, thread budgets,
 * pointer selection, stack edge cases, thread listing and the header and section layout, as well
 * as file creation, logger appending and register formatting.
 */
#include "desktop/windows/crash_reporter/crash_log_writer.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/crash_reporter/crash_logger.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// A synthetic capture: memory pages that "exist", modules and threads as given.
class FakeModule : public ModuleInfo {
 public:
  FakeModule(std::string name, uintptr_t base, uint32_t size, uint32_t code_extent)
      : name_(std::move(name)), base_(base), size_(size), code_extent_(code_extent) {}
  const std::string& name() const override { return name_; }
  uintptr_t base() const override { return base_; }
  uint32_t size() const override { return size_; }
  uint32_t code_extent() const override { return code_extent_; }
  const std::string& version() const override { return version_; }
  uint32_t timestamp() const override { return 0x12345678; }

 private:
  std::string name_;
  std::string version_ = "1.2.3.4";
  uintptr_t base_;
  uint32_t size_;
  uint32_t code_extent_;
};

class FakeThread : public ThreadInfo {
 public:
  FakeThread(DWORD id, const RegisterRecord& registers, size_t stack_size, bool crashed)
      : id_(id), registers_(registers), stack_size_(stack_size), crashed_(crashed) {}
  DWORD id() const override { return id_; }
  int priority() const override { return 0; }
  const RegisterRecord& registers() const override { return registers_; }
  size_t stack_size() const override { return stack_size_; }
  bool crashed() const override { return crashed_; }

 private:
  DWORD id_;
  RegisterRecord registers_;
  size_t stack_size_;
  bool crashed_;
};

class FakeState : public ProcessState {
 public:
  // Readable memory: [start, end) ranges, zero-filled unless written.
  void AddMemory(uintptr_t start, size_t size) { memory_[start] = std::vector<uint8_t>(size); }
  // Writes the word into every block that holds all of its bytes; a word straddling a block edge
  // is not written.
  void Write(uintptr_t address, uintptr_t value) {
    for (auto& [start, bytes] : memory_) {
      if (address >= start && address + sizeof(value) <= start + bytes.size())
        std::memcpy(bytes.data() + (address - start), &value, sizeof(value));
    }
  }
  // Only the stack, frame and first general register are set, under the register names of the
  // build's architecture; the rest stay zero.
  void AddThread(DWORD id, uintptr_t sp, uintptr_t fp, size_t stack_size, bool crashed,
                 uintptr_t first_register = 0) {
    RegisterRecord registers = {};
#if defined(_WIN64)
    registers.rsp = sp;
    registers.rbp = fp;
    registers.rax = first_register;
#else
    registers.esp = sp;
    registers.ebp = fp;
    registers.eax = first_register;
#endif
    threads_.push_back(std::make_unique<FakeThread>(id, registers, stack_size, crashed));
  }
  void AddModule(std::string name, uintptr_t base, uint32_t size, uint32_t code_extent) {
    modules_.push_back(std::make_unique<FakeModule>(std::move(name), base, size, code_extent));
  }

  // Readable means inside any added block, with no page granularity.
  bool IsReadable(uintptr_t address) const override {
    for (const auto& [start, bytes] : memory_) {
      if (address >= start && address < start + bytes.size()) return true;
    }
    return false;
  }
  uint32_t exception_code() const override { return 0xC0000005; }
  uintptr_t exception_address() const override { return 0x401234; }
  const std::vector<std::unique_ptr<ThreadInfo>>& threads() const override { return threads_; }
  const ModuleInfo* main_module() const override {
    return modules_.empty() ? nullptr : modules_[0].get();
  }
  const std::vector<std::unique_ptr<ModuleInfo>>& modules() const override { return modules_; }
  std::unique_ptr<MemoryReader> NewMemoryReader() const override {
    return std::make_unique<Reader>(this);
  }

 private:
  class Reader : public MemoryReader {
   public:
    explicit Reader(const FakeState* state) : state_(state) {}
    // The returned pointer points into the state's block storage, so it stays valid while the
    // FakeState lives and no block is added.
    const uint8_t* Read(uintptr_t address, size_t size, size_t* bytes_read) override {
      for (const auto& [start, bytes] : state_->memory_) {
        if (address >= start && address + size <= start + bytes.size()) {
          *bytes_read = size;
          return bytes.data() + (address - start);
        }
      }
      *bytes_read = 0;
      return nullptr;
    }

   private:
    const FakeState* state_;
  };

  // Keyed by block start address.
  std::map<uintptr_t, std::vector<uint8_t>> memory_;
  std::vector<std::unique_ptr<ThreadInfo>> threads_;
  std::vector<std::unique_ptr<ModuleInfo>> modules_;
};

// tmpfile opens in binary mode, so the text read back has plain "\n" line ends. Its size comes
// from the position after writing, and the string is cut to the bytes fread actually returns.
std::string WriteLog(CrashLogWriter* writer, const FakeState& state) {
  static const CrashLogInfo info{"", "5.1.2.3", "42", {{"process_type", "installer"}}};
  FILE* file = std::tmpfile();
  EXPECT_TRUE(writer->Write(state, info, file));
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  // The search resumes one character past each match, so overlapping matches are counted.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(CrashLogWriterTest, TheSelectionIsTheExactUnionOfItsRanges) {
  CrashLogWriter writer;
  // Union steps: [100,200) then [150,300) merges to {100,300} with growth 100, and [0,2048) then
  // adds 2048 - 200 = 1848.
  EXPECT_EQ(100u, writer.AddRange(100, 200));
  EXPECT_EQ(100u, writer.AddRange(150, 300));
  EXPECT_EQ((std::vector<std::pair<uintptr_t, uintptr_t>>{{100, 300}}), writer.ranges());
  EXPECT_EQ(200u, writer.total());
  EXPECT_EQ(1848u, writer.AddRange(0, 2048));
  EXPECT_EQ((std::vector<std::pair<uintptr_t, uintptr_t>>{{0, 2048}}), writer.ranges());
  EXPECT_EQ(2048u, writer.total());
  // Apart, touching, inside.
  EXPECT_EQ(100u, writer.AddRange(4000, 4100));
  // [2048,2058) touches {0,2048}, because lower_bound stops at a range ending at 2048, so it
  // merges with growth 10. [10,20) lies inside and adds 0.
  EXPECT_EQ(10u, writer.AddRange(2048, 2058));
  EXPECT_EQ(0u, writer.AddRange(10, 20));
  EXPECT_EQ((std::vector<std::pair<uintptr_t, uintptr_t>>{{0, 2058}, {4000, 4100}}),
            writer.ranges());
  EXPECT_EQ(2158u, writer.total());
  // Bridging the two.
  EXPECT_EQ(1942u, writer.AddRange(2000, 4050));
  EXPECT_EQ((std::vector<std::pair<uintptr_t, uintptr_t>>{{0, 4100}}), writer.ranges());
}

TEST(CrashLogWriterTest, ThreadBudgets) {
  const struct {
    uint32_t total;
    bool last;
    uint32_t budget;
  } kCases[] = {
      {0, false, 61440},
      {614400 - 61441, false, 61440},
      {614400 - 61440, false, 30720},
      {614400 - 61440, true, 61440},
      {614400 - 101, false, 50},
      {614400, false, 0},
      {700000, true, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.budget, CrashLogWriter::ThreadBudget(c.total, c.last)) << c.total << " " << c.last;
  }
}

TEST(CrashLogWriterTest, PointersIntoCodeAndDataSelectTheirRanges) {
  constexpr uintptr_t kModule = 0x10000000;
  constexpr uintptr_t kHeap = 0x20000000;
  constexpr uintptr_t kStack = 0x30000000;
  const struct {
    const char* what;
    uintptr_t value;
    uint32_t selected;
  } kCases[] = {
      {"8 bytes into the module's code", kModule + 8, 32},
      {"past the module's code, in its image", kModule + 0x3000, 2048},
      {"into the heap", kHeap + 0x800, 2048},
      {"nowhere readable", 0x50000000, 0},
      {"zero", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeState state;
    state.AddModule("test.exe", kModule, 0x4000, 0x2000);
    state.AddMemory(kModule, 0x4000);
    state.AddMemory(kHeap, 0x1000);
    state.AddMemory(kStack, 0x1000);
    // A stack that holds nothing but zeros: only the register counts.
    state.AddThread(1, kStack, 0, 0x100, true, c.value);
    CrashLogWriter writer;
    WriteLog(&writer, state);
    EXPECT_EQ(c.selected, writer.total());
  }
}

TEST(CrashLogWriterTest, AStackPointerInTheFirstPageHasNoStackDump) {
  FakeState state;
  state.AddMemory(0, 0x2000);
  // 4092 aligns down to at most 4092, which is at or below kLowestStack, so ReadStack returns
  // nothing and the dump has no rows.
  state.AddThread(7, 4092, 0, 0, true);
  CrashLogWriter writer;
  const std::string log = WriteLog(&writer, state);
  const size_t dump = log.find("Stack dump: 00000007\n");
  ASSERT_NE(std::string::npos, dump);
  // Straight on to the modules.
  EXPECT_EQ(dump + std::strlen("Stack dump: 00000007\n"), log.find("\nUsed DLLs:\n"));
}

TEST(CrashLogWriterTest, Threads499AndTheCrashedOneAreListed) {
  FakeState state;
  // Stack pointer 0 gives every thread an empty stack, and only thread 600 crashed.
  for (DWORD id = 1; id <= 600; ++id) state.AddThread(id, 0, 0, 0, id == 600);
  CrashLogWriter writer;
  const std::string log = WriteLog(&writer, state);
  // Threads 1..499 plus thread 600 (hex 258).
  EXPECT_EQ(500u, Count(log, "\nThreadInfo: "));
  EXPECT_NE(std::string::npos, log.find("\nThreadInfo: 000001F3\n"));   // 499
  EXPECT_EQ(std::string::npos, log.find("\nThreadInfo: 000001F4\n"));   // 500
  EXPECT_NE(std::string::npos, log.find("\nThreadInfo: 00000258\nPriority=00000000\nCrashed=1"));
}

TEST(CrashLogWriterTest, HeaderAndSections) {
  FakeState state;
  state.AddModule("test.exe", 0x400000, 0x10000, 0x8000);
  state.AddMemory(0x30000000, 0x1000);
  // Stack size 0x20 on a crashed thread reads 512 bytes. The word written at 0x30000010 ends the
  // kept part near 0x30000014 plus 64 bytes of slack, so the row at 0x30000020 is still dumped.
  state.AddThread(0x1C, 0x30000000, 0x30000010, 0x20, true);
  state.Write(0x30000010, 0x30000020);
  CrashLogWriter writer;
  const std::string log = WriteLog(&writer, state);
  EXPECT_EQ(0u, log.find("VARNU-CRASHLOG V1 desktop 5.1.2.3 42 windows  release\n"
                         "test.exe caused exception C0000005 at address 00401234 "
                         "(Base: 00400000)\n\nmetadata:\nprocess_type=\"installer\"\n"))
      << log.substr(0, 300);
  EXPECT_NE(std::string::npos,
            log.find("\nThreadInfo: 0000001C\nPriority=00000000\nCrashed=1\n"
                     "checked_context_values=9 (all)\n"));
  EXPECT_NE(std::string::npos,
            log.find("test.exe                   1.2.3.4                                        Base: "
                     "00400000 Size: 00010000 Timestamp: 12345678\n"));
  // The frame link is marked, and the value it holds becomes the next link.
  EXPECT_NE(std::string::npos, log.find("\n30000010 >30000020 ")) << log.substr(log.find("Stack dump"), 400);
  EXPECT_NE(std::string::npos, log.find("\n30000020 >00000000 ")) << log.substr(log.find("Stack dump"), 400);
}

// The log goes into the user's temporary folder, where the user may have put a link at its name (a
// hard link here: Wine makes those as Windows does). The file it leads to keeps its bytes.
TEST(CrashLogWriterTest, ALinkAtTheLogsNameIsNotWrittenThrough) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  constexpr char kPrecious[] = "another program's file";
  const base::FilePath precious = temp.GetPath().Append(L"precious.dat");
  ASSERT_TRUE(base::WriteFile(precious, kPrecious));
  // A hard link gives the log's name to the same file as precious.dat.
  const base::FilePath log = temp.GetPath().Append(L"varnu-crashlog-1-1.txt");
  ASSERT_TRUE(::CreateHardLinkW(log.value().c_str(), precious.value().c_str(), nullptr));
  FakeState state;
  state.AddModule("test.exe", 0x400000, 0x10000, 0x8000);
  state.AddThread(0x1C, 0x30000000, 0x30000010, 0x20, true);
  const CrashLogInfo info{"", "5.1.2.3", "42", {{"process_type", "installer"}}};
  CrashLogWriter writer;
  base::win::FileIdentity made;
  EXPECT_TRUE(writer.WriteToFile(state, info, base::WideToUTF8(log.value()), &made));
  std::string bytes;
  ASSERT_TRUE(base::ReadFileToString(precious, &bytes));
  // The linked file keeps its bytes while the log's name now holds a fresh log that begins with
  // the header.
  EXPECT_EQ(kPrecious, bytes);
  ASSERT_TRUE(base::ReadFileToString(log, &bytes));
  EXPECT_EQ(0u, bytes.find("VARNU-CRASHLOG V1")) << bytes.substr(0, 100);
}

// The reporter's own log lines are appended to the log it wrote and to no other file: one that the
// user moved onto the log's name since (possibly a file the user may rename but not write) keeps
// its bytes.
TEST(CrashLogWriterTest, TheLoggersLinesGoOnlyIntoTheLogItWrote) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  FakeState state;
  state.AddModule("test.exe", 0x400000, 0x10000, 0x8000);
  state.AddThread(0x1C, 0x30000000, 0x30000010, 0x20, true);
  const CrashLogInfo info{"", "5.1.2.3", "42", {{"process_type", "installer"}}};
  for (bool moved_onto : {false, true}) {
    SCOPED_TRACE(moved_onto ? "another file moved onto the log's name" : "the log itself");
    const base::FilePath log = temp.GetPath().Append(L"varnu-crashlog-1-2.txt");
    CrashLogWriter writer;
    base::win::FileIdentity made;
    ASSERT_TRUE(writer.WriteToFile(state, info, base::WideToUTF8(log.value()), &made));
    constexpr char kOther[] = "another program's file";
    if (moved_onto) {
      const base::FilePath other = temp.GetPath().Append(L"other.dat");
      ASSERT_TRUE(base::WriteFile(other, kOther));
      // Replaces the written log by another file under the same name, so the name no longer leads
      // to the file that made describes.
      ASSERT_TRUE(::MoveFileExW(other.value().c_str(), log.value().c_str(),
                                MOVEFILE_REPLACE_EXISTING));
    }
    CrashLogger logger;
    logger.Add("reporter.cc", 7, "a line of the reporter");
    // AppendToFile succeeds only when the file at the name is still the one made identifies.
    EXPECT_EQ(!moved_onto, logger.AppendToFile(log, made));
    std::string bytes;
    ASSERT_TRUE(base::ReadFileToString(log, &bytes));
    if (moved_onto) {
      EXPECT_EQ(kOther, bytes) << "the reporter's lines went into another file";
    } else {
      // Text mode: CR LF.
      EXPECT_NE(std::string::npos,
                bytes.find("\r\nCrash Logger:\r\nreporter.cc:7:a line of the reporter\r\n"));
    }
    // Deleted so that the next pass creates its log afresh.
    ASSERT_TRUE(base::DeleteFile(log));
  }
}

TEST(RegisterFormatTest, X86RegistersAsThe32BitLogShowsThem) {
  WOW64_CONTEXT context = {};
  context.Eax = 0x11111111;
  context.Ebx = 0x22222222;
  context.Ecx = 0x33333333;
  context.Edx = 0x44444444;
  context.Esi = 0x55555555;
  context.Edi = 0x66666666;
  context.Ebp = 0x0012FF80;
  context.Esp = 0x0012FF00;
  context.Eip = 0x00401000;
  context.EFlags = 0x246;
  context.SegCs = 0x23;
  context.SegDs = 0x2B;
  context.SegSs = 0x2B;
  context.SegEs = 0x2B;
  context.SegFs = 0x53;
  context.SegGs = 0x2B;
  // ST(0) = 1.0: mantissa 0x8000000000000000, exponent 0x3FFF.
  const uint8_t one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  std::memcpy(context.FloatSave.RegisterArea, one, sizeof(one));
  // ST(7): every byte its own.
  for (int i = 0; i < 10; ++i) context.FloatSave.RegisterArea[70 + i] = static_cast<BYTE>(i + 1);
  // Only the low 16 bits show, as SW=3800.
  context.FloatSave.StatusWord = 0xFFFF3800;
  context.FloatSave.ControlWord = 0x27F;
  X86RegisterRecord registers;
  RegistersFromX86Context(context, &registers);
  EXPECT_EQ(
      "\nRegisters: 00000ABC\n"
      "EAX=11111111   EBX=22222222   ECX=33333333   EDX=44444444   ESI=55555555\n"
      "EDI=66666666   EBP=0012FF80   ESP=0012FF00   EIP=00401000 FLAGS=00000246\n"
      "CS=0023   DS=002B   SS=002B   ES=002B   FS=0053   GS=002B\n"
      "\nFPU stack: 00000ABC\n"
      "3FFF8000000000000000 00000000000000000000 00000000000000000000\n"
      "00000000000000000000 00000000000000000000 00000000000000000000\n"
      "00000000000000000000 0A090807060504030201 SW=3800 CW=027F\n",
      FormatRegisters(0xABC, registers));
  // The checked values are the nine general registers including EIP, without flags or segment
  // registers.
  EXPECT_EQ((std::vector<uintptr_t>{0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555,
                                    0x66666666, 0x0012FF80, 0x0012FF00, 0x00401000}),
            registers.CheckedValues());
}

}  // namespace
}  // namespace crash_reporter
