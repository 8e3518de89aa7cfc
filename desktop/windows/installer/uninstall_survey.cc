/*
 * Builds the uninstall survey's address and the browser command line that opens it, and starts a
 * command line through WMI's Win32_Process.Create. ScopedWmiLaunchForTesting replaces that launch
 * with a given function while it lives, then restores the previous one. ScopedBstr and
 * ScopedVariant free their COM values when they go out of scope.
 */
#include "desktop/windows/installer/uninstall_survey.h"

#include <objbase.h>
#include <wbemidl.h>
#include <wrl/client.h>

#include <vector>

#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"

namespace {

// Points at the launch function of the most recently created live ScopedWmiLaunchForTesting, or is
// null to use WMI.
const std::function<bool(const std::wstring&, DWORD*)>* g_launch_for_testing = nullptr;

// Percent-encodes what would let |text| end or split an argument of a command line.
std::string EncodeForArgument(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Control characters, space, DEL and above, the double quote and the backslash become %XX in
    // upper-case hex; a space gives %20 and '"' gives %22. '%' itself is kept, so encoding twice
    // changes nothing.
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

class ScopedBstr {
 public:
  explicit ScopedBstr(const wchar_t* text) : value_(::SysAllocString(text)) {}
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ~ScopedBstr() { ::SysFreeString(value_); }
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

class ScopedVariant {
 public:
  ScopedVariant() { ::VariantInit(&value_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ~ScopedVariant() { ::VariantClear(&value_); }
  VARIANT* get() { return &value_; }
  // The value as an unsigned number, when it is one.
  bool AsNumber(unsigned long* number) {
    ScopedVariant converted;
    if (FAILED(::VariantChangeType(converted.get(), &value_, 0, VT_UI4)))
      return false;
    *number = V_UI4(converted.get());
    return true;
  }

 private:
  VARIANT value_;
};

}  // namespace

std::string GetUninstallSurveyUrl(std::string_view survey, std::string_view version,
                                  std::string_view uuid, std::string_view welcome_url) {
  std::string url = std::string(survey) + "?version=" + std::string(version) + "&uuid=" +
                    std::string(uuid);
  const std::vector<std::string> parts =
      base::SplitString(welcome_url, "?", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  // For example, "w/welcome?ref=a" adds "&ref=a", while "w/welcome?", "?x=1" or "w/?a=1?b=2" add
  // nothing.
  if (parts.size() == 2 && !parts[0].empty() && !parts[1].empty())
    url += "&" + parts[1];
  // The whole address is encoded, not just the query, so no part of it can end or split the
  // argument it becomes.
  return EncodeForArgument(url);
}

std::wstring GetUninstallSurveyCommandLine(const base::FilePath& iexplore, bool private_browsing,
                                           std::string_view url) {
  std::wstring command_line = L"\"" + iexplore.value() + L"\"";
  if (private_browsing)
    command_line += L" -private";
  // Encoding again keeps a raw address inside its quotes. An address from GetUninstallSurveyUrl
  // passes through unchanged.
  return command_line + L" \"" + base::UTF8ToWide(EncodeForArgument(url)) + L"\"";
}

bool LaunchProcessViaWmi(const std::wstring& command_line, DWORD* process_id) {
  if (g_launch_for_testing)
    return (*g_launch_for_testing)(command_line, process_id);

  Microsoft::WRL::ComPtr<IWbemLocator> locator;
  if (FAILED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.GetAddressOf())))) {
    return false;
  }
  const ScopedBstr name_space(L"ROOT\\CIMV2");
  Microsoft::WRL::ComPtr<IWbemServices> services;
  if (FAILED(locator->ConnectServer(name_space.get(), nullptr, nullptr, nullptr, 0, nullptr,
                                    nullptr, services.GetAddressOf())) ||
      FAILED(::CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                 EOAC_NONE))) {
    return false;
  }
  const ScopedBstr class_name(L"Win32_Process");
  const ScopedBstr method_name(L"Create");
  Microsoft::WRL::ComPtr<IWbemClassObject> process_class;
  Microsoft::WRL::ComPtr<IWbemClassObject> parameters_class;
  Microsoft::WRL::ComPtr<IWbemClassObject> parameters;
  // Create's input is an instance spawned from the method's in-parameter class, into which
  // CommandLine is put.
  if (FAILED(services->GetObject(class_name.get(), 0, nullptr, process_class.GetAddressOf(),
                                 nullptr)) ||
      FAILED(process_class->GetMethod(method_name.get(), 0, parameters_class.GetAddressOf(),
                                      nullptr)) ||
      FAILED(parameters_class->SpawnInstance(0, parameters.GetAddressOf()))) {
    return false;
  }
  ScopedVariant command;
  V_VT(command.get()) = VT_BSTR;
  // The BSTR now belongs to |command| and is freed by VariantClear in its destructor.
  V_BSTR(command.get()) = ::SysAllocString(command_line.c_str());
  Microsoft::WRL::ComPtr<IWbemClassObject> results;
  if (FAILED(parameters->Put(L"CommandLine", 0, command.get(), 0)) ||
      FAILED(services->ExecMethod(class_name.get(), method_name.get(), 0, nullptr,
                                  parameters.Get(), results.GetAddressOf(), nullptr)) ||
      !results) {
    return false;
  }
  ScopedVariant return_value;
  ScopedVariant id;
  unsigned long result = 1;
  unsigned long pid = 0;
  // Success needs ReturnValue 0 and a non-zero ProcessId, each converted to a 32-bit unsigned
  // number first. Any failed read or conversion returns false before |process_id| is written.
  if (FAILED(results->Get(L"ReturnValue", 0, return_value.get(), nullptr, nullptr)) ||
      !return_value.AsNumber(&result) || result != 0 ||
      FAILED(results->Get(L"ProcessId", 0, id.get(), nullptr, nullptr)) || !id.AsNumber(&pid) ||
      pid == 0) {
    return false;
  }
  *process_id = pid;
  return true;
}

ScopedWmiLaunchForTesting::ScopedWmiLaunchForTesting(
    std::function<bool(const std::wstring&, DWORD*)> launch)
    : launch_(std::move(launch)), previous_(g_launch_for_testing) {
  // Instances nest: each keeps the previous launch and restores it when destroyed, so they must be
  // destroyed in reverse order of creation.
  g_launch_for_testing = &launch_;
}

ScopedWmiLaunchForTesting::~ScopedWmiLaunchForTesting() {
  g_launch_for_testing = previous_;
}
