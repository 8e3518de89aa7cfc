/*
 * Parses an install log into an InstallLog by walking the XML with XmlReader's cursor: FirstChild
 * steps down, NextSibling across and Parent back up. Each list reader returns the cursor to its
 * list element so the caller can take the next sibling. Read expects, under the root, path, files,
 * an optional root_files list, at most one registry element per hive, shortcuts and, last,
 * components, and the log may end after any of them from files on. Each failure records its text
 * in error_, logs it and stops the read; ReadFromFile then resets the caller's record.
 */
#include "desktop/windows/installer/service/install_log_reader.h"

#include <utility>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/install_log_names.h"
#include "desktop/windows/installer/service/install_log_validation.h"

namespace names = install_log_names;

namespace {

// Error texts of the installed-file list, passed to ReadFileList; kRootFilesTexts below serves the
// root_files list the same way.
constexpr const char* kFilesTexts[5] = {
    "Cannot proceed to the first file on the list",
    "File element is incorrectly named",
    "Cannot get text content of a file element",
    "Failed traversing the files list",
    "Cannot get back to the files list",
};
constexpr const char* kRootFilesTexts[5] = {
    "Cannot proceed to the first root file",
    "A root file is incorrectly named",
    "Cannot get text of a root file",
    "Failed traversing the root files list",
    "Cannot get back to the root files list",
};

// The elements that may follow the files or root_files list.
bool IsRegistryShortcutOrComponents(const std::string& name) {
  return name == names::kRegistryElement || name == names::kShortcutElement ||
         name == names::kComponentsElement;
}

// An element text as a path: widened and trimmed of (Unicode) white space.
base::FilePath TextToPath(const std::string& text) {
  return base::FilePath(base::TrimWhitespace(base::UTF8ToWide(text), base::TRIM_ALL));
}

}  // namespace

InstallLogReader::InstallLogReader() = default;
InstallLogReader::~InstallLogReader() = default;

// Keeps the reason for error() and logs it; returning false lets callers write return Fail(...).
bool InstallLogReader::Fail(std::string error) {
  error_ = std::move(error);
  LOG(WARNING) << "Install log " << path_ << " rejected: " << error_;
  return false;
}

std::string InstallLogReader::CurrentName() {
  std::string name;
  // An unreadable name becomes empty, which matches no element name, so the caller's name check
  // fails.
  if (!reader_.GetName(&name))
    name.clear();
  return name;
}

bool InstallLogReader::ReadFromFile(InstallLog* log, const base::FilePath& path) {
  // The scope is taken from the folder that holds the log file.
  return ReadFromFile(log, path, GetInstallLogScope(path.DirName()));
}

bool InstallLogReader::ReadFromFile(InstallLog* log, const base::FilePath& path,
                                    const InstallLogScope& scope) {
  // Reset on each call, so error() reports only this read.
  path_ = path;
  error_.clear();
  // Read into a record of its own: a rejected log leaves nothing behind, not even the flags and
  // ids read before the bad entry.
  InstallLog read;
  std::string problem;
  if (!Read(&read)) {
    *log = InstallLog();
    return false;
  }
  // A well-formed file is not enough: the whole record must also pass ValidateInstallLogScope for
  // |scope|, and its problem text becomes the error.
  if (!ValidateInstallLogScope(read, scope, &problem)) {
    *log = InstallLog();
    return Fail(std::move(problem));
  }
  *log = std::move(read);
  return true;
}

