#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_PREF_STORE_SERVICE_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_PREF_STORE_SERVICE_H_

#include <atomic>

#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/threading/sequenced_worker_pool.h"
#include "base/time/time.h"
#include "components/prefs/json_pref_store.h"

// The one process-wide owner of the worker pool on which preference stores do their file work, and
// the place that hands out stores for file paths. At process exit (the at-exit manager) it shuts the
// pool down and, when asked to, waits a bounded time for every store to let go of the pool, so that
// writes committed by stores released late still reach the disk.
class PrefStoreService {
 public:
  static constexpr char kPoolName[] = "PrefsTaskPool";
  static constexpr int kMaxPoolThreads = 2;
  // An installer that other processes wait for must not hang on a store that is never released.
  static constexpr base::TimeDelta kShutdownWaitLimit = base::TimeDelta::FromSeconds(10);
  static constexpr base::TimeDelta kShutdownPollInterval = base::TimeDelta::FromMilliseconds(100);

  PrefStoreService(const PrefStoreService&) = delete;
  PrefStoreService& operator=(const PrefStoreService&) = delete;
  // Only the at-exit callback deletes the service.
  ~PrefStoreService();

  // Created on first use from any thread; deleted by the current at-exit manager after Shutdown.
  static PrefStoreService* GetInstance();

  // A new store for |path| that has read the file; it writes on the file's sequence of the pool.
  // After Shutdown the store writes on the thread that commits its changes.
  scoped_refptr<JsonPrefStore> OpenPrefStore(const base::FilePath& path);

  // Shuts the pool down (pending writes complete) and, with wait at shutdown set, waits until no
  // store holds the pool any more or the wait limit has passed. Later calls do nothing.
  void Shutdown();

  void SetWaitAtShutdown(bool wait) { wait_at_shutdown_.store(wait, std::memory_order_release); }
  bool wait_at_shutdown() const { return wait_at_shutdown_.load(std::memory_order_acquire); }

  void SetShutdownWaitForTesting(base::TimeDelta limit, base::TimeDelta poll_interval);
  base::SequencedWorkerPool* pool_for_testing() const { return pool_.get(); }

 private:
  PrefStoreService();

  static void OnExit(void* unused);

  scoped_refptr<base::SequencedWorkerPool> pool_;
  std::atomic<bool> wait_at_shutdown_{false};
  base::TimeDelta shutdown_wait_limit_ = kShutdownWaitLimit;
  base::TimeDelta shutdown_poll_interval_ = kShutdownPollInterval;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_PREF_STORE_SERVICE_H_
