#ifndef BASE_BASE_PATHS_H_
#define BASE_BASE_PATHS_H_

namespace base {

// Keys for PathService::Get. Other libraries register providers for keys from PATH_END on.
enum BasePathKey {
  PATH_START = 0,

  FILE_EXE,              // The main executable.
  DIR_EXE,               // Its directory.
  FILE_MODULE,           // The module holding this code (the DLL when linked into one).
  DIR_MODULE,            // Its directory.
  DIR_TEMP,              // The temporary folder.
  DIR_CURRENT,           // The current directory.
  DIR_WINDOWS,           // C:\Windows
  DIR_SYSTEM,            // C:\Windows\System32 (as this process sees it).
  DIR_PROGRAM_FILES,     // Program Files of this process's bitness.
  DIR_PROGRAM_FILESX86,  // The 32-bit Program Files ("Program Files (x86)" on 64-bit Windows).
  DIR_PROGRAM_FILES6432, // The native Program Files, also from a 32-bit process on 64-bit Windows.
  DIR_LOCAL_APP_DATA,    // %LOCALAPPDATA%
  DIR_ROAMING_APP_DATA,  // %APPDATA%
  DIR_COMMON_APP_DATA,   // %ProgramData%
  DIR_USER_DESKTOP,
  DIR_COMMON_DESKTOP,
  DIR_START_MENU,        // The user's Start menu "Programs" folder.
  DIR_COMMON_START_MENU, // The all-users Start menu "Programs" folder.
  DIR_HOME,              // The user's profile folder; else the temporary folder; else C:\.

  PATH_END
};

}  // namespace base

#endif  // BASE_BASE_PATHS_H_