bool InstallLogReader::Read(InstallLog* log) {
  std::string load_error;
  // Load errors are recorded here directly, with the loader's own message appended.
  if (!reader_.LoadFile(path_, &load_error)) {
    error_ = "Cannot parse the file as XML: " + load_error;
    LOG(WARNING) << "Install log " << path_ << " rejected: " << error_;
    return false;
  }
  // ReadRoot leaves the cursor on the root element and ReadPath on the path element, so the
  // siblings taken from here on are the root's children.
  if (!ReadRoot(log) || !ReadPath(log))
    return false;

  // The files list must come right after path; unlike the lists after it, it cannot be left out.
  if (reader_.NextSibling() != XmlReader::kMoved)
    return Fail("Cannot go to files element");
  if (CurrentName() != names::kFilesElement)
    return Fail("Files element is incorrectly named");
  if (!ReadFileList(&log->files, kFilesTexts))
    return false;

  // A log may end right after the files list.
  XmlReader::MoveResult move = reader_.NextSibling();
  if (move == XmlReader::kNoNode)
    return true;
  if (move == XmlReader::kMoveError)
    return Fail("Cannot proceed to the expected root files list");
  std::string name;
  if (!reader_.GetName(&name))
    return Fail("Cannot get the expected root files list name");
  // root_files is optional: when it is absent, the element in its place must already be one of
  // those allowed to follow it.
  if (name == names::kRootFilesElement) {
    if (!ReadFileList(&log->root_files, kRootFilesTexts))
      return false;
    move = reader_.NextSibling();
    if (move == XmlReader::kNoNode)
      return true;
    if (move == XmlReader::kMoveError)
      return Fail("Cannot proceed from the root files list");
    if (!reader_.GetName(&name))
      return Fail("Cannot get root files list successor name");
    if (!IsRegistryShortcutOrComponents(name))
      return Fail("Invalid successor of root files list");
  } else if (!IsRegistryShortcutOrComponents(name)) {
    return Fail("Invalid element in place of the optional root files list");
  }

  bool hklm_read = false;
  bool hkcu_read = false;
  // Registry elements come before shortcuts and components; the loop ends at the first element
  // with another name.
  while (name == names::kRegistryElement) {
    std::string hive;
    if (!reader_.GetAttribute(names::kHiveAttribute, &hive))
      return Fail("Cannot get the hive attibute of a registry element");
    // The hive attribute must be exactly "HKLM" or "HKCU"; hive_read then points at that hive's
    // seen flag.
    bool* hive_read = hive == names::kHklm   ? &hklm_read
                      : hive == names::kHkcu ? &hkcu_read
                                             : nullptr;
    if (!hive_read)
      return Fail("The hive attribute is not HKLM nor HKCU");
    // One list per hive is written; a second one is not the installer's.
    if (*hive_read)
      return Fail("A hive has more than one registry element");
    *hive_read = true;
    if (!ReadRegistryKeys(hive == names::kHklm ? &log->hklm_keys : &log->hkcu_keys))
      return false;
    move = reader_.NextSibling();
    if (move == XmlReader::kNoNode)
      return true;
    if (move == XmlReader::kMoveError || !reader_.GetName(&name))
      return Fail("Failure while traversing registry keys");
    if (!IsRegistryShortcutOrComponents(name))
      return Fail("Invalid successor of the registry element");
  }

  // Any number of shortcuts may follow, but each one may be followed only by another shortcut or
  // by components, so a registry element cannot come after them.
  while (name == names::kShortcutElement) {
    if (!ReadShortcut(log))
      return false;
    move = reader_.NextSibling();
    if (move == XmlReader::kNoNode)
      return true;
    if (move == XmlReader::kMoveError)
      return Fail("Failure trying to proceed to the shortcut successor");
    if (!reader_.GetName(&name))
      return Fail("Failed getting the shortcut successor element name");
    if (name != names::kShortcutElement && name != names::kComponentsElement)
      return Fail("Invalid successor of the shortcut element");
  }

  // Whichever way the read got here, the remaining element must be the components list, which ends
  // the log.
  if (name != names::kComponentsElement)
    return Fail("Invalid element after the registry elements");
  return ReadComponents(log);
}

bool InstallLogReader::ReadRoot(InstallLog* log) {
  // From the document node, the first child must be the root element.
  if (reader_.FirstChild() != XmlReader::kMoved)
    return Fail("Cannot proceed to the root element");
  if (CurrentName() != names::kRootElement)
    return Fail("The root element's name is invalid");
  // version is required; app_id is optional but is checked with IsValidAppId when present.
  if (!reader_.GetAttribute(names::kVersionAttribute, &log->version))
    return Fail("There's no version attribute on the root element");
  std::string app_id;
  if (reader_.GetAttribute(names::kAppIdAttribute, &app_id)) {
    if (!IsValidAppId(app_id))
      return Fail("Invalid app_id attribute on the root element");
    log->app_id = std::move(app_id);
  }
  std::string flag;
  if (!reader_.GetAttribute(names::kCopyOnlyAttribute, &flag))
    return Fail("There's no copy_only attribute on the root element");
  // All three flag attributes must be present; only the exact text "True" sets one.
  log->copy_only = flag == names::kTrue;
  if (!reader_.GetAttribute(names::kAllUsersAttribute, &flag))
    return Fail("There's no all_users attribute on the root element");
  log->all_users = flag == names::kTrue;
  if (!reader_.GetAttribute(names::kPinnedAttribute, &flag))
    return Fail("There's no pinned attribute on the root element");
  log->pinned = flag == names::kTrue;
  return true;
}

