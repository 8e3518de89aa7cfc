#ifndef DESKTOP_WINDOWS_INSTALLER_FIREWALL_POLICY_RULES_H_
#define DESKTOP_WINDOWS_INSTALLER_FIREWALL_POLICY_RULES_H_

#include <windows.h>
#include <netfw.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/files/file_path.h"

// The Windows Firewall rules of one application (matched by its executable's path), through the
// firewall policy's rule collection. The calling thread must have initialised COM.
class FirewallPolicyRules {
 public:
  using RuleList = std::vector<Microsoft::WRL::ComPtr<INetFwRule>>;

  FirewallPolicyRules();
  FirewallPolicyRules(const FirewallPolicyRules&) = delete;
  FirewallPolicyRules& operator=(const FirewallPolicyRules&) = delete;
  ~FirewallPolicyRules();

  // Opens the firewall policy and its rule collection for the application |name| (also the group of
  // the rules it adds) at |path|. False when the policy or its rules cannot be had. Every other
  // operation needs a successful Init.
  bool Init(const std::wstring& name, const base::FilePath& path);

  // True unless the firewall is known to be off in every current profile.
  bool IsFirewallEnabled();
  bool HasRules();
  // The rules whose application is the application's path, ignoring case.
  void GetAllRules(RuleList* rules);

  // Replaces the application's rules named |name| by one inbound rule allowing UDP to local |port|.
  bool AddUdpRule(const std::wstring& name, const std::wstring& description, uint16_t port);
  // The rule AddUdpRule adds, not yet added; null when it cannot be made whole.
  Microsoft::WRL::ComPtr<INetFwRule> CreateUdpRule(const std::wstring& name,
                                                  const std::wstring& description, uint16_t port);
  // Deletes the application's rules named exactly |name|.
  void DeleteRulesNamed(const std::wstring& name);
  // Deletes |rule| and no other, whatever rules of other applications are named like it.
  void DeleteRule(INetFwRule* rule);

 private:
  std::wstring application_name_;
  base::FilePath application_path_;
  Microsoft::WRL::ComPtr<INetFwPolicy2> policy_;
  Microsoft::WRL::ComPtr<INetFwRules> rules_;
};

namespace firewall_ids {

// The firewall class and interface ids that MinGW's import libraries lack.
extern const CLSID kClsidNetFwPolicy2;
extern const IID kIidNetFwPolicy2;
extern const CLSID kClsidNetFwRule;
extern const IID kIidNetFwRule;
extern const IID kIidNetFwRules;

}  // namespace firewall_ids

namespace internal {

// Where the firewall's COM objects come from: the system's classes, or stand-ins in tests (the
// system keeps its rules out of reach of a test, and some platforms keep none at all).
struct FirewallComObjects {
  FirewallComObjects();
  FirewallComObjects(const FirewallComObjects&);
  FirewallComObjects& operator=(const FirewallComObjects&);
  ~FirewallComObjects();

  std::function<HRESULT(Microsoft::WRL::ComPtr<INetFwPolicy2>* policy)> create_policy;
  std::function<HRESULT(Microsoft::WRL::ComPtr<INetFwRule>* rule)> create_rule;
};

// Makes every FirewallPolicyRules create its objects through |objects| while it lives. For tests;
// not thread-safe.
class ScopedFirewallComObjectsForTesting {
 public:
  explicit ScopedFirewallComObjectsForTesting(FirewallComObjects objects);
  ScopedFirewallComObjectsForTesting(const ScopedFirewallComObjectsForTesting&) = delete;
  ScopedFirewallComObjectsForTesting& operator=(const ScopedFirewallComObjectsForTesting&) = delete;
  ~ScopedFirewallComObjectsForTesting();

 private:
  FirewallComObjects* previous_;
  FirewallComObjects objects_;
};

}  // namespace internal

#endif  // DESKTOP_WINDOWS_INSTALLER_FIREWALL_POLICY_RULES_H_
