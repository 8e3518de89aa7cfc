#ifndef BASE_VALUES_H_
#define BASE_VALUES_H_

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace base {

// A JSON-shaped value: exactly one of null, bool, 32-bit int, double, UTF-8 string, dictionary or
// list. Types never convert into one another (an int is not a bool, 1.0 is not an int); the one
// widening allowed is reading an int as a double. Move-only; Clone() makes a deep copy.
//
// A double read from JSON text keeps that text (see FromJSONNumber), so that a number which a
// double cannot hold exactly, such as a 64-bit integer, is written back as it was read.
class Value {
 public:
  enum class Type { NONE, BOOLEAN, INTEGER, DOUBLE, STRING, DICT, LIST };

  class List;

  // String keys to values, kept sorted by key.
  class Dict {
   public:
    using Storage = std::map<std::string, Value, std::less<>>;
    using iterator = Storage::iterator;
    using const_iterator = Storage::const_iterator;

    Dict();
    Dict(Dict&&) noexcept;
    Dict& operator=(Dict&&) noexcept;
    Dict(const Dict&) = delete;
    Dict& operator=(const Dict&) = delete;
    ~Dict();

    Dict Clone() const;

    bool empty() const { return storage_.empty(); }
    size_t size() const { return storage_.size(); }
    void clear();
    bool contains(std::string_view key) const;

    iterator begin() { return storage_.begin(); }
    iterator end() { return storage_.end(); }
    const_iterator begin() const { return storage_.begin(); }
    const_iterator end() const { return storage_.end(); }
    const_iterator cbegin() const { return storage_.cbegin(); }
    const_iterator cend() const { return storage_.cend(); }

    // Lookups return null / nullopt when the key is missing or holds another type.
    Value* Find(std::string_view key);
    const Value* Find(std::string_view key) const;
    std::optional<bool> FindBool(std::string_view key) const;
    std::optional<int> FindInt(std::string_view key) const;
    // Also yields an int member, widened.
    std::optional<double> FindDouble(std::string_view key) const;
    const std::string* FindString(std::string_view key) const;
    std::string* FindString(std::string_view key);
    const Dict* FindDict(std::string_view key) const;
    Dict* FindDict(std::string_view key);
    const List* FindList(std::string_view key) const;
    List* FindList(std::string_view key);

    // Dotted paths ("a.b.c") descend through nested dicts only: every component must name a member
    // and every component but the last must name a dict. An empty component names the key "".
    Value* FindByDottedPath(std::string_view path);
    const Value* FindByDottedPath(std::string_view path) const;
    std::optional<bool> FindBoolByDottedPath(std::string_view path) const;
    std::optional<int> FindIntByDottedPath(std::string_view path) const;
    std::optional<double> FindDoubleByDottedPath(std::string_view path) const;
    const std::string* FindStringByDottedPath(std::string_view path) const;
    std::string* FindStringByDottedPath(std::string_view path);
    const Dict* FindDictByDottedPath(std::string_view path) const;
    Dict* FindDictByDottedPath(std::string_view path);
    const List* FindListByDottedPath(std::string_view path) const;
    List* FindListByDottedPath(std::string_view path);

    // Inserts or replaces; returns the stored value. |value| may be a member of the value it
    // replaces (hoisting "a.b" to "a").
    Value* Set(std::string_view key, Value&& value);
    Value* Set(std::string_view key, bool value);
    Value* Set(std::string_view key, int value);
    Value* Set(std::string_view key, double value);
    Value* Set(std::string_view key, std::string_view value);
    Value* Set(std::string_view key, const char* value);
    Value* Set(std::string_view key, std::string&& value);
    Value* Set(std::string_view key, Dict&& value);
    Value* Set(std::string_view key, List&& value);

    // Creates the intermediate dicts, replacing any non-dict member in the way.
    Value* SetByDottedPath(std::string_view path, Value&& value);

    // Return whether something was removed. Emptied parent dicts stay.
    bool Remove(std::string_view key);
    bool RemoveByDottedPath(std::string_view path);
    std::optional<Value> Extract(std::string_view key);

    // Moves every member of |other| into this dict; where both hold a dict under the same key the
    // two are merged recursively, otherwise |other|'s member wins.
    void Merge(Dict&& other);

    friend bool operator==(const Dict& a, const Dict& b);

   private:
    Storage storage_;
  };

  class List {
   public:
    using Storage = std::vector<Value>;
    using iterator = Storage::iterator;
    using const_iterator = Storage::const_iterator;

    List();
    List(List&&) noexcept;
    List& operator=(List&&) noexcept;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List();

    List Clone() const;

    bool empty() const { return storage_.empty(); }
    size_t size() const { return storage_.size(); }
    void clear();
    void reserve(size_t capacity);

    iterator begin() { return storage_.begin(); }
    iterator end() { return storage_.end(); }
    const_iterator begin() const { return storage_.begin(); }
    const_iterator end() const { return storage_.end(); }
    const_iterator cbegin() const { return storage_.cbegin(); }
    const_iterator cend() const { return storage_.cend(); }

    // Precondition: |index| < size().
    Value& operator[](size_t index);
    const Value& operator[](size_t index) const;
    Value& front();
    const Value& front() const;
    Value& back();
    const Value& back() const;

    void Append(Value&& value);
    void Append(bool value);
    void Append(int value);
    void Append(double value);
    void Append(std::string_view value);
    void Append(const char* value);
    void Append(std::string&& value);
    void Append(Dict&& value);
    void Append(List&& value);

    iterator erase(const_iterator pos);
    iterator erase(const_iterator first, const_iterator last);

    friend bool operator==(const List& a, const List& b);

   private:
    Storage storage_;
  };

  Value();  // NONE
  explicit Value(Type type);  // The empty / zero value of |type|.
  explicit Value(bool value);
  explicit Value(int value);
  explicit Value(double value);
  explicit Value(const char* value);
  explicit Value(std::string_view value);
  explicit Value(const std::string& value);
  explicit Value(std::string&& value);
  explicit Value(Dict&& value);
  explicit Value(List&& value);
  // A DOUBLE read from the JSON number |text|; JSONWriter writes |text| back instead of |value|.
  // |text| must be the JSON number that |value| was parsed from.
  static Value FromJSONNumber(double value, std::string_view text);
  // Without this any other pointer would quietly become a bool.
  explicit Value(const void*) = delete;

  Value(Value&&) noexcept;
  Value& operator=(Value&&) noexcept;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value();

  Value Clone() const;

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_none() const { return type() == Type::NONE; }
  bool is_bool() const { return type() == Type::BOOLEAN; }
  bool is_int() const { return type() == Type::INTEGER; }
  bool is_double() const { return type() == Type::DOUBLE; }
  bool is_string() const { return type() == Type::STRING; }
  bool is_dict() const { return type() == Type::DICT; }
  bool is_list() const { return type() == Type::LIST; }

  // Null / nullopt when the value holds another type; GetIfDouble() also widens an int.
  std::optional<bool> GetIfBool() const;
  std::optional<int> GetIfInt() const;
  std::optional<double> GetIfDouble() const;
  const std::string* GetIfString() const;
  std::string* GetIfString();
  const Dict* GetIfDict() const;
  Dict* GetIfDict();
  const List* GetIfList() const;
  List* GetIfList();

  // Precondition: the value holds that type (GetDouble() also accepts an int); the process stops
  // otherwise.
  bool GetBool() const;
  int GetInt() const;
  double GetDouble() const;
  const std::string& GetString() const;
  std::string& GetString();
  const Dict& GetDict() const;
  Dict& GetDict();
  const List& GetList() const;
  List& GetList();

  // The JSON text that a DOUBLE was read from; empty for a double made by the program and for every
  // other type.
  std::string_view json_number_text() const;

  // Move the contents out (same precondition as the getters).
  std::string TakeString() &&;
  Dict TakeDict() &&;
  List TakeList() &&;

  // Doubles compare by value only, whatever text they were read from.
  friend bool operator==(const Value& a, const Value& b);

 private:
  struct Double {
    double value = 0.0;
    std::string json_text;
    friend bool operator==(const Double& a, const Double& b) { return a.value == b.value; }
  };

  // Alternative order matches Type.
  std::variant<std::monostate, bool, int, Double, std::string, Dict, List> data_;
};

}  // namespace base

#endif  // BASE_VALUES_H_
