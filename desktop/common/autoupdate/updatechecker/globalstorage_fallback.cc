#include "desktop/common/autoupdate/updatechecker/globalstorage_fallback.h"

#include <utility>

#include "base/logging.h"

namespace {

constexpr char kStorageKey[] = "GS";
constexpr char kThreadName[] = "GsTaskThread";

}  // namespace

GlobalStorageFallback::GlobalStorageFallback(const base::FilePath& file)
    : file_(file), thread_(kThreadName) {
  if (file_.empty()) return;
  // Without the thread the store writes on this one.
  if (!thread_.Start()) LOG(WARNING) << "[AU] GS: Couldn't start the storage thread";
  store_ = base::MakeRefCounted<JsonPrefStore>(file_, thread_.task_runner());
  const PersistentPrefStore::PrefReadError error = store_->ReadPrefs();
  readable_ = !store_->ReadOnly() && (error == PersistentPrefStore::PREF_READ_ERROR_NONE ||
                                      error == PersistentPrefStore::PREF_READ_ERROR_NO_FILE);
}

GlobalStorageFallback::~GlobalStorageFallback() { Close(); }

const base::Value* GlobalStorageFallback::GetStorage() const {
  const base::Value* storage = nullptr;
  if (!store_ || !store_->GetValue(kStorageKey, &storage)) return nullptr;
  return storage;
}

bool GlobalStorageFallback::WriteStorage(base::Value::Dict storage) {
  if (!readable_ || !store_) return false;
  if (!store_->SetValue(kStorageKey, base::Value(storage.Clone()))) return false;
  Close();
  // The write itself reports nothing back: what counts is what the file holds now.
  auto written = base::MakeRefCounted<JsonPrefStore>(file_, nullptr);
  const base::Value* stored = nullptr;
  return written->ReadPrefs() == PersistentPrefStore::PREF_READ_ERROR_NONE &&
         written->GetValue(kStorageKey, &stored) && stored->is_dict() &&
         stored->GetDict() == storage;
}

void GlobalStorageFallback::Close() {
  // Releasing the store hands its pending write to the thread, and stopping the thread runs it.
  store_ = nullptr;
  thread_.Stop();
}
