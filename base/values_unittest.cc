/*
 * Unit tests that pin down how base::Value and its Dict and List behave: which type accessors
 * answer, how equality compares, deep cloning and moving, keyed and dotted-path lookups, removal
 * and merging, and list editing. Most tests are table-driven: each row holds inputs and expected
 * results, and a loop checks every row under SCOPED_TRACE so a failure names its row.
 * DottedPathTest rebuilds one fixed nested dict before each of its tests. MakeNested gives a fresh
 * equal tree on every call, so tests can compare against a new copy.
 */
#include "base/values.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

using Type = Value::Type;

// Each accessor answers only for its own type; GetIfDouble() alone also takes an int.
TEST(ValuesTest, TypesNeverConvert) {
  // One row per value: an empty optional or a nullptr in an as_* field means that accessor must
  // return nothing for this value.
  struct Case {
    const char* name;
    Value value;
    Type type;
    std::optional<bool> as_bool;
    std::optional<int> as_int;
    std::optional<double> as_double;
    const char* as_string;
  };
  // A named const string, so this row builds from an lvalue, while the "string rvalue" and
  // "string_view" rows build from a temporary and a view.
  const std::string std_string = "std";
  // The int-min row is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // an int. The "literal true" and "literal 1" rows show that strings are never read as bool or
  // int.
  const Case kCases[] = {
      {"none", Value(), Type::NONE, {}, {}, {}, nullptr},
      {"false", Value(false), Type::BOOLEAN, false, {}, {}, nullptr},
      {"true", Value(true), Type::BOOLEAN, true, {}, {}, nullptr},
      {"zero", Value(0), Type::INTEGER, {}, 0, 0.0, nullptr},
      {"one", Value(1), Type::INTEGER, {}, 1, 1.0, nullptr},
      {"int min", Value(-2147483647 - 1), Type::INTEGER, {}, -2147483647 - 1, -2147483648.0, nullptr},
      {"double 1.0", Value(1.0), Type::DOUBLE, {}, {}, 1.0, nullptr},
      {"double 0.0", Value(0.0), Type::DOUBLE, {}, {}, 0.0, nullptr},
      {"double 2.5", Value(2.5), Type::DOUBLE, {}, {}, 2.5, nullptr},
      {"literal", Value("x"), Type::STRING, {}, {}, {}, "x"},
      {"empty literal", Value(""), Type::STRING, {}, {}, {}, ""},
      {"literal true", Value("true"), Type::STRING, {}, {}, {}, "true"},
      {"literal 1", Value("1"), Type::STRING, {}, {}, {}, "1"},
      {"std::string", Value(std_string), Type::STRING, {}, {}, {}, "std"},
      {"string rvalue", Value(std::string("mv")), Type::STRING, {}, {}, {}, "mv"},
      {"string_view", Value(std::string_view("sv")), Type::STRING, {}, {}, {}, "sv"},
      {"dict", Value(Value::Dict()), Type::DICT, {}, {}, {}, nullptr},
      {"list", Value(Value::List()), Type::LIST, {}, {}, {}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.type, c.value.type());
    // These seven predicates together require exactly one of them to be true for each row.
    EXPECT_EQ(c.type == Type::NONE, c.value.is_none());
    EXPECT_EQ(c.type == Type::BOOLEAN, c.value.is_bool());
    EXPECT_EQ(c.type == Type::INTEGER, c.value.is_int());
    EXPECT_EQ(c.type == Type::DOUBLE, c.value.is_double());
    EXPECT_EQ(c.type == Type::STRING, c.value.is_string());
    EXPECT_EQ(c.type == Type::DICT, c.value.is_dict());
    EXPECT_EQ(c.type == Type::LIST, c.value.is_list());
    EXPECT_EQ(c.as_bool, c.value.GetIfBool());
    EXPECT_EQ(c.as_int, c.value.GetIfInt());
    // Integer rows expect a double too: Value(1) gives 1.0, and int min gives -2147483648.0
    // exactly.
    EXPECT_EQ(c.as_double, c.value.GetIfDouble());
    if (c.as_string) {
      // ASSERT returns from the whole test on failure, so the next line never dereferences a null
      // pointer.
      ASSERT_NE(nullptr, c.value.GetIfString());
      EXPECT_EQ(c.as_string, *c.value.GetIfString());
    } else {
      EXPECT_EQ(nullptr, c.value.GetIfString());
    }
    EXPECT_EQ(c.type == Type::DICT, c.value.GetIfDict() != nullptr);
    EXPECT_EQ(c.type == Type::LIST, c.value.GetIfList() != nullptr);
  }
}

