#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_KIT_CRASH_KIT_PROTOCOL_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_KIT_CRASH_KIT_PROTOCOL_H_

#include <cstddef>
#include <cstdint>

// What a crash client and the crash-generation server exchange over the crash pipe, and the client's
// memory that the server reads when the client crashes. Addresses travel as 64-bit numbers so that the
// messages have one layout whatever the pointer width.
//
// The two ends need not be one build: an installer hands its reporter's pid to the installer of the
// package it downloaded, which is the same build or a newer one, so a client of one build registers
// with a server of another, in either direction. The client says which reply layout it reads in a
// field that the first builds sent as zero and never read; the server answers in the newest layout
// both know, and an extra of a later layout is used only where both ends have it.
//
// Who is served. A client of the first builds (0 in that field, reads exactly the 32-byte reply) and
// a client that names its layout get the reply they read. The builds between the reply's growth to
// 40 bytes and its versioning cannot be: their clients also sent 0 but read exactly 40 bytes, so they
// look like the first builds, get 32 bytes, and register nothing with this server (their crashes go
// unreported while such a build runs with a newer reporter). The first builds' reply is the one kept:
// 40 bytes for 0 would break those instead. A client of this build reads 32 or 40 bytes, and so
// registers with a server of any build.
namespace crash_kit {

// One custom-information entry: a name and a value, each with its terminator.
inline constexpr int kCustomInfoNameLength = 64;
inline constexpr int kCustomInfoValueLength = 64;
struct CustomInfoEntry {
  wchar_t name[kCustomInfoNameLength];
  wchar_t value[kCustomInfoValueLength];
};
static_assert(sizeof(CustomInfoEntry) == 256);

// A client's custom-information block: entries in the client's own memory.
struct CustomClientInfo {
  const CustomInfoEntry* entries;
  uint32_t count;
};
// The most entries a server reads from a client.
inline constexpr uint32_t kMaxCustomInfoEntries = 1024;

// What a crash that is not a structured exception adds to the dump request.
enum AssertionKind : uint32_t {
  kAssertionException = 0,
  kAssertionInvalidParameter = 1,
  kAssertionPureCall = 2,
};
inline constexpr int kAssertionTextLength = 128;
struct AssertionInfo {
  wchar_t expression[kAssertionTextLength];
  wchar_t function[kAssertionTextLength];
  wchar_t file[kAssertionTextLength];
  uint32_t line;
  uint32_t kind;
};
static_assert(sizeof(AssertionInfo) == 776);

inline constexpr uint32_t kRegistrationMagic = 0x3153434B;  // "KCS1"
inline constexpr uint32_t kReplyMagic = 0x3152434B;         // "KCR1"

// Client to server, once, right after connecting.
struct RegistrationRequest {
  uint32_t magic;
  uint32_t pid;
  // Addresses in the client: the id of the crashing thread (DWORD), the crashing thread's
  // EXCEPTION_POINTERS pointer, the AssertionInfo, and the custom-information entries.
  uint64_t thread_id_address;
  uint64_t exception_pointers_address;
  uint64_t assertion_info_address;
  uint64_t custom_info_address;
  uint32_t custom_info_count;
  // The newest reply layout the client reads (ReplyLayout); 0 from a client of the first builds.
  uint32_t reply_layout;
};
static_assert(sizeof(RegistrationRequest) == 48);

// The layouts of the registration reply; the reply's size says which one the server answered in.
enum ReplyLayout : uint32_t {
  // Magic, server pid and three handles (the first builds know only this one): the client's wait for
  // its dump ends when it is served, when the server has gone, or after a silence.
  kReplyLayoutBase = 0,
  // Adds the dump-progress event: the client waits as long as the server says it works on the dump.
  kReplyLayoutDumpProgress = 1,
};
inline constexpr uint32_t kNewestReplyLayout = kReplyLayoutDumpProgress;

// Server to client: handle values valid in the client, duplicated there by the server.
struct RegistrationReply {
  uint32_t magic;
  uint32_t server_pid;
  // The client sets it to ask for a dump (auto-reset).
  uint64_t dump_request_event;
  // The server sets it when the dump request has been served (auto-reset).
  uint64_t dump_done_event;
  // The server process (SYNCHRONIZE): a client never waits for a server that has gone.
  uint64_t server_process;
  // The server sets it again and again while it serves the dump request (auto-reset, SYNCHRONIZE):
  // the client waits as long as it keeps coming, however long the dump takes.
  // Only in kReplyLayoutDumpProgress.
  uint64_t dump_progress_event;
};
static_assert(sizeof(RegistrationReply) == 40);
// The reply's size in each layout.
inline constexpr uint32_t kBaseReplySize = offsetof(RegistrationReply, dump_progress_event);
static_assert(kBaseReplySize == 32);
inline constexpr uint32_t kDumpProgressReplySize = sizeof(RegistrationReply);

// Time limits of the exchange.
inline constexpr unsigned kPipeWaitMs = 2000;
inline constexpr unsigned kPipeIoTimeoutMs = 5000;
// How often a server that works on a dump request says so.
inline constexpr unsigned kDumpProgressIntervalMs = 500;
// A dump request ends when the server has gone, or has said nothing for this long (it never took
// the request up, or is stuck before its work; a server without the progress event says nothing at
// all, and this is all the time it gets, as in the first builds)...
inline constexpr unsigned kDumpSilenceTimeoutMs = 60000;
// ...and in any case after this long, far above the longest dump a reporter writes and sends.
inline constexpr unsigned kDumpRequestLimitMs = 10 * 60 * 1000;

}  // namespace crash_kit

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_KIT_CRASH_KIT_PROTOCOL_H_
