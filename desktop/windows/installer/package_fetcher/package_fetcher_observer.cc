/*
 * Defines UICallbackRequest's special members; because the move operations are declared, the
 * implicit copy operations are deleted, so a request holding once-callbacks can only be moved
 * along, never copied.
 */
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"

#include <utility>

// A default request holds null callbacks and an empty runner.
UICallbackRequest::UICallbackRequest() = default;

// Each argument is moved into its matching field, leaving the caller's callbacks null.
UICallbackRequest::UICallbackRequest(base::OnceCallback<uint32_t(HWND)> ui_callback,
                                     scoped_refptr<base::SequencedTaskRunner> reply_runner,
                                     base::OnceCallback<void(uint32_t)> reply)
    : ui_callback(std::move(ui_callback)),
      reply_runner(std::move(reply_runner)),
      reply(std::move(reply)) {}

UICallbackRequest::UICallbackRequest(UICallbackRequest&&) noexcept = default;
UICallbackRequest& UICallbackRequest::operator=(UICallbackRequest&&) noexcept = default;
UICallbackRequest::~UICallbackRequest() = default;
