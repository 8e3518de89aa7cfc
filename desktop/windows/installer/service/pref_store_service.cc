/*
 * Keeps one process-wide service that lazily creates a worker pool, which preference stores use
 * for their file work. GetInstance builds the service once through an atomic pointer and registers
 * OnExit with the at-exit manager current at that moment. OnExit shuts the service down, deletes
 * it and clears the pointer, so a later GetInstance builds a fresh service. OpenPrefStore gives
 * each store the pool's sequence for its file. Once Shutdown has dropped the pool, it gives stores
 * no runner at all.
 */
#include "desktop/windows/installer/service/pref_store_service.h"

#include <windows.h>

#include "base/at_exit.h"
#include "base/lazy_instance_helpers.h"
#include "base/logging.h"

namespace {

// Holds null, the lazy-pointer busy marker while creation runs, or the live service.
std::atomic<PrefStoreService*> g_pref_store_service{nullptr};

}  // namespace

// static
PrefStoreService* PrefStoreService::GetInstance() {
  // The service's own at-exit callback shuts the pool down before deleting it.
  return base::GetOrCreateLazyPointer(
      g_pref_store_service,
      [] {
        auto* service = new PrefStoreService();
        // Registered with whichever AtExitManager is current at creation time. Under a
        // ShadowingAtExitManager, that is the inner one.
        base::AtExitManager::RegisterCallback(&PrefStoreService::OnExit, nullptr);
        return service;
      },
      base::LazyPointerLifetime::kLeaky);
}

// static
void PrefStoreService::OnExit(void*) {
  PrefStoreService* service = g_pref_store_service.load(std::memory_order_acquire);
  // Exit can arrive while another thread is still creating the service. In that case there is no
  // finished object to shut down.
  if (!service || service == base::internal::LazyPointerBusyMarker<PrefStoreService>())
    return;
  service->Shutdown();
  delete service;
  // Clearing the pointer last lets the next GetInstance create a new service with a new pool.
  g_pref_store_service.store(nullptr, std::memory_order_release);
}

PrefStoreService::PrefStoreService()
    : pool_(base::MakeRefCounted<base::SequencedWorkerPool>(kMaxPoolThreads, kPoolName)) {}

PrefStoreService::~PrefStoreService() = default;

scoped_refptr<JsonPrefStore> PrefStoreService::OpenPrefStore(const base::FilePath& path) {
  scoped_refptr<base::SequencedTaskRunner> runner;
  if (pool_)
    runner = JsonPrefStore::GetTaskRunnerForFile(path, pool_.get());
  else
    LOG(WARNING) << "Preference store for " << path << " opened after shutdown";
  auto store = base::MakeRefCounted<JsonPrefStore>(path, std::move(runner));
  store->ReadPrefs();
  return store;
}

void PrefStoreService::Shutdown() {
  if (!pool_)
    return;
  pool_->Shutdown();
  if (wait_at_shutdown()) {
    const base::TimeTicks deadline = base::TimeTicks::Now() + shutdown_wait_limit_;
    // HasOneRef means only pool_ still references the pool. With the default limits, that is at
    // most about 100 checks: 10 s at 100 ms each.
    while (!pool_->HasOneRef()) {
      if (base::TimeTicks::Now() >= deadline) {
        LOG(ERROR) << "Stopped waiting for preference stores at shutdown after "
                   << shutdown_wait_limit_.InMilliseconds() << " ms; "
                   << pool_->LiveTaskRunnerCount() << " still open";
        break;
      }
      ::Sleep(static_cast<DWORD>(shutdown_poll_interval_.InMilliseconds()));
    }
  }
  // A null pool_ marks the service as shut down. Later Shutdown calls return at once, and
  // OpenPrefStore passes stores a null runner.
  pool_ = nullptr;
}

void PrefStoreService::SetShutdownWaitForTesting(base::TimeDelta limit,
                                                 base::TimeDelta poll_interval) {
  shutdown_wait_limit_ = limit;
  shutdown_poll_interval_ = poll_interval;
}
