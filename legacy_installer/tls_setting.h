#ifndef LEGACY_INSTALLER_TLS_SETTING_H_
#define LEGACY_INSTALLER_TLS_SETTING_H_

namespace brenlo {

// Starts the host program again with its own command line; false when it cannot.
using RestartHostFunction = bool (*)();
bool RestartHost();

// Makes sure the user's Internet settings allow TLS 1.0 ("SecureProtocols" bit 0x80). True when
// the run may go on; after turning the bit on it starts the host again (|restart|), whose new
// process reads the changed setting, and returns false.
bool EnsureTls10Enabled(RestartHostFunction restart = &RestartHost);

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_TLS_SETTING_H_
