/*
 * Passes pickled messages to a mailslot writer that lives only on the sender's own I/O thread.
 * Connect posts the opening, Send posts each message, and Close posts the writer's deletion before
 * stopping the thread. Tasks run in posting order, so messages follow the opening and precede the
 * deletion.
 */
#include "desktop/windows/installer/ipc/ipc_sender.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "desktop/windows/installer/ipc/ipc_constants.h"
#include "desktop/windows/installer/ipc/mailslot_writer.h"

IpcSender::IpcSender() : io_thread_(kIpcThreadName) {}

IpcSender::~IpcSender() {
  Close();
}

bool IpcSender::Connect(const std::wstring& name) {
  LOG(INFO) << "Preparing to send IPC on " << name;
  base::Thread::Options options;
  options.message_pump_type = base::MessagePumpType::IO;
  if (!io_thread_.StartWithOptions(options)) {
    LOG(INFO) << "Could not start IPC thread";
    return false;
  }
  // Unretained is enough: the destructor's Close stops the thread before members go away.
  io_thread_.task_runner()->PostTask(
      FROM_HERE, base::BindOnce(&IpcSender::OpenWriter, base::Unretained(this), name));
  return true;
}

void IpcSender::Send(std::unique_ptr<base::Pickle> message) {
  if (message->size() > kMaxInstallerMessageSize) {
    LOG(ERROR) << "Refusing to send a message of " << message->size()
               << " bytes, more than a mailslot takes";
    return;
  }
  // Not connected: discarded, as without a mailslot.
  if (!io_thread_.IsRunning())
    return;
  io_thread_.task_runner()->PostTask(
      FROM_HERE, base::BindOnce(&IpcSender::EnqueueOnIOThread, base::Unretained(this),
                                std::move(message)));
}

void IpcSender::Close() {
  LOG(INFO) << "Stopping RPC sender";
  // Skipped when never connected or already closed, so the destructor's second Close only stops an
  // idle thread.
  if (io_thread_.IsRunning()) {
    io_thread_.task_runner()->PostTask(
        FROM_HERE, base::BindOnce(&IpcSender::DeleteWriter, base::Unretained(this)));
  }
  io_thread_.Stop();
}

void IpcSender::OpenWriter(const std::wstring& name) {
  writer_ = OpenMailslotWriter(name);
}

void IpcSender::EnqueueOnIOThread(std::unique_ptr<base::Pickle> message) {
  // Null when the mailslot could not be opened; the message is dropped.
  if (writer_)
    writer_->Enqueue(std::move(message));
}

void IpcSender::DeleteWriter() {
  writer_.reset();
}
