/*
 * Builds, reads back and starts the batch file that removes what an uninstallation could not
 * delete while its processes ran. AddFile admits only quotable paths below install_folder.
 * BuildText turns a batch into lines, and Encode writes them in the requested code page only when
 * every character survives the round trip; otherwise BuildCleanupBatch falls back to UTF-8.
 * ParseCleanupBatch reads a file loosely, then accepts it only when rebuilding what it read gives
 * the same bytes. LaunchCleanupBatch hands the file to the command processor, or to a test's hook.
 */
#include "desktop/windows/installer/cleanup_batch.h"

#include <algorithm>
#include <utility>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"

namespace {

constexpr UINT kUtf8CodePage = CP_UTF8;
// The command processor reads the batch file's path from here, so that no character of the path
// is taken as part of its command line.
constexpr wchar_t kBatchPathVariable[] = L"VARNU_CLEANUP_BATCH";

// Points at the launch_ of the newest live ScopedCleanupBatchLaunchForTesting; while it is null,
// LaunchCleanupBatch starts the real process.
const std::function<bool(const base::FilePath&)>* g_launch_for_testing = nullptr;

constexpr std::wstring_view kDeleteLinePrefix = L"IF EXIST \"";
constexpr std::wstring_view kFolderLinePrefix = L"rmdir \"";
constexpr std::wstring_view kTaskListPrefix = L"TASKLIST /FI \"PID eq ";

// A path as a batch line carries it: between quotes, with '%' doubled.
std::wstring Quote(const base::FilePath& path) {
  std::wstring quoted = L"\"";
  // Doubling '%' stops the command processor from expanding it: a folder named %PATH% is written
  // %%PATH%% and read back as that literal name.
  for (wchar_t c : path.value()) {
    quoted += c;
    if (c == L'%')
      quoted += L'%';
  }
  return quoted + L"\"";
}

// Whether |path| can stand between the quotes of a batch line: no quote, no control character.
bool IsWritable(const base::FilePath& path) {
  return !path.empty() && std::none_of(path.value().begin(), path.value().end(), [](wchar_t c) {
    return c < 0x20 || c == L'"' || c == 0x7F;
  });
}

// |path| lies strictly below |folder|, spelled from it, without "." or ".." components.
bool IsBelow(const base::FilePath& folder, const base::FilePath& path) {
  // IsParent compares whole components, so C:\Programs\Varnu2\a.dll is not below
  // C:\Programs\Varnu, and a folder is not below itself.
  if (folder.empty() || !folder.IsParent(path) || path.ReferencesParent())
    return false;
  base::FilePath relative;
  if (!folder.AppendRelativePath(path, &relative))
    return false;
  for (const std::wstring& component : relative.GetComponents()) {
    if (component == L"." || component.empty())
      return false;
  }
  return true;
}

// BuildText numbers the backend 1, the initial process 2 and the permission process 3, so index 3
// gives the variable PID3_RUNNING.
std::wstring PidName(int index) {
  return L"PID" + base::NumberToWString(index) + L"_RUNNING";
}

// The first line of the check of process |index|.
std::wstring PidBlockStart(int index) {
  return L"IF %" + PidName(index) + L"%==TRUE (";
}

// Emits a CHCP line, a loop polling each process until none is listed, delete rounds when there
// are files, one rmdir per folder and a self-deleting last line. Indexes stay fixed per role: with
// only the permission process the variables are PID1 and PID3.
std::wstring BuildText(const CleanupBatch& batch, UINT code_page) {
  std::vector<std::pair<int, uint32_t>> pids = {{1, batch.backend_pid}};
  if (batch.initial_pid)
    pids.emplace_back(2, batch.initial_pid);
  if (batch.permission_pid)
    pids.emplace_back(3, batch.permission_pid);

  std::wstring text = L"CHCP " + base::NumberToWString(code_page) + L" >NUL\n";
  for (const auto& [index, pid] : pids)
    text += L"SET " + PidName(index) + L"=TRUE\n";
  text += L":again\n";
  for (const auto& [index, pid] : pids) {
    text += PidBlockStart(index) + L"\n";
    // FIND /c leaves ERRORLEVEL 1 when no task list line holds ".exe", which is taken as the
    // process having ended.
    text += std::wstring(kTaskListPrefix) + base::NumberToWString(pid) +
            L"\" | FIND /c /i \".exe\"\n";
    text += L"IF ERRORLEVEL 1 SET " + PidName(index) + L"=FALSE\n";
    text += L")\n";
  }
  text += L"ping -n 2 127.0.0.1\n";
  for (const auto& [index, pid] : pids)
    text += L"IF %" + PidName(index) + L"%==TRUE GOTO :again\n";

  if (!batch.files.empty()) {
    text += L"SET ROUNDS=0\n";
    text += L":delete\n";
    text += L"SET LEFT=FALSE\n";
    for (const base::FilePath& file : batch.files) {
      // del fails on a file still held; the IF EXIST after it then sets LEFT, so another round
      // follows, up to kCleanupBatchDeleteRounds.
      text += L"IF EXIST " + Quote(file) + L" del " + Quote(file) + L"\n";
      text += L"IF EXIST " + Quote(file) + L" SET LEFT=TRUE\n";
    }
    text += L"IF %LEFT%==FALSE GOTO :folders\n";
    text += L"SET /A ROUNDS+=1\n";
    text += L"IF %ROUNDS% GEQ " + base::NumberToWString(kCleanupBatchDeleteRounds) +
            L" GOTO :folders\n";
    text += L"ping -n 2 127.0.0.1\n";
    text += L"GOTO :delete\n";
    text += L":folders\n";
  }
  // The set sorts ascending, so walking it backwards puts C:\A\B before C:\A, each folder ahead of
  // its parent; rmdir without /S leaves a folder that still holds a file.
  for (auto it = batch.folders.rbegin(); it != batch.folders.rend(); ++it)
    text += L"rmdir " + Quote(base::FilePath(*it)) + L"\n";
  // Windows runs the rest of a line after the batch file that holds it is gone.
  text += L"del " + Quote(batch.install_folder.Append(kCleanupBatchName));
  // When present, the install folder's rmdir is joined with '&' to the batch's own del line, so it
  // comes after that deletion.
  if (batch.remove_install_folder)
    text += L" & rmdir " + Quote(batch.install_folder);
  return text + L"\n";
}

// |text| in |code_page|, when every character survives the round trip.
bool Encode(const std::wstring& text, UINT code_page, std::string* bytes) {
  // Any code page but UTF-8 must map every character without a default, decode back without
  // invalid bytes and give the same text again.
  if (code_page == kUtf8CodePage) {
    *bytes = base::WideToUTF8(text);
    return true;
  }
  BOOL used_default = FALSE;
  const int size =
      ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, &used_default);
  if (size <= 0 || used_default)
    return false;
  bytes->assign(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(),
                        static_cast<int>(text.size()), bytes->data(), size, nullptr,
                        &used_default);
  if (used_default)
    return false;
  const int back = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes->data(), size,
                                         nullptr, 0);
  std::wstring decoded(static_cast<size_t>(std::max(back, 0)), L'\0');
  if (back <= 0 || ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes->data(), size,
                                         decoded.data(), back) != back) {
    return false;
  }
  return decoded == text;
}

