/*
 * Tests FirewallManager and ConfigureFirewallRules against FakeFirewallPolicy, installed through
 * ScopedFirewallComObjectsForTesting. Each test arranges rules in the fake collection and then
 * reads back names, applications and removed names. A last test runs the same calls against the
 * system's own firewall objects.
 */
#include "desktop/windows/installer/firewall_rules.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/windows/installer/fake_firewall_policy.h"
#include "gtest/gtest.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t kBrowser[] = L"C:\\Users\\Ana\\AppData\\Local\\Varnu\\Application\\varnu.exe";
constexpr wchar_t kRuleName[] = L"Varnu Internet Browser (mDNS-In)";

// Each test gets a single-threaded COM apartment of its own, which the firewall code requires.
class ComApartment : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { ::CoUninitialize(); }
};

// The firewall code over an in-process policy whose rules the test arranges and reads back.
class FirewallRulesTest : public ComApartment {
 protected:
  void SetUp() override {
    ComApartment::SetUp();
    ResetPolicy();
  }
  // The scope ends first so the global goes back to its previous value, then the policy is
  // released, both before COM is uninitialised.
  void TearDown() override {
    objects_.reset();
    policy_.Reset();
    ComApartment::TearDown();
  }

  // A new policy without rules.
  void ResetPolicy() {
    // The old scope must end before the new one starts. Otherwise the new scope would record the
    // old objects as its previous value, and the old scope's destructor would then reset the
    // global and undo the new one.
    objects_.reset();
    policy_ = new FakeFirewallPolicy();
    objects_ = std::make_unique<internal::ScopedFirewallComObjectsForTesting>(
        FakeFirewallComObjects(policy_, [this](FakeFirewallRule* rule) {
          if (prepare_rule_) prepare_rule_(rule);
        }));
  }

  // The returned pointer stays valid while the collection holds the rule, which lets a test mark
  // the rule after adding it.
  FakeFirewallRule* AddRule(const std::wstring& name, const std::wstring& application) {
    ComPtr<FakeFirewallRule> rule(new FakeFirewallRule());
    rule->name = name;
    rule->application_name = application;
    EXPECT_EQ(S_OK, rules()->Add(rule.Get()));
    return rule.Get();
  }

  FakeFirewallRules* rules() { return policy_->rules.Get(); }

  // "name|application" of every rule, in collection order.
  std::vector<std::wstring> RuleList() {
    std::vector<std::wstring> list;
    for (FakeFirewallRule* rule : rules()->Rules())
      list.push_back(rule->name + L"|" + rule->application_name);
    return list;
  }

  std::unique_ptr<FirewallManager> CreateManager() {
    return FirewallManager::Create(GetProductNameProvider(), base::FilePath(kBrowser));
  }

  ComPtr<FakeFirewallPolicy> policy_;
  std::function<void(FakeFirewallRule*)> prepare_rule_;
  std::unique_ptr<internal::ScopedFirewallComObjectsForTesting> objects_;
};

TEST_F(FirewallRulesTest, AddsOneInboundUdpRuleForTheExecutable) {
  // With no manager of its own, this goes through ConfigureFirewallRules and the global test
  // scope.
  ConfigureFirewallRules(base::FilePath(kBrowser), /*remove=*/false);

  const std::vector<FakeFirewallRule*> added = rules()->Rules();
  ASSERT_EQ(1u, added.size());
  const FakeFirewallRule& rule = *added[0];
  EXPECT_EQ(L"Varnu Internet Browser (mDNS-In)", rule.name);
  EXPECT_EQ(L"Inbound rule to allow mDNS traffic.", rule.description);
  EXPECT_EQ(kBrowser, rule.application_name);
  // The protocol and profiles are the values the code passed as NET_FW_IP_PROTOCOL_UDP and
  // NET_FW_PROFILE2_ALL.
  EXPECT_EQ(17, rule.protocol);
  EXPECT_EQ(L"5353", rule.local_ports);
  EXPECT_EQ(NET_FW_RULE_DIR_IN, rule.direction);
  EXPECT_EQ(VARIANT_TRUE, rule.enabled);
  EXPECT_EQ(L"Varnu Internet Browser", rule.grouping);
  EXPECT_EQ(0x7FFFFFFF, rule.profiles);
  EXPECT_EQ(NET_FW_ACTION_ALLOW, rule.action);
}

