/*
 * Implements the JSON-shaped value tree: Value holds a std::variant whose alternative index is its
 * Type, Dict wraps a key-sorted std::map, and List wraps a std::vector of Values. Typed lookups
 * all go through Find and then a GetIf* call, so a missing key and a wrong type both yield null or
 * nullopt. Dotted-path calls split the path with NextComponent and descend one dict at a time.
 * Get* accessors stop the process on a type mismatch through CheckedGet or an explicit abort. Move
 * assignments take the source out before the old content dies, so a member can replace its own
 * container.
 */
#include "base/values.h"

#include <cstdlib>
#include <utility>

namespace base {

namespace {

// Getters are called only after the caller knows the type; a mismatch is a programming error.
template <typename T>
T& CheckedGet(T* value) {
  // Aborts instead of dereferencing null, so a mismatch stops at once rather than reading the
  // wrong alternative.
  if (!value) std::abort();
  return *value;
}

// Takes the first '.'-separated component off |*path|; |*is_last| tells whether it was the final one.
std::string_view NextComponent(std::string_view* path, bool* is_last) {
  // For "a.b.c" this returns "a", leaves "b.c" and sets is_last false. For "c" it returns "c" and
  // sets is_last true. "a." returns "a" and then "", so a trailing dot names the key "". An empty
  // path returns "" as the last component.
  const size_t dot = path->find('.');
  std::string_view component = path->substr(0, dot);
  *is_last = dot == std::string_view::npos;
  *path = *is_last ? std::string_view() : path->substr(dot + 1);
  return component;
}

}  // namespace

// Value::Dict ------------------------------------------------------------------------------------

Value::Dict::Dict() = default;
Value::Dict::Dict(Dict&&) noexcept = default;

Value::Dict& Value::Dict::operator=(Dict&& other) noexcept {
  // |other| may be a member of this dict: take it out before the old members are destroyed.
  Storage taken = std::move(other.storage_);
  // After the swap, the old members sit in |taken| and are destroyed only at return, after
  // |other|'s content is already held here.
  storage_.swap(taken);
  return *this;
}

Value::Dict::~Dict() = default;

Value::Dict Value::Dict::Clone() const {
  Dict copy;
  for (const auto& [key, value] : storage_)
    copy.storage_.emplace_hint(copy.storage_.end(), key, value.Clone());
  return copy;
}

void Value::Dict::clear() { storage_.clear(); }

// std::less<> lets the map look up a string_view without building a std::string.
bool Value::Dict::contains(std::string_view key) const { return storage_.find(key) != storage_.end(); }

Value* Value::Dict::Find(std::string_view key) {
  auto it = storage_.find(key);
  return it == storage_.end() ? nullptr : &it->second;
}

const Value* Value::Dict::Find(std::string_view key) const {
  auto it = storage_.find(key);
  return it == storage_.end() ? nullptr : &it->second;
}

// Typed finders cannot tell a missing key from a wrong type; FindDouble also accepts an int, since
// GetIfDouble widens it.
std::optional<bool> Value::Dict::FindBool(std::string_view key) const {
  const Value* value = Find(key);
  return value ? value->GetIfBool() : std::nullopt;
}

std::optional<int> Value::Dict::FindInt(std::string_view key) const {
  const Value* value = Find(key);
  return value ? value->GetIfInt() : std::nullopt;
}

std::optional<double> Value::Dict::FindDouble(std::string_view key) const {
  const Value* value = Find(key);
  return value ? value->GetIfDouble() : std::nullopt;
}

const std::string* Value::Dict::FindString(std::string_view key) const {
  const Value* value = Find(key);
  return value ? value->GetIfString() : nullptr;
}

std::string* Value::Dict::FindString(std::string_view key) {
  Value* value = Find(key);
  return value ? value->GetIfString() : nullptr;
}

const Value::Dict* Value::Dict::FindDict(std::string_view key) const {
  const Value* value = Find(key);
  return value ? value->GetIfDict() : nullptr;
}

Value::Dict* Value::Dict::FindDict(std::string_view key) {
  Value* value = Find(key);
  return value ? value->GetIfDict() : nullptr;
}

const Value::List* Value::Dict::FindList(std::string_view key) const {
  const Value* value = Find(key);
  return value ? value->GetIfList() : nullptr;
}

Value::List* Value::Dict::FindList(std::string_view key) {
  Value* value = Find(key);
  return value ? value->GetIfList() : nullptr;
}

// For "a.b" on {a:{b:1}}, "a" is found and is not last, so the search descends into its dict, and
// "b" is returned. If "a" held an int, GetIfDict would give null and so would the whole lookup.
const Value* Value::Dict::FindByDottedPath(std::string_view path) const {
  const Dict* dict = this;
  while (true) {
    bool is_last;
    const std::string_view key = NextComponent(&path, &is_last);
    const Value* value = dict->Find(key);
    if (!value || is_last) return value;
    dict = value->GetIfDict();
    if (!dict) return nullptr;
  }
}

Value* Value::Dict::FindByDottedPath(std::string_view path) {
  // The const_cast only removes the const that as_const added, since *this is mutable in this
  // overload.
  return const_cast<Value*>(std::as_const(*this).FindByDottedPath(path));
}

std::optional<bool> Value::Dict::FindBoolByDottedPath(std::string_view path) const {
  const Value* value = FindByDottedPath(path);
  return value ? value->GetIfBool() : std::nullopt;
}

std::optional<int> Value::Dict::FindIntByDottedPath(std::string_view path) const {
  const Value* value = FindByDottedPath(path);
  return value ? value->GetIfInt() : std::nullopt;
}

std::optional<double> Value::Dict::FindDoubleByDottedPath(std::string_view path) const {
  const Value* value = FindByDottedPath(path);
  return value ? value->GetIfDouble() : std::nullopt;
}

const std::string* Value::Dict::FindStringByDottedPath(std::string_view path) const {
  const Value* value = FindByDottedPath(path);
  return value ? value->GetIfString() : nullptr;
}

std::string* Value::Dict::FindStringByDottedPath(std::string_view path) {
  Value* value = FindByDottedPath(path);
  return value ? value->GetIfString() : nullptr;
}

const Value::Dict* Value::Dict::FindDictByDottedPath(std::string_view path) const {
  const Value* value = FindByDottedPath(path);
  return value ? value->GetIfDict() : nullptr;
}

Value::Dict* Value::Dict::FindDictByDottedPath(std::string_view path) {
  Value* value = FindByDottedPath(path);
  return value ? value->GetIfDict() : nullptr;
}

const Value::List* Value::Dict::FindListByDottedPath(std::string_view path) const {
  const Value* value = FindByDottedPath(path);
  return value ? value->GetIfList() : nullptr;
}

Value::List* Value::Dict::FindListByDottedPath(std::string_view path) {
  Value* value = FindByDottedPath(path);
  return value ? value->GetIfList() : nullptr;
}

// On an existing key the value is move-assigned into the same map node. Value::operator= tolerates
// |value| living inside the old content, and the returned pointer stays valid until that key is
// removed.
Value* Value::Dict::Set(std::string_view key, Value&& value) {
  auto it = storage_.find(key);
  if (it == storage_.end()) return &storage_.emplace(std::string(key), std::move(value)).first->second;
  it->second = std::move(value);
  return &it->second;
}

Value* Value::Dict::Set(std::string_view key, bool value) { return Set(key, Value(value)); }
Value* Value::Dict::Set(std::string_view key, int value) { return Set(key, Value(value)); }
Value* Value::Dict::Set(std::string_view key, double value) { return Set(key, Value(value)); }
Value* Value::Dict::Set(std::string_view key, std::string_view value) { return Set(key, Value(value)); }
// Without this overload a string literal would pick Set(bool), because pointer-to-bool is a
// standard conversion and outranks conversion to string_view.
Value* Value::Dict::Set(std::string_view key, const char* value) { return Set(key, Value(value)); }
Value* Value::Dict::Set(std::string_view key, std::string&& value) {
  return Set(key, Value(std::move(value)));
}
Value* Value::Dict::Set(std::string_view key, Dict&& value) { return Set(key, Value(std::move(value))); }
Value* Value::Dict::Set(std::string_view key, List&& value) { return Set(key, Value(std::move(value))); }

// For "a.b.c" on {a:5}, the int under "a" is replaced by an empty dict, "b" is created inside it,
// and "c" is set in "b".
Value* Value::Dict::SetByDottedPath(std::string_view path, Value&& value) {
  Dict* dict = this;
  while (true) {
    bool is_last;
    const std::string_view key = NextComponent(&path, &is_last);
    if (is_last) return dict->Set(key, std::move(value));
    Value* child = dict->Find(key);
    if (!child || !child->is_dict()) child = dict->Set(key, Dict());
    // Cannot abort: |child| is either an existing dict or the dict just set.
    dict = &child->GetDict();
  }
}

bool Value::Dict::Remove(std::string_view key) {
  auto it = storage_.find(key);
  if (it == storage_.end()) return false;
  storage_.erase(it);
  return true;
}

bool Value::Dict::RemoveByDottedPath(std::string_view path) {
  // "a.b.c" splits into parent path "a.b" and key "c"; a missing or non-dict parent returns false.
  const size_t last_dot = path.rfind('.');
  if (last_dot == std::string_view::npos) return Remove(path);
  Dict* parent = FindDictByDottedPath(path.substr(0, last_dot));
  return parent && parent->Remove(path.substr(last_dot + 1));
}

std::optional<Value> Value::Dict::Extract(std::string_view key) {
  auto it = storage_.find(key);
  if (it == storage_.end()) return std::nullopt;
  // The value is moved out before erase destroys the node that holds it.
  Value value = std::move(it->second);
  storage_.erase(it);
  return value;
}

// Example: {a:{x:1}, b:2} merged with {a:{y:2}, b:{z:3}} gives {a:{x:1,y:2}, b:{z:3}}. A dict in
// |other| replaces a non-dict here, and vice versa.
void Value::Dict::Merge(Dict&& other) {
  for (auto& [key, value] : other.storage_) {
    Dict* mine = FindDict(key);
    if (mine && value.is_dict()) {
      mine->Merge(std::move(value.GetDict()));
    } else {
      Set(key, std::move(value));
    }
  }
  // Leaves |other| empty rather than full of moved-from values.
  other.storage_.clear();
}

// Equal when both maps hold the same keys with equal values; doubles compare by value only.
bool operator==(const Value::Dict& a, const Value::Dict& b) { return a.storage_ == b.storage_; }

// Value::List ------------------------------------------------------------------------------------

Value::List::List() = default;
Value::List::List(List&&) noexcept = default;
Value::List& Value::List::operator=(List&&) noexcept = default;
Value::List::~List() = default;

Value::List Value::List::Clone() const {
  List copy;
  copy.storage_.reserve(storage_.size());
  for (const Value& value : storage_) copy.storage_.push_back(value.Clone());
  return copy;
}

void Value::List::clear() { storage_.clear(); }
void Value::List::reserve(size_t capacity) { storage_.reserve(capacity); }

// Out-of-range indexes abort instead of reading past the vector.
Value& Value::List::operator[](size_t index) {
  if (index >= storage_.size()) std::abort();
  return storage_[index];
}

const Value& Value::List::operator[](size_t index) const {
  if (index >= storage_.size()) std::abort();
  return storage_[index];
}

Value& Value::List::front() { return (*this)[0]; }
const Value& Value::List::front() const { return (*this)[0]; }
// On an empty list, size() - 1 wraps to the largest size_t, so the bounds check in operator[]
// aborts; front() aborts the same way.
Value& Value::List::back() { return (*this)[storage_.size() - 1]; }
const Value& Value::List::back() const { return (*this)[storage_.size() - 1]; }

void Value::List::Append(Value&& value) { storage_.push_back(std::move(value)); }
void Value::List::Append(bool value) { storage_.emplace_back(value); }
void Value::List::Append(int value) { storage_.emplace_back(value); }
void Value::List::Append(double value) { storage_.emplace_back(value); }
void Value::List::Append(std::string_view value) { storage_.emplace_back(value); }
// Kept apart from the string_view overload so a literal does not fall to Append(bool).
void Value::List::Append(const char* value) { storage_.emplace_back(value); }
void Value::List::Append(std::string&& value) { storage_.emplace_back(std::move(value)); }
void Value::List::Append(Dict&& value) { storage_.emplace_back(std::move(value)); }
void Value::List::Append(List&& value) { storage_.emplace_back(std::move(value)); }

// Returns the iterator after the removed element, as std::vector::erase does.
Value::List::iterator Value::List::erase(const_iterator pos) { return storage_.erase(pos); }

Value::List::iterator Value::List::erase(const_iterator first, const_iterator last) {
  return storage_.erase(first, last);
}

bool operator==(const Value::List& a, const Value::List& b) { return a.storage_ == b.storage_; }

// Value ------------------------------------------------------------------------------------------

Value::Value() = default;

// NONE keeps the default monostate; every other case stores that type's empty or zero value.
Value::Value(Type type) {
  switch (type) {
    case Type::NONE: break;
    case Type::BOOLEAN: data_.emplace<bool>(false); break;
    case Type::INTEGER: data_.emplace<int>(0); break;
    case Type::DOUBLE: data_.emplace<Double>(); break;
    case Type::STRING: data_.emplace<std::string>(); break;
    case Type::DICT: data_.emplace<Dict>(); break;
    case Type::LIST: data_.emplace<List>(); break;
  }
}

Value::Value(bool value) : data_(std::in_place_type<bool>, value) {}
Value::Value(int value) : data_(std::in_place_type<int>, value) {}
// A double made by the program has empty JSON text, so json_number_text() is empty for it.
Value::Value(double value) : data_(std::in_place_type<Double>, Double{value, std::string()}) {}

// static
Value Value::FromJSONNumber(double value, std::string_view text) {
  // Starts as NONE and then stores the value together with a copy of its source text.
  Value result;
  result.data_.emplace<Double>(Double{value, std::string(text)});
  return result;
}
Value::Value(const char* value) : data_(std::in_place_type<std::string>, value) {}
Value::Value(std::string_view value) : data_(std::in_place_type<std::string>, value) {}
Value::Value(const std::string& value) : data_(std::in_place_type<std::string>, value) {}
Value::Value(std::string&& value) : data_(std::in_place_type<std::string>, std::move(value)) {}
Value::Value(Dict&& value) : data_(std::in_place_type<Dict>, std::move(value)) {}
Value::Value(List&& value) : data_(std::in_place_type<List>, std::move(value)) {}

Value::Value(Value&&) noexcept = default;

Value& Value::operator=(Value&& other) noexcept {
  // |other| may live inside this value (a member replacing its container): take it out before the
  // old content is destroyed.
  auto taken = std::move(other.data_);
  data_ = std::move(taken);
  return *this;
}

Value::~Value() = default;

Value Value::Clone() const {
  switch (type()) {
    case Type::NONE: return Value();
    case Type::BOOLEAN: return Value(std::get<bool>(data_));
    case Type::INTEGER: return Value(std::get<int>(data_));
    case Type::DOUBLE: {
      Value copy;
      // Copies the whole Double, so the JSON text survives the clone.
      copy.data_.emplace<Double>(std::get<Double>(data_));
      return copy;
    }
    case Type::STRING: return Value(std::get<std::string>(data_));
    case Type::DICT: return Value(std::get<Dict>(data_).Clone());
    case Type::LIST: return Value(std::get<List>(data_).Clone());
  }
  // Reached only if type() yields none of the listed enumerators.
  std::abort();
}

std::optional<bool> Value::GetIfBool() const {
  const bool* value = std::get_if<bool>(&data_);
  return value ? std::optional<bool>(*value) : std::nullopt;
}

std::optional<int> Value::GetIfInt() const {
  const int* value = std::get_if<int>(&data_);
  return value ? std::optional<int>(*value) : std::nullopt;
}

std::optional<double> Value::GetIfDouble() const {
  if (const Double* value = std::get_if<Double>(&data_)) return value->value;
  // An int is widened: 3 reads as 3.0. GetIfInt does not narrow a double the other way.
  if (const int* value = std::get_if<int>(&data_)) return static_cast<double>(*value);
  return std::nullopt;
}

const std::string* Value::GetIfString() const { return std::get_if<std::string>(&data_); }
std::string* Value::GetIfString() { return std::get_if<std::string>(&data_); }
const Value::Dict* Value::GetIfDict() const { return std::get_if<Dict>(&data_); }
Value::Dict* Value::GetIfDict() { return std::get_if<Dict>(&data_); }
const Value::List* Value::GetIfList() const { return std::get_if<List>(&data_); }
Value::List* Value::GetIfList() { return std::get_if<List>(&data_); }

bool Value::GetBool() const { return CheckedGet(std::get_if<bool>(&data_)); }
int Value::GetInt() const { return CheckedGet(std::get_if<int>(&data_)); }

// Goes through GetIfDouble, so an int is accepted and widened here too.
double Value::GetDouble() const {
  const std::optional<double> value = GetIfDouble();
  if (!value) std::abort();
  return *value;
}

const std::string& Value::GetString() const { return CheckedGet(GetIfString()); }
std::string& Value::GetString() { return CheckedGet(GetIfString()); }
const Value::Dict& Value::GetDict() const { return CheckedGet(GetIfDict()); }
Value::Dict& Value::GetDict() { return CheckedGet(GetIfDict()); }
const Value::List& Value::GetList() const { return CheckedGet(GetIfList()); }
Value::List& Value::GetList() { return CheckedGet(GetIfList()); }

// The view points into the stored text and lasts only while this value keeps that Double.
std::string_view Value::json_number_text() const {
  const Double* value = std::get_if<Double>(&data_);
  return value ? std::string_view(value->json_text) : std::string_view();
}

// The value keeps type STRING, holding a moved-from string; the Dict and List versions work the
// same way.
std::string Value::TakeString() && { return std::move(GetString()); }
Value::Dict Value::TakeDict() && { return std::move(GetDict()); }
Value::List Value::TakeList() && { return std::move(GetList()); }

// Variant equality needs the same alternative, so int 1 and double 1.0 are unequal.
bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

}  // namespace base
