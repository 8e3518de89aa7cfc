#ifndef DESKTOP_WINDOWS_INSTALLER_STATS_H_
#define DESKTOP_WINDOWS_INSTALLER_STATS_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/time/time.h"
#include "base/values.h"

// The statistics dictionary of one installer run: a tree of dictionaries, lists of dictionaries,
// texts and integers, written from several threads through `Stats` handles.
//
// A key is a path: every '.' descends into a nested dictionary, created when missing; a member of
// another type in the way is replaced. Keys and texts that are not UTF-8 are stored with every
// malformed sequence replaced by U+FFFD. No operation fails visibly.

namespace stats_internal {
struct TreeCore;
struct Node;
}  // namespace stats_internal

// A copyable handle on one dictionary of a statistics tree. Every operation holds the tree's one
// lock for its whole duration. A handle stays usable while other threads add to, replace or remove
// parts of the tree (even its own dictionary: writes then land in the detached dictionary), until
// the owning StatsTree is destroyed. A default-constructed handle is null and ignores every
// operation.
class Stats {
 public:
  Stats() = default;

  bool is_null() const { return node_ == nullptr; }

  void SetString(std::string_view key, std::string_view value) const;
  void SetInteger(std::string_view key, int value) const;
  // The integer at |key| (0 when missing or not an integer) plus one; stays at INT_MAX.
  void Increment(std::string_view key) const;
  void Remove(std::string_view key) const;
  // The current time as FormatStatsTime writes it.
  void SetTime(std::string_view key) const;
  // |key|.time = the current time as SetTime writes it, |key|.elapsed = whole milliseconds since
  // the tree was created (monotonic clock). The clock is read before the lock is taken; the two
  // values are written under two separate holds.
  void RecordTime(std::string_view key) const;
  // Appends an empty dictionary to the list at |key| (replacing anything else there with a new
  // list) and returns a handle on it.
  Stats AppendListEntry(std::string_view key) const;

 private:
  friend class StatsTree;
  Stats(stats_internal::Node* node, stats_internal::TreeCore* core) : node_(node), core_(core) {}

  stats_internal::Node* node_ = nullptr;
  // The lock, the start time and the keeper of detached dictionaries, shared by the tree's handles.
  stats_internal::TreeCore* core_ = nullptr;
};

// Owns a statistics tree, its lock and its start time (the moment of construction).
class StatsTree {
 public:
  StatsTree();
  StatsTree(const StatsTree&) = delete;
  StatsTree& operator=(const StatsTree&) = delete;
  // Every handle of the tree becomes invalid.
  ~StatsTree();

  Stats root() const;
  base::TimeTicks start_time() const;

  // A copy of the whole tree, taken under the lock.
  base::Value::Dict ToDict() const;
  // The whole tree as compact JSON, written under the lock. False (|json| empty) when the kit's
  // writer refuses it (dictionaries nested deeper than JSON readers accept).
  bool ToJson(std::string* json) const;

 private:
  std::unique_ptr<stats_internal::TreeCore> core_;
};

// The time text of the statistics: |time| in UTC as "YYYY-MM-DD hh:mm:ss.mmm".
std::string FormatStatsTime(base::Time time);

#endif  // DESKTOP_WINDOWS_INSTALLER_STATS_H_