bool Decode(std::string_view bytes, UINT code_page, std::wstring* text) {
  if (bytes.empty()) {
    text->clear();
    return true;
  }
  const int size = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0)
    return false;
  text->assign(static_cast<size_t>(size), L'\0');
  return ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), text->data(), size) == size;
}

// The path between the first quotes of |line| after |prefix|, with '%' undoubled.
bool ReadQuotedPath(std::wstring_view line, std::wstring_view prefix, base::FilePath* path) {
  if (line.substr(0, prefix.size()) != prefix)
    return false;
  const size_t end = line.find(L'"', prefix.size());
  if (end == std::wstring_view::npos)
    return false;
  std::wstring value;
  const std::wstring_view quoted = line.substr(prefix.size(), end - prefix.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    value += quoted[i];
    // "%%" gives one '%' and a lone '%' is kept; the final rebuild refuses any doubling that Quote
    // would not write.
    if (quoted[i] == L'%' && i + 1 < quoted.size() && quoted[i + 1] == L'%')
      ++i;
  }
  *path = base::FilePath(value);
  return true;
}

}  // namespace

CleanupBatch::CleanupBatch() = default;
CleanupBatch::CleanupBatch(const CleanupBatch&) = default;
CleanupBatch& CleanupBatch::operator=(const CleanupBatch&) = default;
CleanupBatch::~CleanupBatch() = default;

// For C:\Programs\Varnu\5.1\locales\en\a.pak the walk adds en, locales and 5.1, stopping at the
// install folder. The set keeps shared folders once; files, a vector, takes a repeated file twice.
bool CleanupBatch::AddFile(const base::FilePath& file, bool with_folders) {
  if (!IsWritable(file) || !IsBelow(install_folder, file))
    return false;
  files.push_back(file);
  if (with_folders) {
    for (base::FilePath folder = file.DirName(); IsBelow(install_folder, folder);
         folder = folder.DirName()) {
      folders.insert(folder.value());
    }
  }
  return true;
}

bool CleanupBatch::operator==(const CleanupBatch& other) const {
  return install_folder == other.install_folder && backend_pid == other.backend_pid &&
         initial_pid == other.initial_pid && permission_pid == other.permission_pid &&
         files == other.files && folders == other.folders &&
         remove_install_folder == other.remove_install_folder;
}

// The fallback text is built again because its first line names the code page, and Encode takes
// UTF-8 without checks.
std::string BuildCleanupBatch(const CleanupBatch& batch, UINT code_page) {
  std::string bytes;
  if (code_page != kUtf8CodePage && Encode(BuildText(batch, code_page), code_page, &bytes))
    return bytes;
  Encode(BuildText(batch, kUtf8CodePage), kUtf8CodePage, &bytes);
  return bytes;
}

