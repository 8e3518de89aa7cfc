#include "desktop/windows/crash_reporter/process_state_impl.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

TEST(ParseModulesKeyTest, EntriesUpToTheFirstMalformedOne) {
  const struct {
    const char* what;
    const wchar_t* text;
    size_t count;
  } kCases[] = {
      {"empty", L"", 0},
      {"two entries", L"a.exe:400000:1000:C:\\a.exe::b.dll:0x7FF00000:2000:C:\\b c\\b.dll::", 2},
      {"a size that does not fit 32 bits stops the list",
       L"a.exe:400000:1000:C:\\a.exe::b.dll:10000:100000000:C:\\b.dll::", 1},
      {"a base that does not fit 64 bits", L"a.exe:10000000000000000:1000:C:\\a.exe::", 0},
      {"a base that is not hexadecimal", L"a.exe:40g000:1000:C:\\a.exe::", 0},
      {"no name", L":400000:1000:C:\\a.exe::", 0},
      {"no size", L"a.exe:400000::C:\\a.exe::", 0},
      {"no path", L"a.exe:400000:1000:::", 0},
      {"no terminator after the path", L"a.exe:400000:1000:C:\\a.exe", 0},
      {"cut inside the second entry", L"a.exe:400000:1000:C:\\a.exe::b.dll:7FF0", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<FallbackModule> modules = ParseModulesKey(c.text);
    ASSERT_EQ(c.count, modules.size());
    if (c.count > 0) {
      EXPECT_EQ(L"a.exe", modules[0].name);
      EXPECT_EQ(L"C:\\a.exe", modules[0].path);
      EXPECT_EQ(0x400000u, modules[0].base);
      EXPECT_EQ(0x1000u, modules[0].size);
    }
  }
  const std::vector<FallbackModule> largest =
      ParseModulesKey(L"x.dll:FFFFFFFF:FFFFFFFF:C:\\x.dll::");
  ASSERT_EQ(1u, largest.size());
  EXPECT_EQ(0xFFFFFFFFu, largest[0].base);
  EXPECT_EQ(0xFFFFFFFFu, largest[0].size);
}

// Two pages, the second of which cannot be read.
class GuardedPages {
 public:
  GuardedPages() {
    base_ = static_cast<uint8_t*>(
        ::VirtualAlloc(nullptr, 2 * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    ::VirtualProtect(base_ + 4096, 4096, PAGE_NOACCESS, &old);
  }
  ~GuardedPages() { ::VirtualFree(base_, 0, MEM_RELEASE); }
  // |size| bytes that end |overhang| bytes inside the unreadable page.
  uint8_t* EndingAt(size_t size, size_t overhang) { return base_ + 4096 + overhang - size; }
  uint8_t* unreadable() { return base_ + 4096; }

 private:
  uint8_t* base_;
};

// The crashed process is this one: its exception is read through the same addresses a client
// registers, whose targets may stop being readable at any point.
TEST(ProcessStateImplTest, AnExceptionThatCannotBeReadWholeIsNoCapture) {
  GuardedPages pages;
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(0x1234);
  alignas(16) static CONTEXT context = {};
  ::RtlCaptureContext(&context);
  EXCEPTION_POINTERS pointers = {&record, &context};
  EXCEPTION_POINTERS* pointers_address = &pointers;
  DWORD thread_id = ::GetCurrentThreadId();
  const auto capture = [&](uintptr_t exception_pointers_address, uintptr_t thread_id_address) {
    ProcessStateImpl state;
    const bool captured = state.Capture(::GetCurrentProcessId(), exception_pointers_address,
                                        thread_id_address, {});
    return std::make_pair(captured, captured ? state.exception_code() : 0u);
  };

  // Whole: captured.
  EXPECT_EQ(std::make_pair(true, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION)),
            capture(reinterpret_cast<uintptr_t>(&pointers_address),
                    reinterpret_cast<uintptr_t>(&thread_id)));
  // The crashed thread's id is not needed for the rest.
  EXPECT_TRUE(capture(reinterpret_cast<uintptr_t>(&pointers_address),
                      reinterpret_cast<uintptr_t>(pages.unreadable()))
                  .first);

  // The context runs into the unreadable page.
  auto* cut_context = reinterpret_cast<CONTEXT*>(pages.EndingAt(sizeof(CONTEXT), 16));
  std::memcpy(cut_context, &context, sizeof(CONTEXT) - 16);
  EXCEPTION_POINTERS cut_pointers = {&record, cut_context};
  EXCEPTION_POINTERS* cut_pointers_address = &cut_pointers;
  EXPECT_FALSE(capture(reinterpret_cast<uintptr_t>(&cut_pointers_address),
                       reinterpret_cast<uintptr_t>(&thread_id))
                   .first);
  // The pointers themselves run into it.
  auto* cut_pair = reinterpret_cast<EXCEPTION_POINTERS*>(
      pages.EndingAt(sizeof(EXCEPTION_POINTERS), sizeof(void*)));
  cut_pair->ExceptionRecord = &record;
  EXCEPTION_POINTERS* cut_pair_address = cut_pair;
  EXPECT_FALSE(capture(reinterpret_cast<uintptr_t>(&cut_pair_address),
                       reinterpret_cast<uintptr_t>(&thread_id))
                   .first);
  // No pointers at all, or their address unreadable.
  EXCEPTION_POINTERS* none = nullptr;
  EXPECT_FALSE(
      capture(reinterpret_cast<uintptr_t>(&none), reinterpret_cast<uintptr_t>(&thread_id)).first);
  EXPECT_FALSE(capture(reinterpret_cast<uintptr_t>(pages.unreadable()),
                       reinterpret_cast<uintptr_t>(&thread_id))
                   .first);
}

}  // namespace
}  // namespace crash_reporter
