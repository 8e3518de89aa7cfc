#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_MAILSLOT_WRITER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_MAILSLOT_WRITER_H_

#include <windows.h>

#include <deque>
#include <memory>
#include <string>

#include "base/message_loop/message_pump_win.h"
#include "base/pickle.h"
#include "base/win/scoped_handle.h"

// Writes messages into another process's mailslot in order, one overlapped write at a time,
// completed through the I/O loop of the thread it lives on.
class MailslotWriter : public base::MessagePumpForIO::IOHandler {
 public:
  // Takes |mailslot|, a client handle opened for overlapped writing and registered with this
  // thread's I/O loop for this writer.
  explicit MailslotWriter(base::win::ScopedHandle mailslot);
  MailslotWriter(const MailslotWriter&) = delete;
  MailslotWriter& operator=(const MailslotWriter&) = delete;
  // Writes what is queued first; what a failed write left in the queue is logged as unsent and
  // dropped.
  ~MailslotWriter() override;

  // Queues |message| and writes it as soon as the writes before it are done. A write that fails
  // keeps its message first in the queue, to be tried again by the next Enqueue.
  void Enqueue(std::unique_ptr<base::Pickle> message);

 private:
  void WriteNext();
  // MessagePumpForIO::IOHandler:
  void OnIOCompleted(base::MessagePumpForIO::IOContext* context, DWORD bytes_transferred,
                     DWORD error) override;

  base::win::ScopedHandle mailslot_;
  std::deque<std::unique_ptr<base::Pickle>> queue_;
  bool write_pending_ = false;
  base::MessagePumpForIO::IOContext context_;
};

// Opens the mailslot "\\.\mailslot\" + |name| for writing and registers it with the current
// thread's I/O loop. Null (logged) when there is no such mailslot or it cannot be registered.
std::unique_ptr<MailslotWriter> OpenMailslotWriter(const std::wstring& name);

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_MAILSLOT_WRITER_H_
