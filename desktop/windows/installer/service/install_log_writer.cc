/*
 * Serializes an InstallLog into an XML document and writes it to disk. A DocumentBuilder wraps the
 * XmlWriter and remembers whether any operation failed, so Serialize issues its calls unchecked
 * and tests once at the end. The root element carries the log's flags and ids; it is followed by
 * the install path, the file list, optional root files, the registry keys per hive, the shortcuts
 * and the components, each optional part left out when empty. WriteToFile checks the log's shape
 * and that it lists files before serializing, and writes the text only when every step succeeded.
 */
#include "desktop/windows/installer/service/install_log_writer.h"

#include <string_view>
#include <vector>

#include "base/files/important_file_writer.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/install_log_names.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/xml_writer.h"

namespace names = install_log_names;

namespace {

const char* FlagText(bool flag) {
  return flag ? names::kTrue : names::kFalse;
}

// Collects the results of the document operations: one failure fails the whole document, so that
// an incomplete log is never written.
class DocumentBuilder {
 public:
  // True only if every operation since construction succeeded.
  bool ok() const { return ok_; }
  XmlWriter& writer() { return writer_; }

  void Create() { Check(writer_.Create()); }
  void AddElement(std::string_view name) { Check(writer_.AddElement(name)); }
  void EndElement() { Check(writer_.EndElement()); }
  void SetAttribute(std::string_view name, std::string_view value) {
    Check(writer_.SetAttribute(name, value));
  }
  void SetText(std::string_view text) { Check(writer_.SetText(text)); }
  void AddTextElement(std::string_view name, std::string_view text) {
    AddElement(name);
    SetText(text);
    EndElement();
  }

 private:
  // Calls after a failure still reach the writer; only the combined result is kept.
  void Check(bool result) { ok_ = ok_ && result; }

  XmlWriter writer_;
  bool ok_ = true;
};

void AddFileList(DocumentBuilder* builder, const char* list_name,
                 const std::vector<base::FilePath>& files) {
  // Written even for an empty list, so the files element is always present; callers skip optional
  // lists themselves.
  builder->AddElement(list_name);
  for (const base::FilePath& file : files)
    builder->AddTextElement(names::kFileElement, file.AsUTF8Unsafe());
  builder->EndElement();
}

void AddRegistry(DocumentBuilder* builder, const char* hive,
                 const std::vector<InstallLogRegistryKey>& keys) {
  // A hive with no keys gets no registry element at all.
  if (keys.empty())
    return;
  builder->AddElement(names::kRegistryElement);
  builder->SetAttribute(names::kHiveAttribute, hive);
  for (const InstallLogRegistryKey& key : keys) {
    builder->AddElement(names::kKeyElement);
    builder->SetAttribute(names::kKeyPathAttribute, key.path);
    // The clean level is stored as decimal text.
    builder->SetAttribute(names::kCleanAttribute, base::NumberToString(key.clean_level));
    for (const InstallLogRegistryValue& value : key.values) {
      builder->AddElement(names::kValueElement);
      builder->SetAttribute(names::kValueNameAttribute, value.name);
      builder->SetAttribute(names::kValueTypeAttribute, value.type_name);
      // The value's text form becomes the element's text, with name and type as attributes.
      builder->SetText(value.data);
      builder->EndElement();
    }
    builder->EndElement();
  }
  builder->EndElement();
}

void AddShortcut(DocumentBuilder* builder, const char* type, const base::FilePath& path) {
  if (path.empty())
    return;
  builder->AddElement(names::kShortcutElement);
  builder->SetAttribute(names::kShortcutTypeAttribute, type);
  builder->SetText(path.AsUTF8Unsafe());
  builder->EndElement();
}

}  // namespace

InstallLogWriter::InstallLogWriter() = default;
InstallLogWriter::~InstallLogWriter() = default;

// static
bool InstallLogWriter::Serialize(const InstallLog& log, std::string* text) {
  DocumentBuilder builder;
  builder.Create();
  // Without a created document the other calls are pointless, so this failure returns at once.
  if (!builder.ok())
    return false;
  builder.AddElement(names::kRootElement);
  builder.SetAttribute(names::kVersionAttribute, log.version);
  builder.SetAttribute(names::kCopyOnlyAttribute, FlagText(log.copy_only));
  builder.SetAttribute(names::kAllUsersAttribute, FlagText(log.all_users));
  builder.SetAttribute(names::kPinnedAttribute, FlagText(log.pinned));
  builder.SetAttribute(names::kAppIdAttribute, log.app_id);

  builder.AddElement(names::kPathElement);
  // The subfolder is stored in UTF-8; its empty value still appears as an attribute.
  builder.SetAttribute(names::kSubfolderAttribute, base::WideToUTF8(log.subfolder));
  builder.SetText(log.install_path.AsUTF8Unsafe());
  builder.EndElement();

  AddFileList(&builder, names::kFilesElement, log.files);
  if (!log.root_files.empty())
    AddFileList(&builder, names::kRootFilesElement, log.root_files);
  AddRegistry(&builder, names::kHklm, log.hklm_keys);
  AddRegistry(&builder, names::kHkcu, log.hkcu_keys);

  // The desktop and start menu shortcut types depend on the all-users flag; quick launch has one
  // type only.
  AddShortcut(&builder,
              log.all_users ? names::kCommonDesktopShortcut : names::kDesktopShortcut,
              log.desktop_shortcut);
  AddShortcut(&builder, log.all_users ? names::kCommonMenuShortcut : names::kMenuShortcut,
              log.start_menu_shortcut);
  AddShortcut(&builder, names::kQuickLaunchShortcut, log.quick_launch_shortcut);

  if (!log.components.empty()) {
    builder.AddElement(names::kComponentsElement);
    for (const InstallLogComponent& component : log.components) {
      builder.AddElement(names::kComponentElement);
      builder.AddTextElement(names::kComponentNameElement, component.name);
      builder.AddTextElement(names::kComponentPathElement, component.path.AsUTF8Unsafe());
      builder.EndElement();
    }
    builder.EndElement();
  }
  // The text is produced only when every element and attribute was added.
  return builder.ok() && builder.writer().SaveToString(text);
}

bool InstallLogWriter::WriteToFile(const InstallLog& log, const base::FilePath& path) {
  std::string problem;
  // Only the shape is checked here, not whether the entries point into this installation.
  if (!ValidateInstallLog(log, &problem)) {
    LOG(ERROR) << "Not writing install log " << path << ": " << problem;
    return false;
  }
  // A log without installed files is refused, although the shape check accepts it.
  if (log.files.empty()) {
    LOG(ERROR) << "Not writing install log " << path << ": it lists no installed files";
    return false;
  }
  std::string text;
  if (!Serialize(log, &text)) {
    LOG(ERROR) << "Cannot build the install log document for " << path;
    return false;
  }
  // The text goes to a temporary file that then replaces |path|, so a failed write leaves no
  // partial log.
  return base::ImportantFileWriter::WriteFileAtomically(path, text);
}