TEST_F(FirewallRulesTest, AddingAgainReplacesOnlyTheExecutablesRuleOfThatName) {
  const std::wstring other = L"C:\\Program Files\\Other\\other.exe";
  // The first and second rules share the name, and the second's path differs only in case, so only
  // the second is this executable's. The first add replaces it at the end of the list, and the
  // second add replaces that one again.
  AddRule(kRuleName, other);
  AddRule(kRuleName, L"c:\\users\\ana\\appdata\\local\\varnu\\application\\VARNU.EXE");
  AddRule(L"Another rule", kBrowser);

  std::unique_ptr<FirewallManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager->AddFirewallRules());
  ASSERT_TRUE(manager->AddFirewallRules());

  EXPECT_EQ((std::vector<std::wstring>{std::wstring(kRuleName) + L"|" + other,
                                        std::wstring(L"Another rule|") + kBrowser,
                                        std::wstring(kRuleName) + L"|" + kBrowser}),
            RuleList());
}

TEST_F(FirewallRulesTest, RemovingDeletesEveryRuleOfTheExecutableAndNoOther) {
  struct Case {
    std::wstring name;
    std::wstring application;
    bool removed;
  };
  // Three entries are the executable's, counting the uppercase path; the rest differ in program,
  // path length or have no program.
  const Case cases[] = {
      {kRuleName, kBrowser, true},
      {L"Some older rule", kBrowser, true},
      {L"Upper case", L"C:\\USERS\\ANA\\APPDATA\\LOCAL\\VARNU\\APPLICATION\\VARNU.EXE", true},
      // Named like the executable's rules, for another program: a removal by name would hit them.
      {kRuleName, L"C:\\Program Files\\Other\\other.exe", false},
      {L"Some older rule", L"C:\\Program Files\\Other\\other.exe", false},
      {L"Longer path", std::wstring(kBrowser) + L".old", false},
      {L"Shorter path", L"C:\\Users\\Ana\\AppData\\Local\\Varnu\\Application", false},
      {L"No program", L"", false},
  };
  for (const Case& c : cases) AddRule(c.name, c.application);

  ConfigureFirewallRules(base::FilePath(kBrowser), /*remove=*/true);

  std::vector<std::wstring> expected;
  for (const Case& c : cases) {
    if (!c.removed) expected.push_back(c.name + L"|" + c.application);
  }
  EXPECT_EQ(expected, RuleList());
  // Each removal went by a name that no other rule had.
  for (const std::wstring& name : rules()->removed_names()) {
    // Each removed name is a braced GUID: 32 hex digits, 4 dashes and 2 braces make 38.
    EXPECT_EQ(38u, name.size()) << name;
    EXPECT_EQ(L'{', name.front()) << name;
  }
  // Exactly the three matching rules were removed, one removal each.
  EXPECT_EQ(3u, rules()->removed_names().size());
}

TEST_F(FirewallRulesTest, PathsCompareIgnoringCaseBeyondAscii) {
  const std::wstring browser = L"C:\\Users\\\u00c9lodie\\Varnu\\varnu.exe";
  // The accented lowercase folder matches the accented capital in the executable's path; the same
  // folder spelled without the accent does not.
  AddRule(L"Accented", L"c:\\users\\\u00e9lodie\\varnu\\VARNU.EXE");
  AddRule(L"Other letter", L"c:\\users\\elodie\\varnu\\VARNU.EXE");

  std::unique_ptr<FirewallManager> manager =
      FirewallManager::Create(GetProductNameProvider(), base::FilePath(browser));
  ASSERT_TRUE(manager);
  manager->RemoveFirewallRules();

  EXPECT_EQ(std::vector<std::wstring>{L"Other letter|c:\\users\\elodie\\varnu\\VARNU.EXE"},
            RuleList());
}

