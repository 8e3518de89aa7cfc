#ifndef DESKTOP_WINDOWS_INSTALLER_DEFAULT_BROWSER_CLEANUP_H_
#define DESKTOP_WINDOWS_INSTALLER_DEFAULT_BROWSER_CLEANUP_H_

#include <windows.h>

#include "base/files/file_path.h"

class Transaction;

// What making the browser the default wrote into a hive outside the install log: the open commands
// and icons of the browser's protocols, the browser's class as the file types' and the Start
// menu's choice, the browser's own class (also in the user's hive of an installation for all
// users), and the user's own choices that it took away. An uninstallation gives the hive back:
// each of these goes when it still names this installation's launcher or class, the previous
// default browser that the installation saved in the hive ("Previous Default Browser") becomes the
// open command of http and https again, and the user's saved choices come back where nothing has
// taken their place. Whatever another program or installation set since stays. Every change is
// executed in |transaction|. The machine's hive goes first: the user's falls back on it.
void RemoveDefaultBrowserRegistration(HKEY hive, const base::FilePath& install_folder,
                                      Transaction* transaction);

#endif  // DESKTOP_WINDOWS_INSTALLER_DEFAULT_BROWSER_CLEANUP_H_
