#ifndef DESKTOP_WINDOWS_INSTALLER_UI_MESSAGE_BOX_LABELS_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_MESSAGE_BOX_LABELS_H_

#include <windows.h>

#include <string>

namespace installer {

// Texts for the Yes, No and OK buttons of a system message box (an empty text leaves the system's).
struct MessageBoxLabels {
  std::wstring yes;
  std::wstring no;
  std::wstring ok;
};

// The installer's own button texts in the UI language: strings 37003, 37004 and 37001.
MessageBoxLabels LocalizedMessageBoxLabels();

// MessageBoxW(owner, text, caption, type) with the buttons relabelled by |labels|. The relabelling
// hook is this thread's only while the box shows: it is gone when this returns, before the caller
// acts on the answer (which may destroy the owner).
int ShowMessageBoxWithLabels(HWND owner, const std::wstring& text, const std::wstring& caption,
                             UINT type, const MessageBoxLabels& labels);

// Whether a relabelling hook is installed on this thread (for tests).
bool IsMessageBoxLabelHookInstalled();

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_MESSAGE_BOX_LABELS_H_
