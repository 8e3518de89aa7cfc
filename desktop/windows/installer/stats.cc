#include "desktop/windows/installer/stats.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/json_writer.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"

namespace stats_internal {

// A dictionary of the tree. Dictionaries are only ever reached through unique_ptr, so their
// addresses stay put however the containers around them grow.
struct Node {
  using List = std::vector<std::unique_ptr<Node>>;
  using Member = std::variant<int, std::string, std::unique_ptr<Node>, List>;

  std::map<std::string, Member, std::less<>> members;
};

struct TreeCore {
  base::Lock lock;
  base::TimeTicks start_time;
  Node root;
  // Dictionaries cut out of the tree (a member replaced or removed) while handles may still point
  // at them; freed with the tree.
  std::vector<std::unique_ptr<Node>> detached;
};

}  // namespace stats_internal

namespace {

using stats_internal::Node;
using stats_internal::TreeCore;

// Moves the dictionaries held by |member| to the core's keeping before the member is overwritten.
void Detach(TreeCore* core, Node::Member& member) {
  if (auto* node = std::get_if<std::unique_ptr<Node>>(&member)) {
    core->detached.push_back(std::move(*node));
  } else if (auto* list = std::get_if<Node::List>(&member)) {
    for (auto& entry : *list)
      core->detached.push_back(std::move(entry));
  }
}

// The statistics are posted as JSON, which carries only UTF-8: a text that is not (a name in the
// system code page, bytes from a server) is kept with each broken sequence replaced by U+FFFD,
// instead of making the whole tree unwritable. |storage| holds the repaired copy when one is needed.
std::string_view AsUtf8(std::string_view text, std::string* storage) {
  if (base::IsStringUTF8(text))
    return text;
  *storage = base::WideToUTF8(base::UTF8ToWide(text));
  return *storage;
}

Node::Member& SetMember(TreeCore* core, Node* node, std::string_view name, Node::Member&& value) {
  auto it = node->members.find(name);
  if (it == node->members.end())
    return node->members.emplace(std::string(name), std::move(value)).first->second;
  Detach(core, it->second);
  it->second = std::move(value);
  return it->second;
}

// The dictionary that holds the last component of |key|, which goes to |name|. With |create|,
// missing dictionaries on the way are created and other members in the way replaced; without it,
// null when the path does not exist.
Node* ResolveParent(TreeCore* core,
                    Node* node,
                    std::string_view key,
                    bool create,
                    std::string_view* name) {
  for (size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.')) {
    const std::string_view component = key.substr(0, dot);
    key.remove_prefix(dot + 1);
    auto it = node->members.find(component);
    auto* child =
        it == node->members.end() ? nullptr : std::get_if<std::unique_ptr<Node>>(&it->second);
    if (!child) {
      if (!create)
        return nullptr;
      child = &std::get<std::unique_ptr<Node>>(
          SetMember(core, node, component, std::make_unique<Node>()));
    }
    node = child->get();
  }
  *name = key;
  return node;
}

base::Value::Dict ToDict(const Node& node) {
  base::Value::Dict dict;
  for (const auto& [name, member] : node.members) {
    if (const int* number = std::get_if<int>(&member)) {
      dict.Set(name, *number);
    } else if (const std::string* text = std::get_if<std::string>(&member)) {
      dict.Set(name, std::string_view(*text));
    } else if (const auto* child = std::get_if<std::unique_ptr<Node>>(&member)) {
      dict.Set(name, ToDict(**child));
    } else {
      base::Value::List list;
      for (const auto& entry : std::get<Node::List>(member))
        list.Append(ToDict(*entry));
      dict.Set(name, std::move(list));
    }
  }
  return dict;
}

}  // namespace

void Stats::SetString(std::string_view key, std::string_view value) const {
  if (is_null())
    return;
  std::string key_storage;
  key = AsUtf8(key, &key_storage);
  std::string value_storage;
  value = AsUtf8(value, &value_storage);
  base::AutoLock hold(core_->lock);
  std::string_view name;
  Node* parent = ResolveParent(core_, node_, key, true, &name);
  SetMember(core_, parent, name, std::string(value));
}

