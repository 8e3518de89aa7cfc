// The program that the driver's tests drive: it carries the host program's window resources and shows
// either the custom message box or the host's main dialog with its options page, in a UI run loop
// whose messages pass through the dialog dispatcher, as the installer does. What the user does is
// written, one line each, to the file of "--events".
//
//   --message-box=two|one   the box with two buttons or the second only; exit code 10 + the result
//   --dialog                dialog 101 with 138 shown inside it and known control states; exit code 0
//                           when it is closed. Cancel (1002) asks a yes/no question first.

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "desktop/windows/installer/ui/custom_message_box.h"
#include "desktop/windows/installer/ui/richedit_utils.h"
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"

namespace {

FILE* g_events = nullptr;
base::RunLoop* g_loop = nullptr;

void Event(const std::wstring& line) {
  if (!g_events) return;
  std::fputs(base::WideToUTF8(line + L"\n").c_str(), g_events);
  std::fflush(g_events);
}

INT_PTR CALLBACK OptionsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  HWND control = ::GetDlgItem(dialog, id);
  switch (HIWORD(wparam)) {
    case CBN_SELCHANGE:
      Event(L"selected " + std::to_wstring(id) + L" " +
            std::to_wstring(::SendMessageW(control, CB_GETCURSEL, 0, 0)));
      return TRUE;
    case CBN_EDITCHANGE: {
      wchar_t text[260] = {};
      ::GetWindowTextW(control, text, 260);
      Event(L"edited " + std::to_wstring(id) + L" " + text);
      return TRUE;
    }
    case BN_CLICKED:
      Event(L"clicked " + std::to_wstring(id) + L" check " +
            std::to_wstring(::SendMessageW(control, BM_GETCHECK, 0, 0)));
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK MainProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE)
        installer::Win32DialogDispatcher::GetInstance()->SwitchAwayFromHwnd(dialog);
      else
        installer::Win32DialogDispatcher::GetInstance()->SwitchToHwnd(dialog);
      return FALSE;
    case WM_CLOSE:
      Event(L"closed");
      g_loop->Quit();
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wparam) != BN_CLICKED) return FALSE;
      Event(L"clicked " + std::to_wstring(LOWORD(wparam)));
      if (LOWORD(wparam) == 1002) {
        const int answer = ::MessageBoxW(dialog, L"Do you want to cancel the installation?",
                                         L"Driver target", MB_YESNO | MB_ICONQUESTION);
        Event(L"answer " + std::to_wstring(answer));
      }
      return TRUE;
  }
  return FALSE;
}

void SetText(HWND dialog, int id, const wchar_t* text) {
  ::SetDlgItemTextW(dialog, id, text);
}

int RunDialog() {
  HMODULE host = ::GetModuleHandleW(nullptr);
  HWND main = ::CreateDialogParamW(host, MAKEINTRESOURCEW(101), nullptr, &MainProc, 0);
  if (!main) return 2;
  HWND options = ::CreateDialogParamW(host, MAKEINTRESOURCEW(138), main, &OptionsProc, 0);
  if (!options) return 3;
  ::SetWindowTextW(main, L"Driver target");

  // The options page with its controls in known states, and some controls of the main dialog.
  for (int id : {1000, 1007, 1008, 1009, 1010, 1011, 1012, 1028, 1029, 1030, 1038, 1001, 1004, 1005, 1006})
    ::ShowWindow(::GetDlgItem(main, id), SW_HIDE);
  SetText(main, 1003, L"Accept and install");
  SetText(main, 1013, L"Back");
  SetText(main, 1002, L"Cancel");
  HWND progress = ::GetDlgItem(main, 1025);
  ::SendMessageW(progress, PBM_SETRANGE, 0, MAKELPARAM(0, 1303));
  ::SendMessageW(progress, PBM_SETPOS, 200, 0);
  HWND language = ::GetDlgItem(options, 1014);
  for (const wchar_t* item : {L"Deutsch", L"English (United States)", L"Српски"})
    ::SendMessageW(language, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  ::SendMessageW(language, CB_SETCURSEL, 1, 0);
  HWND folder = ::GetDlgItem(options, 1016);
  for (const wchar_t* item : {L"C:\\Program Files\\Varnu", L"C:\\Users\\me\\Varnu"})
    ::SendMessageW(folder, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  ::SetWindowTextW(folder, L"D:\\Portable\\Varnu");
  SetText(options, 1022, L"Make default");
  SetText(options, 1023, L"Import");
  SetText(options, 1024, L"Statistics");
  ::EnableWindow(::GetDlgItem(options, 1022), FALSE);
  ::SendMessageW(::GetDlgItem(options, 1023), BM_SETCHECK, BST_CHECKED, 0);
  ::ShowWindow(::GetDlgItem(options, 1027), SW_HIDE);
  ::ShowWindow(options, SW_SHOW);
  ::ShowWindow(main, SW_SHOW);
  ::SetForegroundWindow(main);
  ::SendMessageW(main, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(main, 1003)), TRUE);

  base::RunLoop loop(installer::Win32DialogDispatcher::GetInstance());
  g_loop = &loop;
  loop.Run();
  ::DestroyWindow(main);
  return 0;
}

int RunMessageBox(bool two_buttons) {
  installer::CustomMessageBox box;
  base::RunLoop loop(installer::Win32DialogDispatcher::GetInstance());
  int answer = -1;
  const bool shown = box.Show(
      nullptr, 37066,
      L"This installer is damaged and cannot continue. <a href=\"https://www.varnu.example/\">"
      L"Download</a> a new copy.",
      two_buttons ? 37068 : 0, 37069,
      base::BindRepeating(
          [](int* answer, base::RunLoop* loop, int result) {
            *answer = result;
            Event(L"result " + std::to_wstring(result));
            loop->Quit();
          },
          &answer, &loop));
  if (!shown) return 2;
  loop.Run();
  return 10 + answer;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  base::CommandLine::Init(0, nullptr);
  base::AtExitManager at_exit;
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  if (command_line.HasSwitch("events"))
    g_events = _wfopen(command_line.GetSwitchValueNative("events").c_str(), L"wb");
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::UI);
  installer::LoadRichEditLibrary();
  int result = 1;
  if (command_line.HasSwitch("dialog"))
    result = RunDialog();
  else if (command_line.HasSwitch("message-box"))
    result = RunMessageBox(command_line.GetSwitchValueASCII("message-box") == "two");
  if (g_events) std::fclose(g_events);
  return result;
}
