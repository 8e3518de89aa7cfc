/*
 * Creates and removes the browser's inbound mDNS firewall rule for one executable. Fixed display
 * and short names come from a never-freed ProductNameProvider. FirewallManager::Create initialises
 * a FirewallPolicyRules with the display name and the executable path, and returns null when that
 * fails. ConfigureFirewallRules builds a manager and then either adds the rule or removes every
 * rule of the executable.
 */
#include "desktop/windows/installer/firewall_rules.h"

#include "base/logging.h"

namespace {

constexpr wchar_t kDisplayName[] = L"Varnu Internet Browser";
constexpr wchar_t kShortName[] = L"Varnu";

// The rule name is the display name followed by this suffix, and the rule's grouping is the
// display name alone.
constexpr wchar_t kMdnsRuleNameSuffix[] = L" (mDNS-In)";
constexpr wchar_t kMdnsRuleDescription[] = L"Inbound rule to allow mDNS traffic.";
constexpr uint16_t kMdnsPort = 5353;

}  // namespace

std::wstring ProductNameProvider::GetDisplayName() const { return kDisplayName; }

std::wstring ProductNameProvider::GetShortName() const { return kShortName; }

ProductNameProvider* GetProductNameProvider() {
  static ProductNameProvider* const provider = new ProductNameProvider();
  return provider;
}

FirewallManager::FirewallManager() = default;

FirewallManager::~FirewallManager() = default;

// static
std::unique_ptr<FirewallManager> FirewallManager::Create(const ProductNameProvider* names,
                                                         const base::FilePath& executable) {
  // The constructor is private, so the manager is made here with new; only a manager whose rules
  // initialised is returned.
  std::unique_ptr<FirewallManager> manager(new FirewallManager());
  if (!manager->rules_.Init(names->GetDisplayName(), executable)) return nullptr;
  return manager;
}

// With the firewall off in every current profile, no rule is needed; otherwise any rule for the
// executable, under any name, is enough.
bool FirewallManager::RulesSatisfied() {
  return !rules_.IsFirewallEnabled() || rules_.HasRules();
}

bool FirewallManager::AddFirewallRules() {
  return rules_.AddUdpRule(std::wstring(kDisplayName) + kMdnsRuleNameSuffix, kMdnsRuleDescription,
                           kMdnsPort);
}

void FirewallManager::RemoveFirewallRules() {
  FirewallPolicyRules::RuleList rules;
  rules_.GetAllRules(&rules);
  // Each matched rule is deleted by itself through DeleteRule, so other programs' rules of the
  // same name stay.
  for (const auto& rule : rules) rules_.DeleteRule(rule.Get());
}

void ConfigureFirewallRules(const base::FilePath& executable, bool remove) {
  std::unique_ptr<FirewallManager> manager =
      FirewallManager::Create(GetProductNameProvider(), executable);
  if (!manager) {
    LOG(ERROR) << "Failed creating a FirewallManager.";
    return;
  }
  if (remove) {
    manager->RemoveFirewallRules();
  } else if (!manager->AddFirewallRules()) {
    LOG(ERROR) << "Failed creating a firewall rules.";
  }
}
