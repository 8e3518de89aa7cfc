#ifndef COMPONENTS_PREFS_PREF_STORE_H_
#define COMPONENTS_PREFS_PREF_STORE_H_

#include <string_view>

#include "base/memory/ref_counted.h"
#include "base/values.h"

// A source of preference values keyed by dotted paths ("a.b.c" names member "c" of dict "b" of dict
// "a"). Held by counted references; used on one sequence at a time.
class PrefStore : public base::RefCountedThreadSafe<PrefStore> {
 public:
  PrefStore(const PrefStore&) = delete;
  PrefStore& operator=(const PrefStore&) = delete;

  // The value at |key| (valid until the store next changes); false when there is none.
  virtual bool GetValue(std::string_view key, const base::Value** result) const = 0;
  // A copy of every value.
  virtual base::Value::Dict GetValues() const = 0;

 protected:
  friend class base::RefCountedThreadSafe<PrefStore>;
  PrefStore() = default;
  virtual ~PrefStore() = default;
};

#endif  // COMPONENTS_PREFS_PREF_STORE_H_
