#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_MAILSLOT_READER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_MAILSLOT_READER_H_

#include <windows.h>

#include <memory>
#include <string>

#include "base/synchronization/waitable_event.h"
#include "base/win/object_watcher.h"
#include "base/win/scoped_handle.h"

class IpcMessageHandler;

// Reads the messages of a mailslot that this process created, one overlapped read at a time, and
// hands each to a handler. Lives on one thread, which must run a task loop: the end of a read is
// signalled by an event that an object watcher turns into a task there. (An event rather than the
// I/O loop's completion port: Wine refuses to associate a mailslot with a completion port.)
//
// Where the system completes a mailslot read synchronously (Wine waits for a message inside the read
// call), the thread is blocked until a message comes; whoever wants to run a task there (to delete
// the reader) posts it first and then writes a message into the mailslot.
class MailslotReader : public base::win::ObjectWatcher::Delegate {
 public:
  // Takes |mailslot|; |receiver| must outlive the reader.
  MailslotReader(base::win::ScopedHandle mailslot, IpcMessageHandler* receiver);
  MailslotReader(const MailslotReader&) = delete;
  MailslotReader& operator=(const MailslotReader&) = delete;
  // Cancels a read in flight and waits for its end.
  ~MailslotReader() override;

  // Issues the next read. A read that fails stops the reading for good (logged).
  void StartRead();

 private:
  // ObjectWatcher::Delegate: the read has ended.
  void OnObjectSignaled(HANDLE object) override;
  void OnIOCompleted(DWORD bytes_transferred, DWORD error);

  base::win::ScopedHandle mailslot_;
  IpcMessageHandler* const receiver_;
  const std::unique_ptr<char[]> buffer_;
  bool read_pending_ = false;
  OVERLAPPED overlapped_ = {};
  // Set by the system when the read has ended.
  base::WaitableEvent read_done_;
  base::win::ObjectWatcher watcher_;
};

// Creates the mailslot "\\.\mailslot\" + |name| (messages of up to kMaxInstallerMessageSize bytes,
// reads wait for ever) and a reader on it, which does not read yet. Null (logged) when it cannot be
// created, among others when a mailslot of that name exists already.
std::unique_ptr<MailslotReader> CreateMailslotReader(const std::wstring& name,
                                                     IpcMessageHandler* receiver);

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_MAILSLOT_READER_H_