bool InstallLogReader::ReadPath(InstallLog* log) {
  // The path element must be the root's first child, and the cursor stays on it so Read can take
  // its siblings.
  if (reader_.FirstChild() != XmlReader::kMoved)
    return Fail("Cannot proceed to the path");
  if (CurrentName() != names::kPathElement)
    return Fail("The path element is not named correctly");
  std::string subfolder;
  // subfolder is optional; when present it is widened and must pass IsValidSubfolder before it is
  // kept.
  if (reader_.GetAttribute(names::kSubfolderAttribute, &subfolder)) {
    std::wstring wide_subfolder = base::UTF8ToWide(subfolder);
    if (!IsValidSubfolder(wide_subfolder))
      return Fail("Invalid installation subfolder");
    log->subfolder = std::move(wide_subfolder);
  }
  std::string text;
  if (!reader_.GetText(&text))
    return Fail("Cannot get text contents of path");
  base::FilePath install_path = TextToPath(text);
  if (!IsCleanAbsolutePath(install_path.value()))
    return Fail("Invalid install path");
  log->install_path = std::move(install_path);
  return true;
}

bool InstallLogReader::ReadFileList(std::vector<base::FilePath>* files,
                                    const char* const (&texts)[5]) {
  // A list with no entries fails here, so at least one file is required.
  if (reader_.FirstChild() != XmlReader::kMoved)
    return Fail(texts[0]);
  XmlReader::MoveResult move = XmlReader::kMoved;
  // The loop runs while NextSibling moves; kNoNode ends the list normally, and kMoveError is
  // checked after the loop.
  for (; move == XmlReader::kMoved; move = reader_.NextSibling()) {
    if (CurrentName() != names::kFileElement)
      return Fail(texts[1]);
    std::string text;
    if (!reader_.GetText(&text))
      return Fail(texts[2]);
    base::FilePath file = TextToPath(text);
    // Each entry must pass IsContainedRelativePath; both lists report this with the same message.
    if (!IsContainedRelativePath(file.value()))
      return Fail("Invalid path of an installed file");
    files->push_back(std::move(file));
  }
  if (move == XmlReader::kMoveError)
    return Fail(texts[3]);
  // Parent returns the cursor to the list element, so the caller's NextSibling reaches the element
  // after the list.
  if (reader_.Parent() != XmlReader::kMoved)
    return Fail(texts[4]);
  return true;
}

bool InstallLogReader::ReadRegistryKeys(std::vector<InstallLogRegistryKey>* keys) {
  // A registry element without any key is rejected.
  if (reader_.FirstChild() != XmlReader::kMoved)
    return Fail("A registry element has no keys");
  XmlReader::MoveResult move = XmlReader::kMoved;
  for (; move == XmlReader::kMoved; move = reader_.NextSibling()) {
    if (CurrentName() != names::kKeyElement)
      return Fail("A registry element holds something else than a key");
    InstallLogRegistryKey key;
    std::string clean;
    if (!reader_.GetAttribute(names::kKeyPathAttribute, &key.path) ||
        !reader_.GetAttribute(names::kCleanAttribute, &clean)) {
      return Fail("A registry key lacks its path or clean attribute");
    }
    int clean_level = 0;
    // StringToInt fails on anything but a whole number within int range, such as "2x".
    if (!base::StringToInt(clean, &clean_level))
      return Fail("A registry key's clean level is not a number");
    key.clean_level = clean_level;
    if (!IsValidRegistryKeyPath(key.path))
      return Fail("Invalid registry key path");
    // The clean level is checked against the key's own path by IsValidCleanLevel, after the path
    // itself has passed IsValidRegistryKeyPath.
    if (!IsValidCleanLevel(key.clean_level, key.path))
      return Fail("Invalid clean level of a registry key");
    // Values are read before the key is appended, so a rejected value leaves the key out of the
    // list.
    if (!ReadRegistryValues(&key))
      return false;
    keys->push_back(std::move(key));
  }
  if (move == XmlReader::kMoveError)
    return Fail("Failure while traversing registry keys");
  if (reader_.Parent() != XmlReader::kMoved)
    return Fail("Cannot get back to the registry element");
  return true;
}