void Stats::SetInteger(std::string_view key, int value) const {
  if (is_null())
    return;
  std::string key_storage;
  key = AsUtf8(key, &key_storage);
  base::AutoLock hold(core_->lock);
  std::string_view name;
  Node* parent = ResolveParent(core_, node_, key, true, &name);
  SetMember(core_, parent, name, value);
}

void Stats::Increment(std::string_view key) const {
  if (is_null())
    return;
  std::string key_storage;
  key = AsUtf8(key, &key_storage);
  base::AutoLock hold(core_->lock);
  std::string_view name;
  Node* parent = ResolveParent(core_, node_, key, true, &name);
  auto it = parent->members.find(name);
  const int* current = it == parent->members.end() ? nullptr : std::get_if<int>(&it->second);
  const int next = !current ? 1 : *current == INT_MAX ? INT_MAX : *current + 1;
  SetMember(core_, parent, name, next);
}

void Stats::Remove(std::string_view key) const {
  if (is_null())
    return;
  std::string key_storage;
  key = AsUtf8(key, &key_storage);
  base::AutoLock hold(core_->lock);
  std::string_view name;
  Node* parent = ResolveParent(core_, node_, key, false, &name);
  if (!parent)
    return;
  auto it = parent->members.find(name);
  if (it == parent->members.end())
    return;
  Detach(core_, it->second);
  parent->members.erase(it);
}

void Stats::SetTime(std::string_view key) const {
  if (is_null())
    return;
  SetString(key, FormatStatsTime(base::Time::Now()));
}

void Stats::RecordTime(std::string_view key) const {
  if (is_null())
    return;
  const base::TimeTicks ticks = base::TimeTicks::Now();
  const base::Time now = base::Time::Now();
  const int64_t elapsed = (ticks - core_->start_time).InMilliseconds();
  const std::string prefix(key);
  SetString(prefix + ".time", FormatStatsTime(now));
  SetInteger(prefix + ".elapsed", static_cast<int>(std::clamp<int64_t>(elapsed, 0, INT_MAX)));
}

Stats Stats::AppendListEntry(std::string_view key) const {
  if (is_null())
    return Stats();
  std::string key_storage;
  key = AsUtf8(key, &key_storage);
  base::AutoLock hold(core_->lock);
  std::string_view name;
  Node* parent = ResolveParent(core_, node_, key, true, &name);
  auto it = parent->members.find(name);
  Node::List* list = it == parent->members.end() ? nullptr : std::get_if<Node::List>(&it->second);
  if (!list)
    list = &std::get<Node::List>(SetMember(core_, parent, name, Node::List()));
  list->push_back(std::make_unique<Node>());
  return Stats(list->back().get(), core_);
}

StatsTree::StatsTree() : core_(std::make_unique<TreeCore>()) {
  core_->start_time = base::TimeTicks::Now();
}

StatsTree::~StatsTree() = default;

Stats StatsTree::root() const {
  return Stats(&core_->root, core_.get());
}

base::TimeTicks StatsTree::start_time() const {
  return core_->start_time;
}

base::Value::Dict StatsTree::ToDict() const {
  base::AutoLock hold(core_->lock);
  return ::ToDict(core_->root);
}

bool StatsTree::ToJson(std::string* json) const {
  base::AutoLock hold(core_->lock);
  return base::JSONWriter::Write(base::Value(::ToDict(core_->root)), json);
}

std::string FormatStatsTime(base::Time time) {
  base::Time::Exploded exploded;
  time.UTCExplode(&exploded);
  return base::StringPrintf("%02d-%02d-%02d %02d:%02d:%02d.%03d", exploded.year, exploded.month,
                            exploded.day_of_month, exploded.hour, exploded.minute, exploded.second,
                            exploded.millisecond);
}
