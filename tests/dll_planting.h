#ifndef TESTS_DLL_PLANTING_H_
#define TESTS_DLL_PLANTING_H_

#include <set>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/process/launch.h"

// DLL planting: a library put beside a program (in a downloads folder, say) under the name of a
// library that the program loads. Windows looks in the program's folder first for every library that
// is not one of its known DLLs; Wine prefers its own built-in libraries unless told "native,builtin"
// for the name, which gives Windows' order back. Wine takes that from WINEDLLOVERRIDES of the Unix
// environment (not from the environment a Windows parent passes on) or from the per-program
// HKCU\Software\Wine\AppDefaults\<program>\DllOverrides, which these helpers write. They plant a marker
// library under many names, run programs with that order, and report whose code ran.
namespace scenario {

// Names of the libraries that the PE file imports, from its import and delay-import tables, in lower
// case. Fails the calling test when the file is not a readable PE file.
std::set<std::wstring> ImportedLibraries(const base::FilePath& pe_file);

// Windows' known DLLs of every version from Vista on (lower case): always loaded from the system
// folder, so never planted. The list the import check of the shipping binaries uses as well.
std::set<std::wstring> KnownDlls();
// Windows XP SP3's, for a program that must load there (tools/known_dlls_0501.txt): fewer names,
// so more of them are planted.
std::set<std::wstring> KnownDllsOfXp();

// Libraries that the kit and the installer services load by name when they need them (lower case).
std::set<std::wstring> LibrariesTheKitLoads();
// Libraries that Windows' own libraries load by name on demand, for the installer's kinds of work
// (lower case): the host's list of those it loads first where it cannot keep its own folder out of the
// search.
std::set<std::wstring> LibrariesWindowsLoadsOnDemand();

// A folder holding copies of the programs under test and a marker library under each planted name.
// While it lives, every program added to it loads the planted names from its own folder first, as on
// Windows; programs are told apart by file name, so give each a name no other test runs.
class PlantedFolder {
 public:
  // |folder| and |marker_folder| must exist.
  PlantedFolder(const base::FilePath& folder, const base::FilePath& marker_folder);
  ~PlantedFolder();
  PlantedFolder(const PlantedFolder&) = delete;
  PlantedFolder& operator=(const PlantedFolder&) = delete;

  // Copies |file| into the folder, under |name| (default: its own name).
  void Add(const base::FilePath& file, const std::wstring& name = std::wstring());
  // Plants the marker library under each of |names|. Known DLLs are refused (the test fails): Windows
  // never takes them from a program's folder, but Wine would.
  void Plant(const std::set<std::wstring>& names);
  // The same against the known DLLs of the oldest Windows the program must load on.
  void Plant(const std::set<std::wstring>& names, const std::set<std::wstring>& known);

  const base::FilePath& folder() const { return folder_; }
  const std::set<std::wstring>& planted() const { return planted_; }

  // Launch options that tell the markers where to report.
  base::LaunchOptions Options() const;
  // The planted names whose code has run so far (their markers), and clears the markers.
  std::set<std::wstring> TakeRanLibraries();

 private:
  // Writes the load order of every planted name for every program added.
  void PreferPlantedCopies();

  const base::FilePath folder_;
  const base::FilePath marker_folder_;
  std::set<std::wstring> programs_;
  std::set<std::wstring> planted_;
};

// The names in |a| that |b| lacks, one string ("a.dll b.dll"; "none" when there are none), so that a
// failed comparison of two long sets says which names differ.
std::string NamesOnlyIn(const std::set<std::wstring>& a, const std::set<std::wstring>& b);

}  // namespace scenario

#endif  // TESTS_DLL_PLANTING_H_
