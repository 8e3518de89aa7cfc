/*
 * Hands out one process-wide instance, made lazily behind an atomic slot, and counts references
 * with interlocked calls. Release sets the manual-reset event at zero, which ends Wait.
 */
#include "desktop/windows/crash_reporter/reporter_keep_alive.h"

#include <atomic>

namespace {

ReporterKeepAlive* const kBusy = reinterpret_cast<ReporterKeepAlive*>(1);
std::atomic<ReporterKeepAlive*> g_instance{nullptr};

}  // namespace

// static
ReporterKeepAlive* ReporterKeepAlive::Get() {
  ReporterKeepAlive* expected = nullptr;
  // The winner parks kBusy in the slot while it builds the instance. Losers yield below until the
  // real pointer is stored.
  if (g_instance.compare_exchange_strong(expected, kBusy)) {
    // Lives as long as the process: pool threads may release references until its very end.
    auto* instance = new ReporterKeepAlive();
    g_instance.store(instance);
    return instance;
  }
  while (expected == kBusy) {
    ::Sleep(0);
    expected = g_instance.load();
  }
  return expected;
}

bool ReporterKeepAlive::CreateEvent() {
  // Makes the event only once, so repeated calls keep the same handle.
  if (!event_.is_valid()) event_.Set(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return event_.is_valid();
}

void ReporterKeepAlive::AddRef() { ::InterlockedIncrement(&count_); }

void ReporterKeepAlive::Release() {
  // Without a prior CreateEvent, reaching zero sets nothing.
  if (::InterlockedDecrement(&count_) == 0 && event_.is_valid()) ::SetEvent(event_.get());
}

void ReporterKeepAlive::Wait() {
  if (event_.is_valid()) ::WaitForSingleObject(event_.get(), INFINITE);
}
