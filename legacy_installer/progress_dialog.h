#ifndef LEGACY_INSTALLER_PROGRESS_DIALOG_H_
#define LEGACY_INSTALLER_PROGRESS_DIALOG_H_

#include <windows.h>

#include <cstdint>

#include "legacy_installer/progress_observer.h"

namespace brenlo {

// The host program's modeless dialog 103 with the download's progress bar (control 1025). Closing
// it ends the thread's message loop with code 1. The window goes with the object.
class ProgressDialog : public ProgressObserver {
 public:
  static constexpr int kDialogId = 103;
  static constexpr int kIconId = 1;
  static constexpr int kProgressBarId = 1025;

  ProgressDialog();
  ~ProgressDialog() override;
  ProgressDialog(const ProgressDialog&) = delete;
  ProgressDialog& operator=(const ProgressDialog&) = delete;

  bool Create();
  void Show(bool show);
  HWND window() const { return window_; }

  void OnTotalSize(uint64_t total) override;
  void OnProgress(uint64_t downloaded) override;
  void OnRetry() override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  uint64_t total_ = 0;
};

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_PROGRESS_DIALOG_H_