bool InstallLogReader::ReadRegistryValues(InstallLogRegistryKey* key) {
  // A key may have no values; the cursor then never left the key element, so no Parent step is
  // taken.
  XmlReader::MoveResult move = reader_.FirstChild();
  if (move == XmlReader::kNoNode)
    return true;
  for (; move == XmlReader::kMoved; move = reader_.NextSibling()) {
    if (CurrentName() != names::kValueElement)
      return Fail("A registry key holds something else than a value");
    InstallLogRegistryValue value;
    std::string data;
    // Every value needs all three: the name and type attributes and the text.
    if (!reader_.GetAttribute(names::kValueNameAttribute, &value.name) ||
        !reader_.GetAttribute(names::kValueTypeAttribute, &value.type_name) ||
        !reader_.GetText(&data)) {
      return Fail("A registry value lacks its name, type or data");
    }
    if (!IsValidRegistryTypeName(value.type_name))
      return Fail("Invalid registry value type");
    // The data text is kept trimmed of ASCII white space at both ends.
    value.data = std::string(base::TrimWhitespaceASCII(data, base::TRIM_ALL));
    key->values.push_back(std::move(value));
  }
  if (move == XmlReader::kMoveError)
    return Fail("Failure while traversing registry values");
  if (reader_.Parent() != XmlReader::kMoved)
    return Fail("Cannot get back to the registry key");
  return true;
}

bool InstallLogReader::ReadShortcut(InstallLog* log) {
  std::string type;
  if (!reader_.GetAttribute(names::kShortcutTypeAttribute, &type))
    return Fail("A shortcut element doesn't feature a type attribute");
  base::FilePath* slot = nullptr;
  // The per-user and common variants share one field, and a later shortcut of the same kind
  // replaces an earlier one.
  if (type == names::kDesktopShortcut || type == names::kCommonDesktopShortcut)
    slot = &log->desktop_shortcut;
  else if (type == names::kMenuShortcut || type == names::kCommonMenuShortcut)
    slot = &log->start_menu_shortcut;
  else if (type == names::kQuickLaunchShortcut)
    slot = &log->quick_launch_shortcut;
  // An unknown type is reported with its text in the error.
  if (!slot) {
    error_ = "Invalid shortcut type " + type;
    LOG(WARNING) << "Install log " << path_ << " rejected: " << error_;
    return false;
  }
  std::string text;
  if (!reader_.GetText(&text))
    return Fail("Failure while traversing shortcuts");
  base::FilePath shortcut = TextToPath(text);
  if (!IsValidShortcutPath(shortcut.value()))
    return Fail("Invalid shortcut path");
  *slot = std::move(shortcut);
  return true;
}

bool InstallLogReader::ReadComponents(InstallLog* log) {
  // A components list with no component is rejected.
  if (reader_.FirstChild() != XmlReader::kMoved)
    return Fail("Failed going to the first component");
  XmlReader::MoveResult move = XmlReader::kMoved;
  for (; move == XmlReader::kMoved; move = reader_.NextSibling()) {
    if (CurrentName() != names::kComponentElement)
      return Fail("A component element is not called component");
    if (!ReadComponent(log))
      return false;
  }
  if (move == XmlReader::kMoveError)
    return Fail("Failure while traversing components");
  if (reader_.Parent() != XmlReader::kMoved)
    return Fail("Cannot get back to the root of component list");
  // Back on the components element, it must have no following sibling, since components end the
  // log.
  if (reader_.NextSibling() != XmlReader::kNoNode)
    return Fail("Components are not the last element in status");
  return true;
}

bool InstallLogReader::ReadComponent(InstallLog* log) {
  // A component holds exactly a name element followed by a path element.
  if (reader_.FirstChild() != XmlReader::kMoved)
    return Fail("Cannot go to first child of a component");
  if (CurrentName() != names::kComponentNameElement)
    return Fail("Component's first child is not called name");
  InstallLogComponent component;
  // The name is kept as read, while the path below is trimmed.
  if (!reader_.GetText(&component.name))
    return Fail("Cannot get component's name as text");
  if (reader_.NextSibling() != XmlReader::kMoved)
    return Fail("Cannot go to component.name sibling");
  if (CurrentName() != names::kComponentPathElement)
    return Fail("component.path is not called path");
  std::string text;
  if (!reader_.GetText(&text))
    return Fail("Cannot get the path of a component as text");
  component.path = TextToPath(text);
  if (reader_.NextSibling() != XmlReader::kNoNode)
    return Fail("A component holds more than a name and a path");
  // IsValidComponent checks the whole component, and only once its shape has passed.
  if (!IsValidComponent(component))
    return Fail("Invalid component");
  // Back on the component element, so the NextSibling in ReadComponents reaches the next
  // component.
  if (reader_.Parent() != XmlReader::kMoved)
    return Fail("Cannot get back to the component's parent element");
  log->components.push_back(std::move(component));
  return true;
}
