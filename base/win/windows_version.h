#ifndef BASE_WIN_WINDOWS_VERSION_H_
#define BASE_WIN_WINDOWS_VERSION_H_

namespace base::win {

// One scale for every version comparison of the project. Newer releases than Windows 10 (which
// still report 10.0) count as WIN10; anything older than XP as PRE_XP.
enum class Version {
  PRE_XP = 0,
  XP = 1,
  SERVER_2003 = 2,
  VISTA = 3,
  WIN7 = 4,
  WIN8 = 5,
  WIN8_1 = 6,
  WIN10 = 7,
};

struct VersionNumber {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned build = 0;
};

enum class WindowsArchitecture {
  X86,
  X64,
  OTHER,
};

// The running system as the kernel reports it (RtlGetVersion, which the executable's manifest does
// not change), read once per process.
class OSInfo {
 public:
  static const OSInfo& GetInstance();

  // Ignores any override of the version for tests.
  Version version() const { return version_; }
  VersionNumber version_number() const { return version_number_; }
  // The processor architecture of the system (not of this process).
  WindowsArchitecture architecture() const { return architecture_; }
  // A 32-bit process on 64-bit Windows.
  bool is_wow64() const { return is_wow64_; }

  // Maps a kernel version onto the scale; |workstation| separates XP x64 (5.2) from Server 2003.
  static Version MapVersion(const VersionNumber& number, bool workstation);

 private:
  OSInfo();

  Version version_;
  VersionNumber version_number_;
  WindowsArchitecture architecture_;
  bool is_wow64_;
};

// The version on the scale: the override when one is active, else OSInfo's.
Version GetVersion();

// Makes GetVersion() answer |version| process-wide while it lives; nests.
class ScopedWindowsVersionOverride {
 public:
  explicit ScopedWindowsVersionOverride(Version version);
  ScopedWindowsVersionOverride(const ScopedWindowsVersionOverride&) = delete;
  ScopedWindowsVersionOverride& operator=(const ScopedWindowsVersionOverride&) = delete;
  ~ScopedWindowsVersionOverride();

 private:
  int previous_;
};

}  // namespace base::win

#endif  // BASE_WIN_WINDOWS_VERSION_H_
