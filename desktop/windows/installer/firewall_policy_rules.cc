/*
 * Reads and changes the Windows Firewall rules of one application through the firewall policy's
 * COM rule collection. Init gets the policy and its rule collection from ComObjects, which hands
 * out the system's classes unless a ScopedFirewallComObjectsForTesting is alive. Init keeps them
 * with the application's name and path, and every other method uses them, so Init must succeed
 * first. GetAllRules enumerates the collection and keeps only the rules whose application name
 * equals the path, ignoring case; HasRules, DeleteRulesNamed and outside callers work from that
 * list. Adding first deletes the application's rules of the same name, then builds a complete rule
 * with CreateUdpRule before handing it to the collection. Deleting renames a rule to a fresh GUID
 * so that removal by name reaches that rule alone.
 */
#include "desktop/windows/installer/firewall_policy_rules.h"

#include <oleauto.h>

#include <iterator>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "base/strings/stringprintf.h"

using Microsoft::WRL::ComPtr;

namespace firewall_ids {

// These ids are passed to CoCreateInstance and QueryInterface below; their values must match the
// system's firewall classes exactly.
const CLSID kClsidNetFwPolicy2 = {
    0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
const IID kIidNetFwPolicy2 = {
    0x98325047, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}};
const CLSID kClsidNetFwRule = {
    0x2C5BC43E, 0x3369, 0x4C33, {0xAB, 0x0C, 0xBE, 0x94, 0x69, 0x67, 0x7A, 0xF4}};
const IID kIidNetFwRule = {
    0xAF230D27, 0xBABA, 0x4E42, {0xAC, 0xED, 0xF5, 0x24, 0xF2, 0x2C, 0xFC, 0xE2}};
const IID kIidNetFwRules = {
    0x9C4C6277, 0x5027, 0x441E, {0xAF, 0xAE, 0xCA, 0x1F, 0x54, 0x2D, 0xA0, 0x09}};

}  // namespace firewall_ids

namespace {

// Non-null only while a ScopedFirewallComObjectsForTesting lives. ComObjects reads it on every
// call, so a scope opened after the system objects were first built still takes effect.
internal::FirewallComObjects* g_objects_for_testing = nullptr;

const internal::FirewallComObjects& ComObjects() {
  if (g_objects_for_testing) return *g_objects_for_testing;
  // The system factories are built once, on first use without a test scope, and never freed. A
  // function-local static is initialised once even when several threads get here together.
  static const internal::FirewallComObjects* const kSystem = [] {
    auto* objects = new internal::FirewallComObjects;
    // ReleaseAndGetAddressOf drops whatever the pointer held, so a reused ComPtr does not leak its
    // old object.
    objects->create_policy = [](ComPtr<INetFwPolicy2>* policy) {
      return ::CoCreateInstance(firewall_ids::kClsidNetFwPolicy2, nullptr, CLSCTX_ALL,
                                firewall_ids::kIidNetFwPolicy2,
                                reinterpret_cast<void**>(policy->ReleaseAndGetAddressOf()));
    };
    objects->create_rule = [](ComPtr<INetFwRule>* rule) {
      return ::CoCreateInstance(firewall_ids::kClsidNetFwRule, nullptr, CLSCTX_ALL,
                                firewall_ids::kIidNetFwRule,
                                reinterpret_cast<void**>(rule->ReleaseAndGetAddressOf()));
    };
    return objects;
  }();
  return *kSystem;
}

// Prints the HRESULT as eight unsigned hex digits, so negative failure codes read as they are
// usually written; S_OK gives "0x00000000".
std::string HresultText(HRESULT hr) {
  return base::StringPrintf("0x%08lX", static_cast<unsigned long>(hr));
}

// Owns a BSTR.
class Bstr {
 public:
  Bstr() = default;
  // get() is null when the copy could not be allocated.
  explicit Bstr(std::wstring_view text)
      : bstr_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(bstr_); }