// Building from a Type gives that type's zero value: false, 0, 0.0, an empty string, or an empty
// container.
TEST(ValuesTest, TypeConstructorGivesEmptyValue) {
  EXPECT_EQ(Value(), Value(Type::NONE));
  EXPECT_EQ(Value(false), Value(Type::BOOLEAN));
  EXPECT_EQ(Value(0), Value(Type::INTEGER));
  EXPECT_EQ(Value(0.0), Value(Type::DOUBLE));
  EXPECT_EQ(Value(""), Value(Type::STRING));
  EXPECT_EQ(Value(Value::Dict()), Value(Type::DICT));
  EXPECT_EQ(Value(Value::List()), Value(Type::LIST));
}

// Builds {"inner": {"n": 1, "s": "text"}, "list": [1.5, {"n": 1, "s": "text"}]}.
Value::Dict MakeNested() {
  Value::Dict inner;
  inner.Set("n", 1);
  inner.Set("s", "text");
  Value::List list;
  list.Append(1.5);
  // Cloned here because inner itself is moved into outer below, so the list keeps its own copy.
  list.Append(inner.Clone());
  Value::Dict outer;
  outer.Set("inner", std::move(inner));
  outer.Set("list", std::move(list));
  return outer;
}

TEST(ValuesTest, Equality) {
  struct Case {
    const char* name;
    Value a;
    Value b;
    bool equal;
  };
  // Differs from MakeNested() only at inner.n (2 instead of 1), so equality must compare nested
  // members.
  Value::Dict changed_deep = MakeNested();
  changed_deep.FindDict("inner")->Set("n", 2);
  // Numerically the same 1, but a double where MakeNested() has an int, so the trees must compare
  // unequal.
  Value::Dict double_instead_of_int = MakeNested();
  double_instead_of_int.FindDict("inner")->Set("n", 1.0);
  // [1] against [1, 1]: equality must check the length, not only the shared prefix.
  Value::List short_list;
  short_list.Append(1);
  Value::List long_list = short_list.Clone();
  long_list.Append(1);
  const Case kCases[] = {
      {"nulls", Value(), Value(), true},
      {"int vs double", Value(1), Value(1.0), false},
      {"int vs bool", Value(1), Value(true), false},
      {"zero vs false", Value(0), Value(false), false},
      {"string vs int", Value("1"), Value(1), false},
      {"null vs empty string", Value(), Value(""), false},
      {"empty dict vs empty list", Value(Value::Dict()), Value(Value::List()), false},
      {"same nested", Value(MakeNested()), Value(MakeNested()), true},
      {"deep change", Value(MakeNested()), Value(std::move(changed_deep)), false},
      {"deep int vs double", Value(MakeNested()), Value(std::move(double_instead_of_int)), false},
      {"list prefix", Value(short_list.Clone()), Value(long_list.Clone()), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each pair is checked in both orders and with != as well, so equality must be symmetric and
    // != its exact negation.
    EXPECT_EQ(c.equal, c.a == c.b);
    EXPECT_EQ(c.equal, c.b == c.a);
    EXPECT_NE(c.equal, c.a != c.b);
  }
}

TEST(ValuesTest, DoubleReadFromTextKeepsItThroughCloneAndMove) {
  // The text names the integer one above the double it comes with (2^53), which a double cannot
  // hold exactly, so the text and the number differ.
  const Value read = Value::FromJSONNumber(9007199254740992.0, "9007199254740993");
  EXPECT_TRUE(read.is_double());
  EXPECT_EQ(9007199254740992.0, read.GetDouble());
  EXPECT_EQ("9007199254740993", read.json_number_text());
  // Equality is by value: setting the same double again is no change.
  EXPECT_EQ(Value(9007199254740992.0), read);
  // Near 2^53 doubles are spaced 2 apart, so 9007199254740994.0 is the next double up and a
  // different value.
  EXPECT_NE(Value(9007199254740994.0), read);

  // The original number text survives Clone() and a move.
  Value copy = read.Clone();
  EXPECT_EQ("9007199254740993", copy.json_number_text());
  Value moved = std::move(copy);
  EXPECT_EQ("9007199254740993", moved.json_number_text());
  // Values made any other way, including from Type::DOUBLE, carry no number text.
  for (const Value& made : {Value(1.5), Value(Value::Type::DOUBLE), Value(7), Value("1")})
    EXPECT_TRUE(made.json_number_text().empty());
}

TEST(ValuesTest, CloneIsDeep) {
  const Value original(MakeNested());
  Value copy = original.Clone();
  EXPECT_EQ(original, copy);
  // Edits only the copy's nested dict and list. The original must still hold n == 1 and 2 list
  // entries (1.5 and the inner clone).
  copy.GetDict().FindDict("inner")->Set("n", 99);
  copy.GetDict().FindList("list")->Append("more");
  EXPECT_EQ(1, original.GetDict().FindDict("inner")->FindInt("n"));
  EXPECT_EQ(2u, original.GetDict().FindList("list")->size());
  EXPECT_NE(original, copy);
}

TEST(ValuesTest, MovedValueKeepsContent) {
  Value a(MakeNested());
  Value b = std::move(a);
  EXPECT_EQ(Value(MakeNested()), b);
  // TakeDict on the moved-from b yields a dict equal to a fresh MakeNested().
  Value::Dict taken = std::move(b).TakeDict();
  EXPECT_EQ(MakeNested(), taken);
}

TEST(ValuesDictTest, SetFindAndRemove) {
  Value::Dict dict;
  EXPECT_TRUE(dict.empty());
  dict.Set("b", true);
  dict.Set("i", 7);
  dict.Set("d", 0.5);
  dict.Set("s", "str");
  dict.Set("sv", std::string_view("view"));
  dict.Set("l", Value::List());
  dict.Set("o", Value::Dict());
  // 7 distinct keys give 7 entries.
  EXPECT_EQ(7u, dict.size());

  EXPECT_EQ(true, dict.FindBool("b"));
  EXPECT_EQ(7, dict.FindInt("i"));
  // Like GetIfDouble, FindDouble widens an int (7 becomes 7.0), but FindInt on the double "d"
  // gives nothing.
  EXPECT_EQ(7.0, dict.FindDouble("i"));
  EXPECT_EQ(0.5, dict.FindDouble("d"));
  ASSERT_NE(nullptr, dict.FindString("s"));
  EXPECT_EQ("str", *dict.FindString("s"));
  EXPECT_EQ("view", *dict.FindString("sv"));
  EXPECT_NE(nullptr, dict.FindList("l"));
  EXPECT_NE(nullptr, dict.FindDict("o"));

  // Wrong type or missing: nothing.
  EXPECT_EQ(std::nullopt, dict.FindBool("i"));
  EXPECT_EQ(std::nullopt, dict.FindInt("b"));
  EXPECT_EQ(std::nullopt, dict.FindInt("d"));
  EXPECT_EQ(std::nullopt, dict.FindDouble("s"));
  EXPECT_EQ(nullptr, dict.FindString("i"));
  EXPECT_EQ(nullptr, dict.FindDict("l"));
  EXPECT_EQ(nullptr, dict.FindList("o"));
  EXPECT_EQ(nullptr, dict.Find("missing"));
  EXPECT_FALSE(dict.contains("missing"));

  // Set replaces, even with another type.
  dict.Set("i", "now a string");
  EXPECT_EQ(std::nullopt, dict.FindInt("i"));
  EXPECT_EQ("now a string", *dict.FindString("i"));
  // Replacing an existing key keeps the count at 7.
  EXPECT_EQ(7u, dict.size());

  // Remove reports true only when the key was there, so a second call returns false.
  EXPECT_TRUE(dict.Remove("i"));
  EXPECT_FALSE(dict.Remove("i"));
  EXPECT_FALSE(dict.contains("i"));
  // Extract hands back the removed value, or an empty optional once the key is gone.
  std::optional<Value> extracted = dict.Extract("s");
  ASSERT_TRUE(extracted);
  EXPECT_EQ(Value("str"), *extracted);
  EXPECT_FALSE(dict.Extract("s"));
  dict.clear();
  EXPECT_TRUE(dict.empty());
}

// A member taking the place of the value that holds it (hoisting "a.b" to "a"): the member must be
// taken out before the old value is destroyed.
const std::string kLongText(100, 'x');

// "a" is a dict holding b and c. Set("a", ...) replaces that dict with the string that was its own
// member b.
TEST(ValuesDictTest, SetHoistsAStringOverItsDict) {
  Value::Dict root;
  root.SetByDottedPath("a.b", Value(kLongText));
  root.SetByDottedPath("a.c", Value(kLongText + "c"));
  root.Set("a", std::move(*root.FindByDottedPath("a.b")));
  ASSERT_NE(nullptr, root.FindString("a"));
  EXPECT_EQ(kLongText, *root.FindString("a"));
}

TEST(ValuesDictTest, SetHoistsADictOverItsParent) {
  Value::Dict root;
  // Twenty keys "0" to "19" under a.b, plus a sibling a.c. After hoisting, "a" holds a.b's
  // entries, so a.c is gone and "a.7" resolves.
  for (int i = 0; i < 20; ++i) root.SetByDottedPath("a.b." + std::to_string(i), Value(kLongText));
  root.SetByDottedPath("a.c", Value(kLongText));
  root.Set("a", std::move(*root.FindByDottedPath("a.b")));
  ASSERT_NE(nullptr, root.FindDict("a"));
  EXPECT_EQ(20u, root.FindDict("a")->size());
  EXPECT_EQ(kLongText, *root.FindStringByDottedPath("a.7"));
}

TEST(ValuesDictTest, SetByDottedPathHoistsAGrandchild) {
  Value::Dict root;
  for (int i = 0; i < 20; ++i) root.SetByDottedPath("a.b." + std::to_string(i), Value(kLongText));
  // A single-component path replaces the whole "a" subtree with one of its grandchild strings.
  root.SetByDottedPath("a", std::move(*root.FindByDottedPath("a.b.3")));
  ASSERT_NE(nullptr, root.FindString("a"));
  EXPECT_EQ(kLongText, *root.FindString("a"));
}

TEST(ValuesDictTest, AssignFromOwnMember) {
  Value::Dict dict;
  for (int i = 0; i < 20; ++i) dict.SetByDottedPath("b." + std::to_string(i), Value(kLongText));
  dict.Set("c", 1);
  // The dict is assigned from its own member b. Afterwards it holds b's 20 keys, and "c" is gone.
  dict = std::move(*dict.FindDict("b"));
  EXPECT_EQ(20u, dict.size());
  ASSERT_NE(nullptr, dict.FindString("19"));
  EXPECT_EQ(kLongText, *dict.FindString("19"));
}

TEST(ValuesTest, AssignFromOwnElement) {
  Value value(Value::Type::LIST);
  Value::Dict inner;
  inner.Set("s", kLongText);
  value.GetList().Append(std::move(inner));
  // The value is assigned from an element of its own list, so it becomes the dict that element
  // held.
  value = std::move(value.GetList()[0]);
  ASSERT_TRUE(value.is_dict());
  ASSERT_NE(nullptr, value.GetDict().FindString("s"));
  EXPECT_EQ(kLongText, *value.GetDict().FindString("s"));
}

TEST(ValuesDictTest, IteratesInKeyOrder) {
  Value::Dict dict;
  // Each key is stored as its own value, so the loop can check that pairs stay matched. The empty
  // key is included on purpose.
  for (const char* key : {"zeta", "alpha", "Mid", "beta", ""}) dict.Set(key, key);
  std::vector<std::string> keys;
  for (const auto& [key, value] : dict) {
    keys.push_back(key);
    EXPECT_EQ(key, value.GetString());
  }
  // Byte order: "" sorts first, and "Mid" comes before "alpha" because uppercase ASCII sorts below
  // lowercase.
  EXPECT_EQ((std::vector<std::string>{"", "Mid", "alpha", "beta", "zeta"}), keys);
}

class DottedPathTest : public testing::Test {
 protected:
  // {"a": {"b": {"c": 1, "flag": true}, "s": "str", "list": [], "pi": 3.5},
  //  "n": 5, "": {"x": "under empty key"}}
  void SetUp() override {
    Value::Dict b;
    b.Set("c", 1);
    b.Set("flag", true);
    Value::Dict a;
    a.Set("b", std::move(b));
    a.Set("s", "str");
    a.Set("list", Value::List());
    a.Set("pi", 3.5);
    dict_.Set("a", std::move(a));
    dict_.Set("n", 5);
    Value::Dict empty_key;
    empty_key.Set("x", "under empty key");
    dict_.Set("", std::move(empty_key));
  }

  // Rebuilt by SetUp before each test, so one test's changes never reach another.
  Value::Dict dict_;
};

TEST_F(DottedPathTest, Find) {
  struct Case {
    const char* path;
    bool found;
  };
  // Paths split on '.', and an empty component names the "" key. "a..c" and "a.b." fail because
  // those dicts have no "" member. ".." fails because the "" dict has none either.
  const Case kCases[] = {
      {"a", true},
      {"a.b", true},
      {"a.b.c", true},
      {"n", true},
      {"a.s", true},
      {"a.list", true},
      {".x", true},  // The empty first component names the "" member.
      {"", true},
      {"x", false},
      {"a.x", false},
      {"a.b.x", false},
      {"x.b.c", false},
      {"a.s.x", false},  // Below a string.
      {"n.x", false},  // Below an int.
      {"a.list.0", false},  // Lists are not descended.
      {"a.b.c.d", false},
      {"a..c", false},
      {"a.b.", false},
      {"..", false},
      {"x.", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.found, dict_.FindByDottedPath(c.path) != nullptr);
    // The const overload must agree with the non-const one for every path.
    EXPECT_EQ(c.found, std::as_const(dict_).FindByDottedPath(c.path) != nullptr);
  }
}

TEST_F(DottedPathTest, TypedFindsMatchOnlyTheirType) {
  // An int is found as a double (1 gives 1.0), but the double 3.5 is not found as an int.
  EXPECT_EQ(1, dict_.FindIntByDottedPath("a.b.c"));
  EXPECT_EQ(1.0, dict_.FindDoubleByDottedPath("a.b.c"));
  EXPECT_EQ(3.5, dict_.FindDoubleByDottedPath("a.pi"));
  EXPECT_EQ(true, dict_.FindBoolByDottedPath("a.b.flag"));
  ASSERT_NE(nullptr, dict_.FindStringByDottedPath("a.s"));
  EXPECT_EQ("str", *dict_.FindStringByDottedPath("a.s"));
  // The typed finds return the same pointers as the step-by-step finds, not copies.
  EXPECT_EQ(dict_.FindDict("a")->FindDict("b"), dict_.FindDictByDottedPath("a.b"));
  EXPECT_EQ(dict_.FindDict("a")->FindList("list"), dict_.FindListByDottedPath("a.list"));

  EXPECT_EQ(std::nullopt, dict_.FindBoolByDottedPath("a.b.c"));
  EXPECT_EQ(std::nullopt, dict_.FindIntByDottedPath("a.b.flag"));
  EXPECT_EQ(std::nullopt, dict_.FindIntByDottedPath("a.pi"));
  EXPECT_EQ(std::nullopt, dict_.FindDoubleByDottedPath("a.s"));
  EXPECT_EQ(nullptr, dict_.FindStringByDottedPath("a.b.c"));
  EXPECT_EQ(nullptr, dict_.FindDictByDottedPath("a.list"));
  EXPECT_EQ(nullptr, dict_.FindListByDottedPath("a.b"));
  EXPECT_EQ(std::nullopt, dict_.FindIntByDottedPath("a.b.missing"));
}

TEST_F(DottedPathTest, SetCreatesAndReplacesIntermediates) {
  // Replaces only the leaf, so siblings such as flag are kept.
  dict_.SetByDottedPath("a.b.c", Value(2));
  EXPECT_EQ(2, dict_.FindIntByDottedPath("a.b.c"));
  EXPECT_EQ(true, dict_.FindBoolByDottedPath("a.b.flag"));  // Siblings stay.

  // The missing intermediates "new" and "new.deep" are created as dicts.
  dict_.SetByDottedPath("new.deep.key", Value("v"));
  EXPECT_EQ("v", *dict_.FindStringByDottedPath("new.deep.key"));

  // "a.s" holds a string: it becomes a dict.
  dict_.SetByDottedPath("a.s.t", Value(true));
  EXPECT_EQ(true, dict_.FindBoolByDottedPath("a.s.t"));
  EXPECT_EQ(nullptr, dict_.FindStringByDottedPath("a.s"));

  // The returned pointer addresses the stored value itself.
  Value* set = dict_.SetByDottedPath("top", Value(1.5));
  EXPECT_EQ(set, dict_.Find("top"));
}

TEST_F(DottedPathTest, Remove) {
  // Removing a leaf keeps its siblings. Repeat removals, or paths through a string or a missing
  // key, return false.
  EXPECT_TRUE(dict_.RemoveByDottedPath("a.b.c"));
  EXPECT_EQ(nullptr, dict_.FindByDottedPath("a.b.c"));
  EXPECT_NE(nullptr, dict_.FindByDottedPath("a.b.flag"));
  EXPECT_FALSE(dict_.RemoveByDottedPath("a.b.c"));
  EXPECT_FALSE(dict_.RemoveByDottedPath("a.s.x"));
  EXPECT_FALSE(dict_.RemoveByDottedPath("missing.x"));
  EXPECT_TRUE(dict_.RemoveByDottedPath("n"));
  EXPECT_FALSE(dict_.contains("n"));
  // Removing "a" drops its whole subtree.
  EXPECT_TRUE(dict_.RemoveByDottedPath("a"));
  EXPECT_EQ(nullptr, dict_.FindByDottedPath("a.b"));
}

// Merge descends where both sides hold dicts, so nested.deeper keeps "keep" and gains "add".
// Anywhere else the overlay's value replaces the base's: the dict at dict_becomes_int becomes 7,
// and the int at int_becomes_dict becomes {y: 8}.
TEST(ValuesDictTest, MergeIsDeep) {
  Value::Dict base;
  base.SetByDottedPath("keep", Value(1));
  base.SetByDottedPath("nested.keep", Value(2));
  base.SetByDottedPath("nested.replace", Value(3));
  base.SetByDottedPath("nested.deeper.keep", Value(4));
  base.SetByDottedPath("dict_becomes_int.x", Value(5));
  base.SetByDottedPath("int_becomes_dict", Value(6));

  Value::Dict overlay;
  overlay.SetByDottedPath("nested.replace", Value("three"));
  overlay.SetByDottedPath("nested.deeper.add", Value(true));
  overlay.SetByDottedPath("dict_becomes_int", Value(7));
  overlay.SetByDottedPath("int_becomes_dict.y", Value(8));
  overlay.SetByDottedPath("added", Value(9));

  base.Merge(std::move(overlay));

  Value::Dict expected;
  expected.SetByDottedPath("keep", Value(1));
  expected.SetByDottedPath("nested.keep", Value(2));
  expected.SetByDottedPath("nested.replace", Value("three"));
  expected.SetByDottedPath("nested.deeper.keep", Value(4));
  expected.SetByDottedPath("nested.deeper.add", Value(true));
  expected.SetByDottedPath("dict_becomes_int", Value(7));
  expected.SetByDottedPath("int_becomes_dict.y", Value(8));
  expected.SetByDottedPath("added", Value(9));
  EXPECT_EQ(expected, base);
}

TEST(ValuesListTest, AppendIndexAndErase) {
  Value::List list;
  EXPECT_TRUE(list.empty());
  list.Append(true);
  list.Append(2);
  list.Append(3.0);
  list.Append("four");
  list.Append(std::string("five"));
  // A default Value() appended is a NONE entry.
  list.Append(Value());
  list.Append(Value::Dict());
  list.Append(Value::List());
  ASSERT_EQ(8u, list.size());
  const Type kTypes[] = {Type::BOOLEAN, Type::INTEGER, Type::DOUBLE, Type::STRING,
                         Type::STRING,  Type::NONE,    Type::DICT,   Type::LIST};
  // Streaming i adds the failing index to the failure message.
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(kTypes[i], list[i].type()) << i;
  EXPECT_EQ(Value(true), list.front());
  EXPECT_EQ(Value(Value::List()), list.back());

  // erase returns the element after the removed one: removing 2 leaves the iterator on 3.0.
  auto next = list.erase(list.begin() + 1);
  EXPECT_EQ(Value(3.0), *next);
  // Removes from index 2 to the end, leaving [true, 3.0].
  list.erase(list.begin() + 2, list.end());
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(Value(true), list[0]);
  EXPECT_EQ(Value(3.0), list[1]);

  // The clone is independent, so assigning into it leaves list[0] as true.
  Value::List copy = list.Clone();
  copy[0] = Value(false);
  EXPECT_EQ(Value(true), list[0]);

  list.clear();
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace base