TEST_F(FirewallRulesTest, ItemsThatAreNoReadableRulesAreSkipped) {
  ComPtr<FakeOtherDispatch> not_a_rule(new FakeOtherDispatch());
  ComPtr<FakeFirewallRule> unknown_rule(new FakeFirewallRule());
  unknown_rule->application_name = kBrowser;
  // None of these four items is a readable rule, so none may stop the walk or be removed.
  rules()->AddItem(VT_EMPTY, nullptr);
  rules()->AddItem(VT_DISPATCH, nullptr);
  rules()->AddItem(VT_DISPATCH, not_a_rule.Get());
  // A rule handed out as a plain IUnknown is not a dispatch object.
  rules()->AddItem(VT_UNKNOWN, unknown_rule.Get());
  // A rule whose program cannot be read, or reads as null, stays; only the plain matching rule is
  // removed.
  AddRule(L"Unreadable", kBrowser)->application_name_unreadable = true;
  AddRule(L"Null application", L"")->application_name_null = true;
  AddRule(L"Mine", kBrowser);

  std::unique_ptr<FirewallManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  manager->RemoveFirewallRules();

  EXPECT_EQ((std::vector<std::wstring>{std::wstring(L"Unreadable|") + kBrowser,
                                        L"Null application|"}),
            RuleList());
}

TEST_F(FirewallRulesTest, ARuleThatCannotBeMadeWholeIsNotAdded) {
  // Each property of the rule in turn refuses its value; a rule without, say, its program or its
  // port would open the firewall wider than meant.
  for (const char* property : {"name", "description", "application name", "protocol",
                               "direction", "enabled", "local ports", "grouping", "profiles",
                               "action"}) {
    SCOPED_TRACE(property);
    ResetPolicy();
    AddRule(L"Unrelated", L"C:\\other.exe");
    prepare_rule_ = [property](FakeFirewallRule* rule) { rule->failing_setters = {property}; };

    std::unique_ptr<FirewallManager> manager = CreateManager();
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->AddFirewallRules());
    EXPECT_EQ(std::vector<std::wstring>{L"Unrelated|C:\\other.exe"}, RuleList());
  }
}

TEST_F(FirewallRulesTest, AFailedAddIsReported) {
  // The rule is built completely but the collection refuses it, so the manager reports failure and
  // nothing is listed.
  rules()->add_fails = true;
  std::unique_ptr<FirewallManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  EXPECT_FALSE(manager->AddFirewallRules());
  EXPECT_TRUE(RuleList().empty());
}

TEST_F(FirewallRulesTest, ARuleThatCannotBeRenamedIsNotRemovedByItsName) {
  const std::wstring other = L"C:\\Program Files\\Other\\other.exe";
  // Renaming this rule fails, so it stays under its name, and the other program's rule of the same
  // name is not removed in its place. Only the renamable rule goes.
  AddRule(kRuleName, kBrowser)->failing_setters = {"name"};
  AddRule(kRuleName, other);
  AddRule(L"Renamable", kBrowser);

  std::unique_ptr<FirewallManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  manager->RemoveFirewallRules();

  EXPECT_EQ((std::vector<std::wstring>{std::wstring(kRuleName) + L"|" + kBrowser,
                                        std::wstring(kRuleName) + L"|" + other}),
            RuleList());
  EXPECT_EQ(1u, rules()->removed_names().size());
}

TEST_F(FirewallRulesTest, WithoutAnEnumerationTheRuleIsStillAdded) {
  // As on a system whose rule collection cannot be listed: nothing can be found to replace or
  // remove, and adding goes on.
  rules()->enumeration_fails = true;
  AddRule(kRuleName, kBrowser);

  std::unique_ptr<FirewallManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  manager->RemoveFirewallRules();
  EXPECT_EQ(1u, RuleList().size());
  EXPECT_TRUE(manager->AddFirewallRules());
  EXPECT_EQ(2u, RuleList().size());
  EXPECT_TRUE(rules()->removed_names().empty());
}