  BSTR get() const { return bstr_; }
  // Frees any string already held before handing out the member's address, so an out-parameter
  // call cannot leak the earlier value.
  BSTR* Receive() {
    ::SysFreeString(std::exchange(bstr_, nullptr));
    return &bstr_;
  }
  // A null BSTR reads as an empty view. A getter that succeeds but returns null therefore yields
  // an empty text, which matches no application path.
  std::wstring_view view() const {
    return bstr_ ? std::wstring_view(bstr_, ::SysStringLen(bstr_)) : std::wstring_view();
  }

 private:
  BSTR bstr_ = nullptr;
};

// Owns a VARIANT.
class Variant {
 public:
  Variant() { ::VariantInit(&variant_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { ::VariantClear(&variant_); }

  // Clears the held value first, so that a getter writing into it does not overwrite a live
  // interface or string.
  VARIANT* Receive() {
    ::VariantClear(&variant_);
    return &variant_;
  }
  const VARIANT& get() const { return variant_; }

 private:
  VARIANT variant_;
};

// Firewall paths compare as the file system compares names.
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  // Sizes are passed, so neither view needs a terminator. Case is ignored beyond ASCII, so an
  // accented capital matches its small letter, but an accented letter never matches its plain one.
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A string property of a rule; false when it cannot be read.
template <typename Getter>
bool ReadText(INetFwRule* rule, Getter getter, std::wstring* text) {
  // Receive hands out a null BSTR. On a failing getter, text is left as it was and the caller
  // skips the rule.
  Bstr value;
  if (FAILED((rule->*getter)(value.Receive()))) return false;
  text->assign(value.view());
  return true;
}

// Sets a string property of a rule.
template <typename Setter>
HRESULT WriteText(INetFwRule* rule, Setter setter, std::wstring_view text) {
  // A failed allocation becomes E_OUTOFMEMORY, so a setter is never handed a null BSTR in place of
  // the text.
  Bstr value(text);
  if (!value.get()) return E_OUTOFMEMORY;
  return (rule->*setter)(value.get());
}

// A new GUID as text, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; empty on failure.
std::wstring RandomGuidText() {
  GUID guid;
  // StringFromGUID2 counts the terminator in its result. The braced form is 38 characters, so
  // length is 39 and the text keeps 38; a result of 0 (buffer too small) gives an empty text.
  if (FAILED(::CoCreateGuid(&guid))) return std::wstring();
  wchar_t text[40];
  const int length = ::StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
  return length > 1 ? std::wstring(text, length - 1) : std::wstring();
}

}  // namespace

FirewallPolicyRules::FirewallPolicyRules() = default;

FirewallPolicyRules::~FirewallPolicyRules() = default;

// The old policy and rules are dropped first, so a failed re-Init leaves no policy behind. The
// name and path change only when both objects were obtained.
bool FirewallPolicyRules::Init(const std::wstring& name, const base::FilePath& path) {
  rules_.Reset();
  policy_.Reset();
  ComPtr<INetFwPolicy2> policy;
  HRESULT hr = ComObjects().create_policy(&policy);
  if (FAILED(hr) || !policy) {
    LOG(ERROR) << "Cannot open the firewall policy: " << HresultText(hr);
    return false;
  }
  ComPtr<INetFwRules> rules;
  hr = policy->get_Rules(rules.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !rules) {
    LOG(ERROR) << "Cannot get the firewall rules: " << HresultText(hr);
    return false;
  }
  application_name_ = name;
  application_path_ = path;
  policy_ = std::move(policy);
  rules_ = std::move(rules);
  return true;
}

// A failing get_CurrentProfileTypes counts as off. Each current profile whose state cannot be read
// counts as on. For example, current = PRIVATE | PUBLIC with public off and private on returns
// true when private is reached; with no current profile the loop skips all three and returns
// false.
bool FirewallPolicyRules::IsFirewallEnabled() {
  LONG current = 0;
  if (FAILED(policy_->get_CurrentProfileTypes(&current))) return false;
  for (const NET_FW_PROFILE_TYPE2 profile :
       {NET_FW_PROFILE2_PUBLIC, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_DOMAIN}) {
    if (!(current & profile)) continue;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(policy_->get_FirewallEnabled(profile, &enabled)) || enabled != VARIANT_FALSE)
      return true;
  }
  return false;
}

