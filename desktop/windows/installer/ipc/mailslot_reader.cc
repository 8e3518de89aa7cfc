/*
 * Creates a mailslot server and reads it with one overlapped ReadFile at a time into a buffer of
 * kMaxInstallerMessageSize bytes. Each read signals read_done_, which the ObjectWatcher watches
 * once and turns into a call to OnObjectSignaled on this thread. That call collects the result,
 * passes a non-empty message to the handler as a Pickle, and issues the next read, so the reads
 * form a chain. read_pending_ tells the destructor whether it must cancel a read and wait for its
 * end. CreateMailslotReader only builds the reader, so the caller has to call StartRead to begin.
 */
#include "desktop/windows/installer/ipc/mailslot_reader.h"

#include <utility>

#include "base/logging.h"
#include "base/pickle.h"
#include "desktop/windows/installer/ipc/ipc_constants.h"
#include "desktop/windows/installer/ipc/ipc_message_handler.h"

MailslotReader::MailslotReader(base::win::ScopedHandle mailslot, IpcMessageHandler* receiver)
    : mailslot_(std::move(mailslot)),
      receiver_(receiver),
      buffer_(std::make_unique<char[]>(kMaxInstallerMessageSize)) {}

MailslotReader::~MailslotReader() {
  LOG(INFO) << "Closing mailslot";
  if (read_pending_) {
    LOG(INFO) << "I/O still pending on mailslot.";
    ::CancelIo(mailslot_.get());
  }
  mailslot_.Close();
  // The system writes into the buffer and the OVERLAPPED until the read has ended.
  if (read_pending_)
    read_done_.Wait();
}

void MailslotReader::StartRead() {
  if (!mailslot_.is_valid())
    return;
  // The OVERLAPPED is cleared for every read, and the event is reset before the read starts.
  // Without the reset, the signal of the previous read would wake the watcher at once.
  overlapped_ = {};
  overlapped_.hEvent = read_done_.handle();
  read_done_.Reset();
  if (!::ReadFile(mailslot_.get(), buffer_.get(), kMaxInstallerMessageSize, nullptr,
                  &overlapped_) &&
      ::GetLastError() != ERROR_IO_PENDING) {
    PLOG(INFO) << "Cannot read from mailslot";
    return;
  }
  read_pending_ = true;
  // The watch is one-shot, so OnIOCompleted calling StartRead is what arms it again for every
  // message after the first.
  if (!watcher_.StartWatchingOnce(read_done_.handle(), this))
    LOG(INFO) << "Cannot watch the mailslot read";
}

void MailslotReader::OnObjectSignaled(HANDLE object) {
  (void)object;
  DWORD bytes_transferred = 0;
  DWORD error = 0;
  // FALSE means GetOverlappedResult does not wait: the event is already signalled.
  if (!::GetOverlappedResult(mailslot_.get(), &overlapped_, &bytes_transferred, FALSE))
    error = ::GetLastError();
  OnIOCompleted(bytes_transferred, error);
}

void MailslotReader::OnIOCompleted(DWORD bytes_transferred, DWORD error) {
  // A failed read (cancelled, or an empty message on some systems) only re-arms the read.
  (void)error;
  if (bytes_transferred != 0)
    receiver_->OnMessageReceived(base::Pickle(buffer_.get(), bytes_transferred));
  read_pending_ = false;
  StartRead();
}

std::unique_ptr<MailslotReader> CreateMailslotReader(const std::wstring& name,
                                                     IpcMessageHandler* receiver) {
  const std::wstring path = kMailslotPathPrefix + name;
  LOG(INFO) << "Creating mailslot " << path;
  base::win::ScopedHandle mailslot(::CreateMailslotW(
      path.c_str(), kMaxInstallerMessageSize, MAILSLOT_WAIT_FOREVER, nullptr));
  if (!mailslot.is_valid()) {
    PLOG(INFO) << "Failed creating " << path;
    return nullptr;
  }
  return std::make_unique<MailslotReader>(std::move(mailslot), receiver);
}
