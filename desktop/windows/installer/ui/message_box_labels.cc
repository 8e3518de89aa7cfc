/*
 * Shows a system message box whose Yes, No and OK button texts are replaced, by installing a
 * per-thread CBT hook only for the length of the MessageBoxW call. The hook procedure acts when a
 * window is activated. It checks that the window is a dialog and then sets the text of each of its
 * buttons that exist. Hook states form a per-thread stack through `outer`, so a box shown while
 * another box is up uses its own labels, and the outer labels come back when it returns.
 * LocalizedMessageBoxLabels fills the three texts from the localized string table.
 */
#include "desktop/windows/installer/ui/message_box_labels.h"

#include <utility>

#include "base/logging.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

constexpr unsigned kOkString = 37001;
constexpr unsigned kYesString = 37003;
constexpr unsigned kNoString = 37004;

// The hook and labels of the message box that shows on this thread (the innermost, when a task
// inside one box shows another).
struct HookState {
  HHOOK hook;
  const MessageBoxLabels* labels;
  HookState* outer;
};
// Top of this thread's stack of HookState entries; null when no relabelling hook is installed on
// the thread.
thread_local HookState* g_hook_state = nullptr;

void SetButtonText(HWND box, int id, const std::wstring& text) {
  HWND button = ::GetDlgItem(box, id);
  // GetDlgItem gives null for a button the box's type lacks, such as IDOK on an MB_YESNO box, so
  // only existing buttons change.
  if (button && !text.empty()) ::SetWindowTextW(button, text.c_str());
}

LRESULT CALLBACK RelabelProc(int code, WPARAM wparam, LPARAM lparam) {
  HookState* state = g_hook_state;
  // HCBT_ACTIVATE arrives for every window activated on this thread while the hook is in, so the
  // class check below filters out other windows.
  if (code == HCBT_ACTIVATE && state) {
    HWND box = reinterpret_cast<HWND>(wparam);
    wchar_t class_name[16] = {};
    ::GetClassNameW(box, class_name, 16);
    // Message boxes are dialogs of the system's dialog class.
    if (std::wstring(class_name) == L"#32770") {
      SetButtonText(box, IDYES, state->labels->yes);
      SetButtonText(box, IDNO, state->labels->no);
      SetButtonText(box, IDOK, state->labels->ok);
    }
  }
  // Every event is passed on, whether or not it relabelled anything.
  return ::CallNextHookEx(state ? state->hook : nullptr, code, wparam, lparam);
}

// Installs the hook for its lifetime.
class ScopedRelabelHook {
 public:
  // The new state records the current g_hook_state as its outer before becoming the top, so nested
  // hooks unwind in reverse order.
  explicit ScopedRelabelHook(const MessageBoxLabels* labels)
      : state_{::SetWindowsHookExW(WH_CBT, &RelabelProc, nullptr, ::GetCurrentThreadId()), labels,
               g_hook_state} {
    PLOG_IF(ERROR, !state_.hook) << "SetWindowsHookEx";
    // The state is pushed even when the hook failed, so the destructor's pop stays balanced; the
    // box then keeps the system's texts.
    g_hook_state = &state_;
  }
  ScopedRelabelHook(const ScopedRelabelHook&) = delete;
  ScopedRelabelHook& operator=(const ScopedRelabelHook&) = delete;
  ~ScopedRelabelHook() {
    if (state_.hook) ::UnhookWindowsHookEx(state_.hook);
    // Makes the enclosing box's state current again; this relies on hooks being destroyed in
    // reverse order of creation, which block scope gives.
    g_hook_state = state_.outer;
  }

 private:
  HookState state_;
};

}  // namespace

MessageBoxLabels LocalizedMessageBoxLabels() {
  return {rc_l10n::GetLocalizedString(kYesString), rc_l10n::GetLocalizedString(kNoString),
          rc_l10n::GetLocalizedString(kOkString)};
}

int ShowMessageBoxWithLabels(HWND owner, const std::wstring& text, const std::wstring& caption,
                             UINT type, const MessageBoxLabels& labels) {
  // |labels| is only pointed to, so it must outlive the hook; it does, because the hook ends with
  // this call.
  const ScopedRelabelHook hook(&labels);
  return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

bool IsMessageBoxLabelHookInstalled() {
  // True while any ShowMessageBoxWithLabels on this thread has not yet returned.
  return g_hook_state != nullptr;
}

}  // namespace installer