TEST_F(FirewallRulesTest, RulesAreSatisfiedWhenTheFirewallIsOffOrTheExecutableHasARule) {
  constexpr LONG kDomain = NET_FW_PROFILE2_DOMAIN;
  constexpr LONG kPrivate = NET_FW_PROFILE2_PRIVATE;
  constexpr LONG kPublic = NET_FW_PROFILE2_PUBLIC;
  struct Case {
    const char* what;
    bool profiles_fail;
    LONG current;
    std::map<LONG, bool> enabled;  // a profile left out fails to answer
    bool has_rule;
    bool satisfied;
  };
  // A profile listed in the current profiles but missing from the enabled map cannot answer and
  // counts as on, as in "state unknown". A failing profile query counts as off.
  const Case cases[] = {
      {"current profiles unknown", true, 0, {}, false, true},
      {"no current profile", false, 0, {}, false, true},
      {"current profile off", false, kPrivate, {{kPrivate, false}, {kPublic, true}}, false, true},
      {"every current profile off", false, kPrivate | kDomain | kPublic,
       {{kPrivate, false}, {kDomain, false}, {kPublic, false}}, false, true},
      {"current profile on", false, kPrivate, {{kPrivate, true}}, false, false},
      {"one of several on", false, kPublic | kDomain, {{kPublic, false}, {kDomain, true}}, false,
       false},
      {"state unknown", false, kDomain, {}, false, false},
      {"on, with a rule", false, kPublic, {{kPublic, true}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPolicy();
    policy_->current_profiles_fail = c.profiles_fail;
    policy_->current_profiles = c.current;
    policy_->profile_enabled = c.enabled;
    if (c.has_rule) AddRule(L"Any name", kBrowser);

    std::unique_ptr<FirewallManager> manager = CreateManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(c.satisfied, manager->RulesSatisfied());
  }
}

TEST_F(FirewallRulesTest, NoManagerWithoutAPolicyOrItsRules) {
  // Without a rule collection the manager is not created, and ConfigureFirewallRules only logs and
  // adds nothing.
  policy_->rules_fail = true;
  EXPECT_FALSE(CreateManager());
  ConfigureFirewallRules(base::FilePath(kBrowser), /*remove=*/false);
  EXPECT_TRUE(RuleList().empty());

  // A nested scope with no policy; it restores the fixture's scope when the test ends.
  internal::ScopedFirewallComObjectsForTesting no_policy(FakeFirewallComObjects(nullptr));
  EXPECT_FALSE(CreateManager());
  ConfigureFirewallRules(base::FilePath(kBrowser), /*remove=*/true);
}

TEST(ProductNameProviderTest, NamesAreFixed) {
  ProductNameProvider* provider = GetProductNameProvider();
  // The same provider comes back on every call.
  EXPECT_EQ(provider, GetProductNameProvider());
  EXPECT_EQ(L"Varnu Internet Browser", provider->GetDisplayName());
  EXPECT_EQ(L"Varnu", provider->GetShortName());
}

// The system's own firewall objects: the add path goes through to the policy's collection. (Where
// the policy keeps no rules, nothing can be read back.)
class SystemFirewallTest : public ComApartment {};

// Only the add's result is checked; removal and RulesSatisfied just have to run through the
// system's objects.
TEST_F(SystemFirewallTest, AddsAndRemovesThroughTheSystemPolicy) {
  std::unique_ptr<FirewallManager> manager =
      FirewallManager::Create(GetProductNameProvider(), base::FilePath(kBrowser));
  ASSERT_TRUE(manager);
  EXPECT_TRUE(manager->AddFirewallRules());
  manager->RemoveFirewallRules();
  manager->RulesSatisfied();

  ConfigureFirewallRules(base::FilePath(kBrowser), /*remove=*/false);
  ConfigureFirewallRules(base::FilePath(kBrowser), /*remove=*/true);
}

}  // namespace
