#include "desktop/windows/installer/ipc/mailslot_writer.h"

#include <utility>

#include "base/logging.h"
#include "base/task/current_thread.h"
#include "desktop/windows/installer/ipc/ipc_constants.h"

MailslotWriter::MailslotWriter(base::win::ScopedHandle mailslot)
    : mailslot_(std::move(mailslot)) {}

MailslotWriter::~MailslotWriter() {
  LOG(INFO) << "Closing mailslot.";
  // What was queued goes out first (the last messages of an installation are its outcome): each
  // completion starts the next write, until the queue is empty or a write fails. A mailslot write
  // does not wait for the reader.
  while (write_pending_)
    base::CurrentIOThread::Get().WaitForIOCompletion(INFINITE, this);
  mailslot_.Close();
  LOG(INFO) << "Messages unsent: " << queue_.size();
}

void MailslotWriter::Enqueue(std::unique_ptr<base::Pickle> message) {
  queue_.push_back(std::move(message));
  if (!write_pending_)
    WriteNext();
}

void MailslotWriter::WriteNext() {
  if (!mailslot_.is_valid() || queue_.empty())
    return;
  const base::Pickle& message = *queue_.front();
  context_.overlapped = {};
  if (!::WriteFile(mailslot_.get(), message.data(), static_cast<DWORD>(message.size()), nullptr,
                   &context_.overlapped) &&
      ::GetLastError() != ERROR_IO_PENDING) {
    PLOG(INFO) << "Cannot write to mailslot";
    return;
  }
  write_pending_ = true;
}

void MailslotWriter::OnIOCompleted(base::MessagePumpForIO::IOContext* context,
                                   DWORD bytes_transferred, DWORD error) {
  (void)context;
  (void)bytes_transferred;
  (void)error;
  write_pending_ = false;
  queue_.pop_front();
  WriteNext();
}

std::unique_ptr<MailslotWriter> OpenMailslotWriter(const std::wstring& name) {
  const std::wstring path = kMailslotPathPrefix + name;
  LOG(INFO) << "Opening mailslot " << path;
  base::win::ScopedHandle mailslot(::CreateFileW(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!mailslot.is_valid()) {
    PLOG(INFO) << "Failed opening " << path;
    return nullptr;
  }
  const HANDLE handle = mailslot.get();
  auto writer = std::make_unique<MailslotWriter>(std::move(mailslot));
  // Without it no write would ever be seen to end, and the first would block the queue.
  if (!base::CurrentIOThread::Get().RegisterIOHandler(handle, writer.get()))
    return nullptr;
  return writer;
}
