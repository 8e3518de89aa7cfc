#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_

#include <memory>
#include <string>

#include "base/pickle.h"
#include "base/threading/thread.h"

class MailslotWriter;

// Sends messages into another process's mailslot from a thread of its own (the "Installer IPC
// thread", with an I/O loop). Used on the thread that created it only.
class IpcSender {
 public:
  IpcSender();
  IpcSender(const IpcSender&) = delete;
  IpcSender& operator=(const IpcSender&) = delete;
  ~IpcSender();

  // Starts the thread and posts the opening of the mailslot "\\.\mailslot\" + |name| to it. False
  // (logged) only when the thread cannot start; a mailslot that cannot be opened is logged there,
  // and every message sent afterwards is discarded.
  bool Connect(const std::wstring& name);
  // Queues |message| for writing, in the order of the calls. A message larger than a mailslot
  // takes (kMaxInstallerMessageSize) is refused (logged): it could never be written and would hold
  // up the messages behind it.
  void Send(std::unique_ptr<base::Pickle> message);
  // Writes what was sent before, then closes the mailslot and stops the thread.
  void Close();

 private:
  // On the I/O thread.
  void OpenWriter(const std::wstring& name);
  void EnqueueOnIOThread(std::unique_ptr<base::Pickle> message);
  void DeleteWriter();

  base::Thread io_thread_;
  // On the I/O thread only.
  std::unique_ptr<MailslotWriter> writer_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_IPC_SENDER_H_