// Takes the code page from the digits after "CHCP ", decodes in it, and fills fields from the
// lines that carry them, skipping the rest. Strictness comes at the end: the parsed batch, rebuilt
// for the caller's install_folder, must give exactly |text|, so added, changed or CR-ended lines
// are refused.
bool ParseCleanupBatch(std::string_view text, const base::FilePath& install_folder,
                       CleanupBatch* batch) {
  constexpr std::string_view kCodePagePrefix = "CHCP ";
  const size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || text.substr(0, kCodePagePrefix.size()) != kCodePagePrefix)
    return false;
  const std::string_view first = text.substr(0, first_end);
  const size_t number_end = first.find(' ', kCodePagePrefix.size());
  unsigned code_page = 0;
  if (number_end == std::string_view::npos ||
      !base::StringToUint(first.substr(kCodePagePrefix.size(), number_end - kCodePagePrefix.size()),
                          &code_page) ||
      code_page == 0) {
    return false;
  }
  std::wstring wide;
  if (!Decode(text, code_page, &wide))
    return false;

  CleanupBatch parsed;
  parsed.install_folder = install_folder;
  parsed.remove_install_folder = false;
  const std::vector<std::wstring> lines =
      base::SplitString(wide, L"\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  uint32_t* const pids[] = {&parsed.backend_pid, &parsed.initial_pid, &parsed.permission_pid};
  // The process whose check the lines being read make (1 to 3), 0 outside such a block.
  size_t pid_index = 0;
  for (const std::wstring& line : lines) {
    base::FilePath path;
    // A block's first line sets pid_index; a GOTO :again line also starts with "IF %PID", matches
    // no block start and resets it to 0.
    if (line.rfind(L"IF %PID", 0) == 0 && line.size() > 8) {
      pid_index = 0;
      for (int index = 1; index <= 3; ++index) {
        if (line == PidBlockStart(index))
          pid_index = static_cast<size_t>(index);
      }
    } else if (line.rfind(kTaskListPrefix, 0) == 0) {
      unsigned pid = 0;
      const size_t end = line.find(L'"', kTaskListPrefix.size());
      if (pid_index == 0 || end == std::wstring::npos ||
          !base::StringToUint(line.substr(kTaskListPrefix.size(), end - kTaskListPrefix.size()),
                              &pid)) {
        return false;
      }
      *pids[pid_index - 1] = pid;
      pid_index = 0;
    } else if (ReadQuotedPath(line, kDeleteLinePrefix, &path)) {
      // Each file has a line that deletes it and one that checks it is gone.
      if (line == L"IF EXIST " + Quote(path) + L" del " + Quote(path) &&
          !parsed.AddFile(path, false)) {
        // The SET LEFT line of the same path passes the prefix test but not the comparison, so
        // each file is added once and without folders, which come from the rmdir lines.
        return false;
      }
    } else if (ReadQuotedPath(line, kFolderLinePrefix, &path)) {
      if (!IsWritable(path) || !IsBelow(install_folder, path))
        return false;
      parsed.folders.insert(path.value());
    } else if (line.find(L" & rmdir ") != std::wstring::npos) {
      parsed.remove_install_folder = true;
    }
  }
  if (BuildCleanupBatch(parsed, code_page) != text)
    return false;
  *batch = std::move(parsed);
  return true;
}

bool LaunchCleanupBatch(const base::FilePath& batch_file) {
  if (g_launch_for_testing)
    return (*g_launch_for_testing)(batch_file);
  base::FilePath system_folder;
  if (!base::PathService::Get(base::DIR_SYSTEM, &system_folder)) {
    LOG(ERROR) << "No system folder to start the clean-up batch from";
    return false;
  }
  const std::wstring command_line = base::CommandLine(system_folder.Append(L"cmd.exe"))
                                        .GetCommandLineString() +
                                    L" /D /V:OFF /C \"\"%" + kBatchPathVariable + L"%\"\"";
  base::LaunchOptions options;
  options.start_hidden = true;
  options.no_console_window = true;
  // A process's current directory cannot be removed, so the command processor must not start in
  // the install folder.
  options.current_directory = system_folder;
  options.environment[kBatchPathVariable] = batch_file.value();
  return base::LaunchProcess(command_line, options).IsValid();
}

ScopedCleanupBatchLaunchForTesting::ScopedCleanupBatchLaunchForTesting(
    std::function<bool(const base::FilePath&)> launch)
    : launch_(std::move(launch)), previous_(g_launch_for_testing) {
  // The global points into this object, so it cannot be copied, and scopes must end in reverse
  // order, each restoring the hook it replaced.
  g_launch_for_testing = &launch_;
}

ScopedCleanupBatchLaunchForTesting::~ScopedCleanupBatchLaunchForTesting() {
  g_launch_for_testing = previous_;
}
