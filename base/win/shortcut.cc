/*
 * Reads and writes shell link files through the in-process COM ShellLink object: the file is
 * loaded or saved through its IPersistFile interface and read or changed through IShellLinkW.
 * CreateOrUpdateShortcutLink loads an existing file before applying only the non-empty properties,
 * so unset fields keep their stored values. The app id goes through the link's property store.
 * Each failure is logged with its HRESULT and reported as false.
 */
#include "base/win/shortcut.h"

#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <wrl/client.h>

#include "base/files/file_util.h"
#include "base/logging.h"

namespace base::win {

namespace {

using Microsoft::WRL::ComPtr;

// PKEY_AppUserModel_ID, spelled out so that no GUID library has to define it.
constexpr PROPERTYKEY kAppUserModelIdKey = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// Owns a PROPVARIANT's contents.
class ScopedPropVariant {
 public:
  // PropVariantInit sets VT_EMPTY, so the destructor's clear frees nothing when no string was set.
  ScopedPropVariant() { PropVariantInit(&value_); }
  ScopedPropVariant(const ScopedPropVariant&) = delete;
  ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;
  ~ScopedPropVariant() { PropVariantClear(&value_); }

  bool SetString(const std::wstring& text) {
    // Frees any earlier string before it is replaced.
    PropVariantClear(&value_);
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    // CoTaskMemAlloc is used because PropVariantClear frees VT_LPWSTR with CoTaskMemFree. The size
    // includes the terminator: "ab" takes 6 bytes.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy)
      return false;
    memcpy(copy, text.c_str(), bytes);
    value_.vt = VT_LPWSTR;
    value_.pwszVal = copy;
    return true;
  }
  const PROPVARIANT& Get() const { return value_; }

 private:
  PROPVARIANT value_;
};

bool SetAppId(IShellLinkW* link, const std::wstring& app_id) {
  ComPtr<IPropertyStore> store;
  HRESULT hr = link->QueryInterface(IID_PPV_ARGS(&store));
  if (FAILED(hr)) {
    LOG(ERROR) << "IShellLinkW has no property store: 0x" << std::hex << hr;
    return false;
  }
  ScopedPropVariant value;
  if (!value.SetString(app_id))
    return false;
  hr = store->SetValue(kAppUserModelIdKey, value.Get());
  // Commit runs only when SetValue succeeded, so either failure is logged once below.
  if (SUCCEEDED(hr))
    hr = store->Commit();
  if (FAILED(hr)) {
    LOG(ERROR) << "Setting the shortcut's app id failed: 0x" << std::hex << hr;
    return false;
  }
  return true;
}

}  // namespace

bool ResolveShortcut(const FilePath& shortcut_path, FilePath* target, std::wstring* args) {
  ComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
  ComPtr<IPersistFile> file;
  if (SUCCEEDED(hr))
    hr = link.As(&file);
  if (SUCCEEDED(hr))
    hr = file->Load(shortcut_path.value().c_str(), STGM_READ);
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot load the shortcut " << shortcut_path << ": 0x" << std::hex << hr;
    return false;
  }

  if (target) {
    // Zero-filled, so an empty result reads as an empty string.
    wchar_t path[MAX_PATH * 2] = {};
    hr = link->GetPath(path, static_cast<int>(std::size(path)), nullptr, SLGP_UNCPRIORITY);
    if (FAILED(hr)) {
      LOG(ERROR) << "Cannot read the target of " << shortcut_path << ": 0x" << std::hex << hr;
      return false;
    }
    *target = FilePath(path);
  }
  if (args) {
    // INFOTIPSIZE is the longest argument text the shell link accepts.
    wchar_t arguments[INFOTIPSIZE] = {};
    hr = link->GetArguments(arguments, static_cast<int>(std::size(arguments)));
    if (FAILED(hr)) {
      LOG(ERROR) << "Cannot read the arguments of " << shortcut_path << ": 0x" << std::hex << hr;
      return false;
    }
    *args = arguments;
  }
  return true;
}

bool CreateOrUpdateShortcutLink(const FilePath& shortcut_path, const ShortcutProperties& properties) {
  ComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
  ComPtr<IPersistFile> file;
  if (SUCCEEDED(hr))
    hr = link.As(&file);
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot create a shell link object: 0x" << std::hex << hr;
    return false;
  }

  // An existing link is loaded read-write so that Save can write it back in place.
  const bool exists = PathExists(shortcut_path);
  if (exists) {
    hr = file->Load(shortcut_path.value().c_str(), STGM_READWRITE);
    if (FAILED(hr)) {
      LOG(ERROR) << "Cannot load the shortcut " << shortcut_path << ": 0x" << std::hex << hr;
      return false;
    }
  } else if (properties.target.empty()) {
    LOG(ERROR) << "A new shortcut needs a target: " << shortcut_path;
    return false;
  }

  // When the link exists and no target is given, hr still holds the successful Load result, so the
  // chain below continues; a new link always has a target, so SetPath sets hr.
  if (!properties.target.empty())
    hr = link->SetPath(properties.target.value().c_str());
  if (SUCCEEDED(hr) && !properties.arguments.empty())
    hr = link->SetArguments(properties.arguments.c_str());
  if (SUCCEEDED(hr) && !properties.working_dir.empty())
    hr = link->SetWorkingDirectory(properties.working_dir.value().c_str());
  if (SUCCEEDED(hr) && !properties.description.empty())
    hr = link->SetDescription(properties.description.c_str());
  if (SUCCEEDED(hr) && !properties.icon.empty())
    hr = link->SetIconLocation(properties.icon.value().c_str(), properties.icon_index);
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot set the properties of " << shortcut_path << ": 0x" << std::hex << hr;
    return false;
  }
  // Set after the other properties; a failure here returns before Save, so the file on disk is
  // left unchanged.
  if (!properties.app_id.empty() && !SetAppId(link.Get(), properties.app_id))
    return false;

  // TRUE makes the saved path the link object's current file.
  hr = file->Save(shortcut_path.value().c_str(), TRUE);
  if (FAILED(hr)) {
    LOG(ERROR) << "Cannot save the shortcut " << shortcut_path << ": 0x" << std::hex << hr;
    return false;
  }
  return true;
}

}  // namespace base::win
