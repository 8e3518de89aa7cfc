#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_IPC_RECEIVER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_IPC_RECEIVER_H_

#include <windows.h>

#include <memory>
#include <string>

#include "base/memory/weak_ptr.h"
#include "base/pickle.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/ipc/ipc_message_handler.h"

class MailslotReader;

// Owns a mailslot and reads it on a thread of its own (the "Installer IPC thread", with an I/O
// loop), handing every message to a handler on the thread that created the receiver. Used on that
// thread only, which must have a task runner.
class IpcReceiver : public IpcMessageHandler {
 public:
  // |handler| must outlive the receiver.
  explicit IpcReceiver(IpcMessageHandler* handler);
  IpcReceiver(const IpcReceiver&) = delete;
  IpcReceiver& operator=(const IpcReceiver&) = delete;
  ~IpcReceiver() override;

  // Starts the thread and creates the mailslot "\\.\mailslot\" + |name| on it, waiting for the
  // outcome. False (logged) when the thread cannot start or the mailslot cannot be created, which
  // includes a mailslot of that name that another receiver owns already: a caller never shares
  // another one's messages.
  bool Connect(const std::wstring& name);
  // Deletes the mailslot and stops the thread; messages not yet delivered are dropped. Returns
  // promptly also where reading blocks the thread.
  void Close();

  // IpcMessageHandler, called on the I/O thread.
  void OnMessageReceived(const base::Pickle& message) override;

 private:
  // On the I/O thread.
  void CreateReader(const std::wstring& name, bool* created, base::WaitableEvent* done);
  void DeleteReader();
  // On the creating thread.
  void DeliverMessage(const base::Pickle& message);
  // Writes a message into the own mailslot, so that a read that blocks the I/O thread returns. The
  // write is overlapped: where a flood has filled the mailslot (some systems bound what it holds) it
  // stays pending instead of blocking, and needs not come through, since a reader with messages to
  // read is not blocked. FinishWake ends it once the reader is gone.
  void WakeReader();
  void FinishWake();

  base::Thread io_thread_;
  const scoped_refptr<base::SingleThreadTaskRunner> task_runner_;
  IpcMessageHandler* const handler_;
  // A writing handle of the own mailslot while a reader holds it, for the wake-up; opened on the I/O
  // thread right after the mailslot, before Connect returns. Held with writing shared, so that no
  // process that opens the mailslot later can keep writers out by not sharing writing, which would
  // leave the backend unheard and the wake-up unwritten.
  base::win::ScopedHandle own_writer_;
  // The wake-up write in flight, if any.
  OVERLAPPED wake_ = {};
  base::win::ScopedHandle wake_done_;
  bool wake_pending_ = false;
  // On the I/O thread only.
  std::unique_ptr<MailslotReader> reader_;
  // Made on the creating thread; copies go to the I/O thread.
  base::WeakPtr<IpcReceiver> weak_this_;
  base::WeakPtrFactory<IpcReceiver> weak_factory_{this};
};

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_IPC_RECEIVER_H_