// Counts rules of this application under any name, not only the one AddUdpRule adds.
bool FirewallPolicyRules::HasRules() {
  RuleList rules;
  GetAllRules(&rules);
  return !rules.empty();
}

// The list is cleared first. When the collection cannot be enumerated, the warning is logged and
// the list stays empty, so callers find nothing to replace or remove and go on.
void FirewallPolicyRules::GetAllRules(RuleList* rules) {
  rules->clear();
  ComPtr<IUnknown> enumerator_object;
  HRESULT hr = rules_->get__NewEnum(enumerator_object.GetAddressOf());
  ComPtr<IEnumVARIANT> enumerator;
  if (SUCCEEDED(hr) && enumerator_object)
    hr = enumerator_object.As(&enumerator);
  if (FAILED(hr) || !enumerator) {
    LOG(WARNING) << "Cannot list the firewall rules: " << HresultText(hr);
    return;
  }
  for (;;) {
    Variant item;
    ULONG fetched = 0;
    // Next returns S_FALSE at the end of the collection. Any other result, or a count other than
    // one, also ends the walk.
    if (enumerator->Next(1, item.Receive(), &fetched) != S_OK || fetched != 1) break;
    // Items that are not non-null dispatch objects, or that are not rules, are skipped, not
    // treated as errors.
    if (item.get().vt != VT_DISPATCH || !item.get().pdispVal) continue;
    ComPtr<INetFwRule> rule;
    if (FAILED(item.get().pdispVal->QueryInterface(
            firewall_ids::kIidNetFwRule, reinterpret_cast<void**>(rule.GetAddressOf()))) ||
        !rule) {
      continue;
    }
    std::wstring application;
    // A rule whose application name cannot be read is kept out of the list, so it is never renamed
    // or deleted.
    if (!ReadText(rule.Get(), &INetFwRule::get_ApplicationName, &application)) continue;
    // The whole path must match. A longer path such as one with ".old" appended, or the containing
    // folder, does not count as this application.
    if (EqualsIgnoringCase(application, application_path_.value()))
      rules->push_back(std::move(rule));
  }
}

bool FirewallPolicyRules::AddUdpRule(const std::wstring& name, const std::wstring& description,
                                     uint16_t port) {
  // Same-named rules of this application are deleted before the new rule is built. When building
  // or adding fails, those rules are gone and no rule of that name remains.
  DeleteRulesNamed(name);
  ComPtr<INetFwRule> rule = CreateUdpRule(name, description, port);
  if (!rule) return false;
  const HRESULT hr = rules_->Add(rule.Get());
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot add the firewall rule: " << HresultText(hr);
    return false;
  }
  return true;
}

