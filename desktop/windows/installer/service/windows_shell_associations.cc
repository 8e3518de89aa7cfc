/*
 * Carries out default-app requests through system COM objects and shell32. It reads and sets the
 * default handler for a protocol, file extension or start-menu internet client, shows the Open
 * With dialog, tells the shell that associations changed and starts the Settings app with
 * arguments. Each call creates its own COM object and releases it on return, so no state is kept
 * between calls. CoCreateInstance needs COM initialized on the calling thread.
 */
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>
#include <wrl/client.h>

#include "desktop/windows/installer/service/shell_associations.h"

namespace {

// Declared locally: the toolkit's headers hide the activation manager below Windows 8 and lack the
// Open With dialog.
constexpr CLSID kApplicationAssociationRegistrationClsid = {
    0x591209c7, 0x767b, 0x42b2, {0x9f, 0xba, 0x44, 0xee, 0x46, 0x15, 0xf2, 0xc7}};
constexpr CLSID kApplicationActivationManagerClsid = {
    0x45ba127d, 0x10a8, 0x46ea, {0x8a, 0xb7, 0x56, 0xea, 0x90, 0x78, 0x94, 0x3c}};
constexpr IID kApplicationActivationManagerIid = {
    0x2e941141, 0x7f97, 0x4756, {0xba, 0x1d, 0x9d, 0xec, 0xde, 0x89, 0x4a, 0x3d}};

// The three methods must keep this order to match the system interface's method table. The last
// two are declared only to hold their slots and are never called here.
struct IActivationManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ActivateApplication(LPCWSTR app_user_model_id,
                                                        LPCWSTR arguments, int options,
                                                        DWORD* process_id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ActivateForFile(LPCWSTR, void*, LPCWSTR, DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE ActivateForProtocol(LPCWSTR, void*, DWORD*) = 0;
};

// Field order and types must match what SHOpenWithDialog reads: the file, then the class, then the
// flags.
struct OpenAsInfo {
  LPCWSTR file;
  LPCWSTR klass;
  DWORD flags;
};
using ShOpenWithDialogFunction = HRESULT(WINAPI*)(HWND, const OpenAsInfo*);

// OAIF_REGISTER_EXT | OAIF_URL_PROTOCOL | OAIF_FORCE_REGISTRATION.
constexpr DWORD kOpenWithFlags = 0x4A;
constexpr wchar_t kSettingsApp[] =
    L"windows.immersivecontrolpanel_cw5n1h2txyewy!microsoft.windows.immersivecontrolpanel";

// Any value not matched above, kStartMenuClient included, maps to the start-menu client type.
ASSOCIATIONTYPE ToAssociationType(ShellAssociations::Kind kind) {
  switch (kind) {
    case ShellAssociations::Kind::kProtocol:
      return AT_URLPROTOCOL;
    case ShellAssociations::Kind::kFileExtension:
      return AT_FILEEXTENSION;
    case ShellAssociations::Kind::kStartMenuClient:
      break;
  }
  return AT_STARTMENUCLIENT;
}

// ReleaseAndGetAddressOf drops any object |registration| held before the new one is stored.
HRESULT CreateRegistration(Microsoft::WRL::ComPtr<IApplicationAssociationRegistration>* registration) {
  return ::CoCreateInstance(kApplicationAssociationRegistrationClsid, nullptr,
                            CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            IID_IApplicationAssociationRegistration,
                            reinterpret_cast<void**>(registration->ReleaseAndGetAddressOf()));
}

class WindowsShellAssociations : public ShellAssociations {
 public:
  HRESULT QueryAppIsDefaultStartMenuInternet(const std::wstring& app_name,
                                             bool* is_default) override {
    Microsoft::WRL::ComPtr<IApplicationAssociationRegistration> registration;
    HRESULT hr = CreateRegistration(&registration);
    if (FAILED(hr)) return hr;
    BOOL result = FALSE;
    // The query asks for the effective default. |is_default| is false whenever the query fails, so
    // it is meaningful even without checking |hr|.
    hr = registration->QueryAppIsDefault(L"StartmenuInternet", AT_STARTMENUCLIENT, AL_EFFECTIVE,
                                         app_name.c_str(), &result);
    *is_default = SUCCEEDED(hr) && result;
    return hr;
  }

  HRESULT SetAppAsDefault(const std::wstring& app_name, const std::wstring& name,
                          Kind kind) override {
    Microsoft::WRL::ComPtr<IApplicationAssociationRegistration> registration;
    const HRESULT hr = CreateRegistration(&registration);
    if (FAILED(hr)) return hr;
    return registration->SetAppAsDefault(app_name.c_str(), name.c_str(), ToAssociationType(kind));
  }

  HRESULT ShowOpenWithDialog(const std::wstring& name) override {
    // GetModuleHandleW neither loads shell32 nor adds a reference to it. When the module or its
    // export is missing, the call reports ERROR_PROC_NOT_FOUND.
    HMODULE shell32 = ::GetModuleHandleW(L"shell32.dll");
    auto show = shell32 ? reinterpret_cast<ShOpenWithDialogFunction>(reinterpret_cast<void*>(
                              ::GetProcAddress(shell32, "SHOpenWithDialog")))
                        : nullptr;
    if (!show) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    // No class is given, and the dialog gets no owner window.
    const OpenAsInfo info = {name.c_str(), nullptr, kOpenWithFlags};
    return show(nullptr, &info);
  }

  void NotifyAssociationsChanged() override {
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  }

  HRESULT ActivateSettingsApp(const std::wstring& arguments) override {
    Microsoft::WRL::ComPtr<IActivationManager> manager;
    HRESULT hr = ::CoCreateInstance(kApplicationActivationManagerClsid, nullptr, CLSCTX_ALL,
                                    kApplicationActivationManagerIid,
                                    reinterpret_cast<void**>(manager.GetAddressOf()));
    // Past this check, CoAllowSetForegroundWindow lets the activated application bring its window
    // to the front.
    if (FAILED(hr)) return hr;
    ::CoAllowSetForegroundWindow(manager.Get(), nullptr);
    DWORD process_id = 0;
    // The new process id is received but not passed back, so only the result code reaches the
    // caller.
    return manager->ActivateApplication(kSettingsApp, arguments.c_str(), 0, &process_id);
  }
};

}  // namespace

std::unique_ptr<ShellAssociations> CreateWindowsShellAssociations() {
  return std::make_unique<WindowsShellAssociations>();
}
