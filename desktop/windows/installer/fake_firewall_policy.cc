/*
 * Implements in-memory COM objects for a firewall policy, its rule collection and its rules.
 * FakeDispatch gives each of them QueryInterface and a reference count, and each object deletes
 * itself when that count reaches zero, so every holder must own a reference, usually through
 * ComPtr. The policy owns one rule collection. The collection stores items as type and IUnknown
 * pairs: it hands out the stored rules themselves, and for enumeration it copies its items into a
 * FakeEnumVariant. FakeFirewallComObjects wraps a policy and a rule maker as the factories
 * FirewallPolicyRules calls, and flags on each object make chosen calls fail.
 */
#include "desktop/windows/installer/fake_firewall_policy.h"

#include <oleauto.h>

#include <algorithm>
#include <string_view>
#include <utility>

using Microsoft::WRL::ComPtr;

namespace {

// Passes the length explicitly, so embedded nulls are kept. The new BSTR belongs to the caller.
HRESULT ReturnText(const std::wstring& text, BSTR* value) {
  if (!value) return E_POINTER;
  *value = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *value ? S_OK : E_OUTOFMEMORY;
}

// Reads by the stored BSTR length. A null BSTR reads as empty text, so setters cannot tell null
// from empty.
std::wstring TextOf(BSTR value) {
  return value ? std::wstring(value, ::SysStringLen(value)) : std::wstring();
}

// Hands out a snapshot of the collection's items, one VARIANT each.
class FakeEnumVariant final : public IEnumVARIANT {
 public:
  // Takes ownership of the VARIANTs. The destructor clears each one, which releases the references
  // the snapshot took.
  explicit FakeEnumVariant(std::vector<VARIANT> items) : items_(std::move(items)) {}
  FakeEnumVariant(const FakeEnumVariant&) = delete;
  FakeEnumVariant& operator=(const FakeEnumVariant&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
      *object = static_cast<IEnumVARIANT*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at zero, so whoever creates the object must AddRef it once, as get__NewEnum
  // does.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (!left) delete this;
    return left;
  }