ComPtr<INetFwRule> FirewallPolicyRules::CreateUdpRule(const std::wstring& name,
                                                     const std::wstring& description,
                                                     uint16_t port) {
  ComPtr<INetFwRule> rule;
  HRESULT hr = ComObjects().create_rule(&rule);
  if (FAILED(hr) || !rule) {
    LOG(ERROR) << "Cannot create a firewall rule: " << HresultText(hr);
    return nullptr;
  }
  // A rule that lacks one of these would let in more than it should (any program, any port), so
  // it is made whole or not at all. The protocol comes before the ports, which need it.
  INetFwRule* r = rule.Get();
  // The lambdas capture by reference and run in array order, so the protocol is set before the
  // local ports. The port becomes decimal text (5353 gives "5353"), and the grouping is the name
  // given to Init.
  const std::pair<const char*, std::function<HRESULT()>> steps[] = {
      {"name", [&] { return WriteText(r, &INetFwRule::put_Name, name); }},
      {"description", [&] { return WriteText(r, &INetFwRule::put_Description, description); }},
      {"application name",
       [&] { return WriteText(r, &INetFwRule::put_ApplicationName, application_path_.value()); }},
      {"protocol", [&] { return r->put_Protocol(NET_FW_IP_PROTOCOL_UDP); }},
      {"direction", [&] { return r->put_Direction(NET_FW_RULE_DIR_IN); }},
      {"enabled state", [&] { return r->put_Enabled(VARIANT_TRUE); }},
      {"local ports",
       [&] { return WriteText(r, &INetFwRule::put_LocalPorts, std::to_wstring(port)); }},
      {"grouping", [&] { return WriteText(r, &INetFwRule::put_Grouping, application_name_); }},
      {"profiles", [&] { return r->put_Profiles(NET_FW_PROFILE2_ALL); }},
      {"action", [&] { return r->put_Action(NET_FW_ACTION_ALLOW); }},
  };
  for (const auto& [property, set] : steps) {
    const HRESULT result = set();
    // The first failing setter ends the build. The partly set rule is released with the returned
    // null and never reaches the collection.
    if (FAILED(result)) {
      LOG(ERROR) << "Cannot set the " << property << " of a firewall rule: "
                 << HresultText(result);
      return nullptr;
    }
  }
  return rule;
}

// Works only on rules GetAllRules matched by path. Names are compared exactly, with case, so a
// rule of another program with this name is never touched.
void FirewallPolicyRules::DeleteRulesNamed(const std::wstring& name) {
  RuleList rules;
  GetAllRules(&rules);
  for (const ComPtr<INetFwRule>& rule : rules) {
    std::wstring rule_name;
    if (ReadText(rule.Get(), &INetFwRule::get_Name, &rule_name) && rule_name == name)
      DeleteRule(rule.Get());
  }
}

void FirewallPolicyRules::DeleteRule(INetFwRule* rule) {
  // The collection removes by name, and names need not be unique: the rule first gets a name
  // that no other rule has.
  const std::wstring unique_name = RandomGuidText();
  if (unique_name.empty()) {
    LOG(ERROR) << "Cannot make a unique name to delete a firewall rule";
    return;
  }
  // When the rename fails, nothing is removed, since removing by the old name could reach other
  // rules of that name.
  HRESULT hr = WriteText(rule, &INetFwRule::put_Name, unique_name);
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot rename a firewall rule to delete it: " << HresultText(hr);
    return;
  }
  Bstr name(unique_name);
  // Remove takes the GUID text as a fresh BSTR. If removal fails, the rule stays in the collection
  // under its GUID name.
  hr = name.get() ? rules_->Remove(name.get()) : E_OUTOFMEMORY;
  if (FAILED(hr)) LOG(ERROR) << "Cannot delete a firewall rule: " << HresultText(hr);
}

namespace internal {

FirewallComObjects::FirewallComObjects() = default;
FirewallComObjects::FirewallComObjects(const FirewallComObjects&) = default;
FirewallComObjects& FirewallComObjects::operator=(const FirewallComObjects&) = default;
FirewallComObjects::~FirewallComObjects() = default;

// The previous pointer is kept so that nested scopes put back the outer one when they end in
// reverse order. The objects are moved into the member, and the member's address is what
// ComObjects sees.
ScopedFirewallComObjectsForTesting::ScopedFirewallComObjectsForTesting(FirewallComObjects objects)
    : previous_(g_objects_for_testing), objects_(std::move(objects)) {
  g_objects_for_testing = &objects_;
}

ScopedFirewallComObjectsForTesting::~ScopedFirewallComObjectsForTesting() {
  g_objects_for_testing = previous_;
}

}  // namespace internal
