#include "desktop/windows/installer/ipc/ipc_receiver.h"

#include <windows.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/ipc/ipc_constants.h"
#include "desktop/windows/installer/ipc/mailslot_reader.h"

IpcReceiver::IpcReceiver(IpcMessageHandler* handler)
    : io_thread_(kIpcThreadName),
      task_runner_(base::SingleThreadTaskRunner::GetCurrentDefault()),
      handler_(handler) {
  weak_this_ = weak_factory_.GetWeakPtr();
}

IpcReceiver::~IpcReceiver() {
  Close();
}

bool IpcReceiver::Connect(const std::wstring& name) {
  base::Thread::Options options;
  options.message_pump_type = base::MessagePumpType::IO;
  if (!io_thread_.StartWithOptions(options)) {
    LOG(INFO) << "Could not start IPC thread";
    return false;
  }
  bool created = false;
  base::WaitableEvent done;
  io_thread_.task_runner()->PostTask(
      FROM_HERE, base::BindOnce(&IpcReceiver::CreateReader, base::Unretained(this), name,
                                base::Unretained(&created), base::Unretained(&done)));
  done.Wait();
  return created;
}

void IpcReceiver::Close() {
  LOG(INFO) << "Stopping RPC receiver";
  if (io_thread_.IsRunning() && own_writer_.is_valid()) {
    io_thread_.task_runner()->PostTask(
        FROM_HERE, base::BindOnce(&IpcReceiver::DeleteReader, base::Unretained(this)));
    // After the deletion is posted: whatever the woken read posts runs after it.
    WakeReader();
  }
  io_thread_.Stop();
  FinishWake();
  own_writer_.Close();
  // What the I/O thread has posted and this thread not yet run belongs to the closed mailslot.
  weak_factory_.InvalidateWeakPtrs();
  weak_this_ = weak_factory_.GetWeakPtr();
}

void IpcReceiver::OnMessageReceived(const base::Pickle& message) {
  task_runner_->PostTask(FROM_HERE,
                         base::BindOnce(&IpcReceiver::DeliverMessage, weak_this_, message));
}

void IpcReceiver::CreateReader(const std::wstring& name, bool* created,
                               base::WaitableEvent* done) {
  reader_ = CreateMailslotReader(name, this);
  if (reader_) {
    own_writer_.Set(::CreateFileW((kMailslotPathPrefix + name).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
    // Without it the reader could not be woken to go away.
    if (!own_writer_.is_valid()) {
      PLOG(INFO) << "Cannot open the own mailslot for writing";
      reader_.reset();
    }
  }
  *created = reader_ != nullptr;
  // Before the first read, which may not return before a message comes.
  done->Signal();
  if (reader_)
    reader_->StartRead();
}

void IpcReceiver::DeleteReader() {
  reader_.reset();
}

void IpcReceiver::DeliverMessage(const base::Pickle& message) {
  handler_->OnMessageReceived(message);
}

void IpcReceiver::WakeReader() {
  if (!wake_done_.is_valid())
    wake_done_.Set(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!wake_done_.is_valid()) {
    PLOG(ERROR) << "Cannot wake the mailslot reader";
    return;
  }
  wake_ = {};
  wake_.hEvent = wake_done_.get();
  ::ResetEvent(wake_done_.get());
  // One byte: no installer message, and never delivered, since the reader is deleted first.
  static const char kWakeUp[1] = {0};
  if (::WriteFile(own_writer_.get(), kWakeUp, sizeof(kWakeUp), nullptr, &wake_))
    return;
  if (::GetLastError() == ERROR_IO_PENDING) {
    // The mailslot is full: the reader has messages to read and is not blocked.
    wake_pending_ = true;
    return;
  }
  PLOG(ERROR) << "Cannot wake the mailslot reader";
}

void IpcReceiver::FinishWake() {
  if (!wake_pending_)
    return;
  wake_pending_ = false;
  // Nobody reads the mailslot any more: the write could only come through once other writers let
  // go of it.
  ::CancelIo(own_writer_.get());
  DWORD written = 0;
  ::GetOverlappedResult(own_writer_.get(), &wake_, &written, TRUE);
}