  // Copies up to count items from the cursor, and each copy AddRefs its object for the caller.
  // Example: 3 items, cursor 1, count 5 copies items 1 and 2, sets fetched to 2 and returns
  // S_FALSE. A failed copy returns at once: fetched is not set and the cursor stays on the failed
  // item.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    ULONG given = 0;
    for (; given < count && next_ < items_.size(); ++given, ++next_) {
      ::VariantInit(&items[given]);
      const HRESULT hr = ::VariantCopy(&items[given], &items_[next_]);
      if (FAILED(hr)) return hr;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // Clamps the cursor to the item count. Example: 3 items, cursor 0, Skip(3) moves the cursor to
    // 3 and returns S_FALSE.
    next_ = std::min(items_.size(), next_ + count);
    return next_ < items_.size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

 private:
  // The destructor is private, so only Release destroys the object.
  ~FakeEnumVariant() {
    for (VARIANT& item : items_) ::VariantClear(&item);
  }

  std::vector<VARIANT> items_;
  size_t next_ = 0;
  ULONG references_ = 0;
};

}  // namespace

template <typename Interface>
HRESULT FakeDispatch<Interface>::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // iid_ is the interface chosen at construction. For FakeOtherDispatch it is IID_IDispatch, so
  // that object answers only IUnknown and IDispatch.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == iid_) {
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

template <typename Interface>
ULONG FakeDispatch<Interface>::Release() {
  // Deletes through the virtual destructor, so a derived object's members, such as the
  // collection's stored items, are released too.
  const ULONG left = --references_;
  if (!left) delete this;
  return left;
}

// These are explicit instantiations: the member definitions live only in this file, so every
// interface the fakes use must be listed here.
template class FakeDispatch<IDispatch>;
template class FakeDispatch<INetFwRule>;
template class FakeDispatch<INetFwRules>;
template class FakeDispatch<INetFwPolicy2>;

FakeFirewallRule::FakeFirewallRule() : FakeDispatch(firewall_ids::kIidNetFwRule) {}

HRESULT FakeFirewallRule::get_Name(BSTR* value) { return ReturnText(name, value); }

HRESULT FakeFirewallRule::put_Name(BSTR value) {
  // A setter named in failing_setters returns before it changes anything.
  if (Fails("name")) return E_ACCESSDENIED;
  name = TextOf(value);
  return S_OK;
}

HRESULT FakeFirewallRule::get_Description(BSTR* value) { return ReturnText(description, value); }

HRESULT FakeFirewallRule::put_Description(BSTR value) {
  if (Fails("description")) return E_ACCESSDENIED;
  description = TextOf(value);
  return S_OK;
}

HRESULT FakeFirewallRule::get_ApplicationName(BSTR* value) {
  // The unreadable flag is checked before the null flag. A null read returns S_OK and leaves
  // application_name unread.
  if (application_name_unreadable) return E_FAIL;
  if (application_name_null) {
    *value = nullptr;
    return S_OK;
  }
  return ReturnText(application_name, value);
}

HRESULT FakeFirewallRule::put_ApplicationName(BSTR value) {
  if (Fails("application name")) return E_ACCESSDENIED;
  application_name = TextOf(value);
  // Setting clears the null flag. Even a null BSTR argument then reads back as an empty, non-null
  // BSTR.
  application_name_null = false;
  return S_OK;
}

HRESULT FakeFirewallRule::get_Protocol(LONG* value) {
  *value = protocol;
  return S_OK;
}

HRESULT FakeFirewallRule::put_Protocol(LONG value) {
  if (Fails("protocol")) return E_ACCESSDENIED;
  protocol = value;
  return S_OK;
}

HRESULT FakeFirewallRule::get_LocalPorts(BSTR* value) { return ReturnText(local_ports, value); }

// The protocol must be set first. With the default protocol 256, this setter returns
// ERROR_INVALID_PARAMETER and the old ports stay.
HRESULT FakeFirewallRule::put_LocalPorts(BSTR value) {
  if (Fails("local ports")) return E_ACCESSDENIED;
  // As the system's rules: ports belong to TCP and UDP only.
  if (protocol != NET_FW_IP_PROTOCOL_TCP && protocol != NET_FW_IP_PROTOCOL_UDP)
    return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
  local_ports = TextOf(value);
  return S_OK;
}

HRESULT FakeFirewallRule::get_Direction(NET_FW_RULE_DIRECTION* value) {
  *value = direction;
  return S_OK;
}

HRESULT FakeFirewallRule::put_Direction(NET_FW_RULE_DIRECTION value) {
  if (Fails("direction")) return E_ACCESSDENIED;
  direction = value;
  return S_OK;
}

HRESULT FakeFirewallRule::get_Enabled(VARIANT_BOOL* value) {
  *value = enabled;
  return S_OK;
}

HRESULT FakeFirewallRule::put_Enabled(VARIANT_BOOL value) {
  if (Fails("enabled")) return E_ACCESSDENIED;
  enabled = value;
  return S_OK;
}

HRESULT FakeFirewallRule::get_Grouping(BSTR* value) { return ReturnText(grouping, value); }

HRESULT FakeFirewallRule::put_Grouping(BSTR value) {
  if (Fails("grouping")) return E_ACCESSDENIED;
  grouping = TextOf(value);
  return S_OK;
}

HRESULT FakeFirewallRule::get_Profiles(LONG* value) {
  *value = profiles;
  return S_OK;
}

HRESULT FakeFirewallRule::put_Profiles(LONG value) {
  if (Fails("profiles")) return E_ACCESSDENIED;
  profiles = value;
  return S_OK;
}

HRESULT FakeFirewallRule::get_Action(NET_FW_ACTION* value) {
  *value = action;
  return S_OK;
}

HRESULT FakeFirewallRule::put_Action(NET_FW_ACTION value) {
  if (Fails("action")) return E_ACCESSDENIED;
  action = value;
  return S_OK;
}

FakeFirewallRules::FakeFirewallRules() : FakeDispatch(firewall_ids::kIidNetFwRules) {}

FakeFirewallRules::~FakeFirewallRules() = default;

// The ComPtr AddRefs the object, so the collection keeps it alive. A null object and any type are
// accepted.
void FakeFirewallRules::AddItem(VARTYPE type, IUnknown* object) {
  items_.push_back({type, ComPtr<IUnknown>(object)});
}

// Keeps only VT_DISPATCH items that answer INetFwRule. The returned pointers hold no reference and
// stay valid only while the collection keeps the items.
std::vector<FakeFirewallRule*> FakeFirewallRules::Rules() const {
  std::vector<FakeFirewallRule*> rules;
  for (const StoredItem& item : items_) {
    ComPtr<INetFwRule> rule;
    if (item.type == VT_DISPATCH && item.object &&
        SUCCEEDED(item.object.As(&rule))) {
      rules.push_back(static_cast<FakeFirewallRule*>(rule.Get()));
    }
  }
  return rules;
}

// Counts rules only. Example: one rule plus one VT_EMPTY item gives a Count of 1, yet enumeration
// yields 2 items.
HRESULT FakeFirewallRules::get_Count(LONG* count) {
  *count = static_cast<LONG>(Rules().size());
  return S_OK;
}

HRESULT FakeFirewallRules::Add(INetFwRule* rule) {
  // add_fails is checked before the null check. The collection does not check names, so two rules
  // with one name are both stored.
  if (add_fails) return E_ACCESSDENIED;
  if (!rule) return E_POINTER;
  // Only rules made here go in (the tests read them back through Rules()).
  items_.push_back({VT_DISPATCH, ComPtr<IUnknown>(static_cast<FakeFirewallRule*>(rule))});
  return S_OK;
}

// Records the name even when nothing matches and always returns S_OK. Every rule with that name is
// dropped, while items that are not rules stay.
HRESULT FakeFirewallRules::Remove(BSTR name) {
  const std::wstring text = TextOf(name);
  removed_names_.push_back(text);
  std::erase_if(items_, [&](const StoredItem& item) {
    ComPtr<INetFwRule> rule;
    return item.type == VT_DISPATCH && item.object && SUCCEEDED(item.object.As(&rule)) &&
           static_cast<FakeFirewallRule*>(rule.Get())->name == text;
  });
  return S_OK;
}

// Returns the first rule with that name, in stored order. The caller gets the stored object itself
// with one added reference, so changes made through it change the stored rule.
HRESULT FakeFirewallRules::Item(BSTR name, INetFwRule** rule) {
  for (FakeFirewallRule* stored : Rules()) {
    if (stored->name == TextOf(name)) {
      *rule = stored;
      stored->AddRef();
      return S_OK;
    }
  }
  *rule = nullptr;
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// The snapshot is taken now, so a later Add or Remove does not change an enumerator already handed
// out.
HRESULT FakeFirewallRules::get__NewEnum(IUnknown** enumerator) {
  if (enumeration_fails) return E_NOTIMPL;
  std::vector<VARIANT> snapshot;
  for (const StoredItem& item : items_) {
    VARIANT value;
    ::VariantInit(&value);
    value.vt = item.type;
    if (item.type == VT_DISPATCH) {
      ComPtr<IDispatch> dispatch;
      // The result of As is ignored. A null object, or one without IDispatch, comes out as
      // VT_DISPATCH with a null pdispVal.
      if (item.object) item.object.As(&dispatch);
      value.pdispVal = dispatch.Detach();
    } else if (item.type == VT_UNKNOWN) {
      value.punkVal = item.object.Get();
      if (value.punkVal) value.punkVal->AddRef();
    } else {
      // Items of any other type come out as VT_EMPTY with no object.
      value.vt = VT_EMPTY;
    }
    snapshot.push_back(value);
  }
  auto* result = new FakeEnumVariant(std::move(snapshot));
  // This AddRef is the caller's single reference.
  result->AddRef();
  *enumerator = result;
  return S_OK;
}

FakeFirewallPolicy::FakeFirewallPolicy()
    : FakeDispatch(firewall_ids::kIidNetFwPolicy2), rules(new FakeFirewallRules()) {}

FakeFirewallPolicy::~FakeFirewallPolicy() = default;

HRESULT FakeFirewallPolicy::get_CurrentProfileTypes(LONG* profiles) {
  if (current_profiles_fail) return E_NOTIMPL;
  *profiles = current_profiles;
  return S_OK;
}

HRESULT FakeFirewallPolicy::get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profile,
                                                VARIANT_BOOL* enabled) {
  // A profile missing from profile_enabled fails with E_FAIL and leaves enabled unwritten.
  auto it = profile_enabled.find(profile);
  if (it == profile_enabled.end()) return E_FAIL;
  *enabled = it->second ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Hands out the same collection on every call, each time with an added reference.
HRESULT FakeFirewallPolicy::get_Rules(INetFwRules** result) {
  if (rules_fail) return E_ACCESSDENIED;
  *result = rules.Get();
  (*result)->AddRef();
  return S_OK;
}

internal::FirewallComObjects FakeFirewallComObjects(
    ComPtr<FakeFirewallPolicy> policy, std::function<void(FakeFirewallRule*)> prepare_rule) {
  internal::FirewallComObjects objects;
  // The lambda holds the ComPtr by value, so the factories keep the policy alive and return that
  // same policy on each call.
  objects.create_policy = [policy](ComPtr<INetFwPolicy2>* result) -> HRESULT {
    if (!policy) return REGDB_E_CLASSNOTREG;
    *result = policy;
    return S_OK;
  };
  // Each call makes a new rule with default properties. prepare_rule sees the rule before the
  // caller does, for example to fill failing_setters.
  objects.create_rule = [prepare_rule](ComPtr<INetFwRule>* result) -> HRESULT {
    ComPtr<FakeFirewallRule> rule(new FakeFirewallRule());
    if (prepare_rule) prepare_rule(rule.Get());
    *result = rule;
    return S_OK;
  };
  return objects;
}
