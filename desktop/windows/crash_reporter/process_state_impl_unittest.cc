/*
 * Checks two parts of the capture side. ParseModulesKey must keep only the entries before the
 * first malformed one: a size over 32 bits, a base over 64 bits, non-hex digits, an empty name,
 * size or path, or a missing "::" each count as malformed. Capture runs on this same process,
 * reaching the exception pointers through the address of a pointer slot. It must fail when the
 * slot, the record or the context is unmapped.
 */
#include "desktop/windows/crash_reporter/process_state_impl.h"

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
    // Every case that yields entries starts with the same a.exe entry, so only the first entry is
    // checked field by field.
    if (c.count > 0) {
      EXPECT_EQ(L"a.exe", modules[0].name);
      EXPECT_EQ(L"C:\\a.exe", modules[0].path);
      EXPECT_EQ(0x400000u, modules[0].base);
      EXPECT_EQ(0x1000u, modules[0].size);
    }
  }
  // FFFFFFFF is the largest size the 32-bit field holds, and also the largest base a 32-bit
  // uintptr_t holds.
  const std::vector<FallbackModule> largest =
      ParseModulesKey(L"x.dll:FFFFFFFF:FFFFFFFF:C:\\x.dll::");
  ASSERT_EQ(1u, largest.size());
  EXPECT_EQ(0xFFFFFFFFu, largest[0].base);
  EXPECT_EQ(0xFFFFFFFFu, largest[0].size);
}

// The crashed process is this one: its exception is read through the same addresses a client
// registers, any of which may lead nowhere.
TEST(ProcessStateImplTest, AnExceptionThatCannotBeReadIsNoCapture) {
  // Never mapped in any process.
  const uintptr_t kNowhere = 0x10;
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(0x1234);
  // RtlCaptureContext needs a 16-byte aligned CONTEXT on x64.
  alignas(16) static CONTEXT context = {};
  ::RtlCaptureContext(&context);
  DWORD thread_id = ::GetCurrentThreadId();
  const auto capture = [&](EXCEPTION_POINTERS* pointers, uintptr_t thread_id_address) {
    // Capture gets the address of this local, not the pointers themselves, and reads the
    // EXCEPTION_POINTERS value out of it.
    EXCEPTION_POINTERS* pointers_address = pointers;
    ProcessStateImpl state;
    const bool captured =
        state.Capture(::GetCurrentProcessId(), reinterpret_cast<uintptr_t>(&pointers_address),
                      thread_id_address, {});
    // The code is read only after a successful capture, so every failure compares as (false, 0).
    return std::make_pair(captured, captured ? state.exception_code() : 0u);
  };

  EXCEPTION_POINTERS whole = {&record, &context};
  EXPECT_EQ(std::make_pair(true, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION)),
            capture(&whole, reinterpret_cast<uintptr_t>(&thread_id)));
  // The crashed thread's id is not needed for the rest.
  EXPECT_TRUE(capture(&whole, kNowhere).first);

  EXCEPTION_POINTERS no_context = {&record, reinterpret_cast<CONTEXT*>(kNowhere)};
  EXCEPTION_POINTERS no_record = {reinterpret_cast<EXCEPTION_RECORD*>(kNowhere), &context};
  EXPECT_FALSE(capture(&no_context, reinterpret_cast<uintptr_t>(&thread_id)).first);
  EXPECT_FALSE(capture(&no_record, reinterpret_cast<uintptr_t>(&thread_id)).first);
  // A null value in the slot fails too.
  EXPECT_FALSE(capture(nullptr, reinterpret_cast<uintptr_t>(&thread_id)).first);
  ProcessStateImpl state;
  // Here the slot itself is unmapped.
  EXPECT_FALSE(state.Capture(::GetCurrentProcessId(), kNowhere,
                             reinterpret_cast<uintptr_t>(&thread_id), {}));
}

}  // namespace
}  // namespace crash_reporter
