#ifndef DESKTOP_WINDOWS_INSTALLER_FIREWALL_RULES_H_
#define DESKTOP_WINDOWS_INSTALLER_FIREWALL_RULES_H_

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "desktop/windows/installer/firewall_policy_rules.h"

// The product names the firewall rules carry. They are fixed, whatever the edition's branding says.
class ProductNameProvider {
 public:
  virtual ~ProductNameProvider() = default;
  virtual std::wstring GetDisplayName() const;
  virtual std::wstring GetShortName() const;
};

// The process-wide provider, created on first use and never freed.
ProductNameProvider* GetProductNameProvider();

// The browser's inbound multicast DNS rule in the Windows Firewall, for one executable.
class FirewallManager {
 public:
  // Null when the firewall policy cannot be opened.
  static std::unique_ptr<FirewallManager> Create(const ProductNameProvider* names,
                                                 const base::FilePath& executable);

  FirewallManager(const FirewallManager&) = delete;
  FirewallManager& operator=(const FirewallManager&) = delete;
  virtual ~FirewallManager();

  // True when the firewall is off in every current profile or the executable has a rule.
  virtual bool RulesSatisfied();
  // Adds the rule, replacing the executable's rule of the same name.
  virtual bool AddFirewallRules();
  // Removes every rule of the executable.
  virtual void RemoveFirewallRules();

 private:
  FirewallManager();

  FirewallPolicyRules rules_;
};

// Adds the browser's rule for |executable|, or with |remove| deletes every rule of it. Failures are
// logged; nothing here stops an installation. The calling thread must have initialised COM.
void ConfigureFirewallRules(const base::FilePath& executable, bool remove);

#endif  // DESKTOP_WINDOWS_INSTALLER_FIREWALL_RULES_H_
