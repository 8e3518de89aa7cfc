/*
 * Keeps the process's single ThreadPoolInstance in a raw global and forwards each call to the
 * ThreadPoolImpl it holds a reference to.
 */
#include "base/task/thread_pool/thread_pool_instance.h"

#include "base/logging.h"
#include "base/task/thread_pool/thread_pool_impl.h"

namespace base {
namespace {

ThreadPoolInstance* g_instance = nullptr;

}  // namespace

ThreadPoolInstance::ThreadPoolInstance(std::string_view name)
    : name_(name), impl_(MakeRefCounted<internal::ThreadPoolImpl>()) {}

ThreadPoolInstance::~ThreadPoolInstance() {
  // Runners may still hold the impl. Joining first leaves it with no workers, which its destructor
  // requires.
  impl_->JoinForTesting();
}

void ThreadPoolInstance::Create(std::string_view name) {
  CHECK(!g_instance) << "a thread pool exists already";
  g_instance = new ThreadPoolInstance(name);
}

void ThreadPoolInstance::Set(std::unique_ptr<ThreadPoolInstance> instance) {
  // Deleting the old instance joins its workers first, so this can block on tasks still running.
  delete g_instance;
  g_instance = instance.release();
}

ThreadPoolInstance* ThreadPoolInstance::Get() {
  return g_instance;
}

void ThreadPoolInstance::Start(int max_threads) {
  impl_->Start(max_threads);
}

void ThreadPoolInstance::Shutdown() {
  impl_->Shutdown();
}

bool ThreadPoolInstance::IsShutdownStarted() const {
  return impl_->IsShutdownStarted();
}

void ThreadPoolInstance::JoinForTesting() {
  impl_->JoinForTesting();
}

}  // namespace base
