#ifndef DESKTOP_WINDOWS_INSTALLER_FAKE_FIREWALL_POLICY_H_
#define DESKTOP_WINDOWS_INSTALLER_FAKE_FIREWALL_POLICY_H_

#include <windows.h>
#include <netfw.h>
#include <wrl/client.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/windows/installer/firewall_policy_rules.h"

// In-process stand-ins for the firewall policy, its rule collection and its rules, keeping the rules
// in memory as the system's policy does: rules handed out by the collection are the stored rules
// themselves (renaming one renames the stored rule), the collection removes by name every rule of
// that name, and a rule takes local ports only once its protocol is TCP or UDP.

// IUnknown and an IDispatch without type information, for one interface derived from IDispatch.
template <typename Interface>
class FakeDispatch : public Interface {
 public:
  FakeDispatch(const FakeDispatch&) = delete;
  FakeDispatch& operator=(const FakeDispatch&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

 protected:
  explicit FakeDispatch(const IID& iid) : iid_(iid) {}
  virtual ~FakeDispatch() = default;

 private:
  const IID iid_;
  ULONG references_ = 0;
};

// A dispatch object that is no firewall rule.
class FakeOtherDispatch : public FakeDispatch<IDispatch> {
 public:
  FakeOtherDispatch() : FakeDispatch(IID_IDispatch) {}
};

class FakeFirewallRule : public FakeDispatch<INetFwRule> {
 public:
  FakeFirewallRule();

  // The properties, as set; a null text property reads as a null BSTR.
  std::wstring name;
  std::wstring description;
  std::wstring application_name;
  bool application_name_null = false;
  LONG protocol = 256;  // any protocol
  std::wstring local_ports;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  std::wstring grouping;
  LONG profiles = 0;
  NET_FW_ACTION action = NET_FW_ACTION_BLOCK;

  // Properties whose setter fails ("name", "description", "application name", "protocol",
  // "direction", "enabled", "local ports", "grouping", "profiles", "action"), and whether reading
  // the application name fails.
  std::set<std::string> failing_setters;
  bool application_name_unreadable = false;

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Name(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Description(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ServiceName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ServiceName(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Protocol(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_Protocol(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_LocalPorts(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_LocalPorts(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_LocalAddresses(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_LocalAddresses(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IcmpTypesAndCodes(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IcmpTypesAndCodes(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION* value) override;
  HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION value) override;
  HRESULT STDMETHODCALLTYPE get_Interfaces(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Interfaces(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InterfaceTypes(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_InterfaceTypes(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Grouping(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Grouping(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Profiles(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_Profiles(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_EdgeTraversal(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_EdgeTraversal(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* value) override;
  HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION value) override;

 private:
  bool Fails(const char* setter) const { return failing_setters.count(setter) != 0; }
};

class FakeFirewallRules : public FakeDispatch<INetFwRules> {
 public:
  FakeFirewallRules();

  // Puts any item into the collection as its enumeration hands it out (VT_EMPTY, VT_UNKNOWN, a
  // null dispatch...).
  void AddItem(VARTYPE type, IUnknown* object);
  // The rules in the collection, in order (other items left out).
  std::vector<FakeFirewallRule*> Rules() const;
  // The names Remove was called with.
  const std::vector<std::wstring>& removed_names() const { return removed_names_; }

  bool enumeration_fails = false;
  bool add_fails = false;

  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE Add(INetFwRule* rule) override;
  HRESULT STDMETHODCALLTYPE Remove(BSTR name) override;
  HRESULT STDMETHODCALLTYPE Item(BSTR name, INetFwRule** rule) override;
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) override;

 private:
  struct StoredItem {
    VARTYPE type;
    Microsoft::WRL::ComPtr<IUnknown> object;
  };
  ~FakeFirewallRules() override;

  std::vector<StoredItem> items_;
  std::vector<std::wstring> removed_names_;
};

class FakeFirewallPolicy : public FakeDispatch<INetFwPolicy2> {
 public:
  FakeFirewallPolicy();

  Microsoft::WRL::ComPtr<FakeFirewallRules> rules;
  bool rules_fail = false;
  // get_CurrentProfileTypes fails when |current_profiles_fail|; get_FirewallEnabled of a profile
  // missing from |profile_enabled| fails.
  LONG current_profiles = NET_FW_PROFILE2_PRIVATE;
  bool current_profiles_fail = false;
  std::map<LONG, bool> profile_enabled;

  HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG* profiles) override;
  HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profile,
                                                VARIANT_BOOL* enabled) override;
  HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2,
                                                       VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2,
                                                       VARIANT_BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2,
                                                      VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2,
                                                      VARIANT_BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(
      NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(
      NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** result) override;
  HRESULT STDMETHODCALLTYPE get_ServiceRestriction(INetFwServiceRestriction**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnableRuleGroup(LONG, BSTR, VARIANT_BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(LONG, BSTR, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2,
                                                     NET_FW_ACTION*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2,
                                                      NET_FW_ACTION*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2,
                                                      NET_FW_ACTION) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE*) override {
    return E_NOTIMPL;
  }

 private:
  ~FakeFirewallPolicy() override;
};

// The policy and rule factories of FirewallPolicyRules over |policy| (null: creating the policy
// fails); new rules are FakeFirewallRule objects, each first given to |prepare_rule| when set.
internal::FirewallComObjects FakeFirewallComObjects(
    Microsoft::WRL::ComPtr<FakeFirewallPolicy> policy,
    std::function<void(FakeFirewallRule*)> prepare_rule = nullptr);

#endif  // DESKTOP_WINDOWS_INSTALLER_FAKE_FIREWALL_POLICY_H_
