#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_IPC_TEST_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_IPC_TEST_UTIL_H_

#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/observer_list.h"
#include "base/pickle.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_runner.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/ipc/installer_message_dispatcher.h"
#include "desktop/windows/installer/ipc/ipc_message_handler.h"

namespace ipc_test {

// Collects (and swallows) the log messages of every thread while it lives.
class LogCapture {
 public:
  LogCapture() : previous_(logging::GetLogMessageHandler()) {
    std::lock_guard<std::mutex> lock(Lock());
    Lines().clear();
    logging::SetLogMessageHandler(&Collect);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { logging::SetLogMessageHandler(previous_); }

  // The number of messages at |severity| that contain |text|.
  size_t Count(logging::LogSeverity severity, std::string_view text) const {
    std::lock_guard<std::mutex> lock(Lock());
    size_t count = 0;
    for (const auto& [line_severity, line] : Lines())
      count += line_severity == severity && line.find(text) != std::string::npos;
    return count;
  }
  bool Has(logging::LogSeverity severity, std::string_view text) const {
    return Count(severity, text) > 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Lock());
    Lines().clear();
  }
  std::string All() const {
    std::lock_guard<std::mutex> lock(Lock());
    std::string all;
    for (const auto& entry : Lines())
      all += std::to_string(entry.first) + ": " + entry.second + "\n";
    return all;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::pair<int, std::string>>& Lines() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
  }
  static bool Collect(int severity, const char*, int, size_t message_start, const std::string& str) {
    std::string line = str.substr(message_start);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    std::lock_guard<std::mutex> lock(Lock());
    Lines().emplace_back(severity, std::move(line));
    return true;
  }

  logging::LogMessageHandlerFunction previous_;
};

// Writes down every call as text, e.g. "OnTotalSteps(3)", with the thread it came on.
class RecordingObserver : public InstallerObserver {
 public:
  void OnStarted() override { Record("OnStarted"); }
  void OnStartingNewMainProcess(bool flag) override {
    Record("OnStartingNewMainProcess(" + std::to_string(flag) + ")");
  }
  void OnReturnedToPreviousMainProcess() override { Record("OnReturnedToPreviousMainProcess"); }
  void OnTotalSteps(int total) override { Record("OnTotalSteps(" + std::to_string(total) + ")"); }
  void OnStep() override { Record("OnStep"); }
  void OnError(int code, const std::wstring& path, const std::string& message) override {
    Record("OnError(" + std::to_string(code) + "," + base::WideToUTF8(path) + "," + message + ")");
  }
  void OnSuccess() override { Record("OnSuccess"); }
  void OnInstallerTerminated(bool success) override {
    Record("OnInstallerTerminated(" + std::to_string(success) + ")");
  }

  std::vector<std::string> calls;
  std::vector<DWORD> threads;

 protected:
  // Runs after each call is recorded, with its text (the last of |calls|).
  virtual void OnRecorded(const std::string& /*call*/) {}

 private:
  void Record(std::string call) {
    calls.push_back(std::move(call));
    threads.push_back(::GetCurrentThreadId());
    OnRecorded(calls.back());
  }
};

// Dispatches every received message to one observer, as the installer runner does, and counts the
// messages, whatever they hold.
class DispatchingHandler : public IpcMessageHandler {
 public:
  DispatchingHandler() { observers_.AddObserver(&observer); }
  ~DispatchingHandler() override { observers_.RemoveObserver(&observer); }

  void OnMessageReceived(const base::Pickle& message) override {
    ++received;
    DispatchInstallerMessage(message, observers_);
    if (received >= quit_at_ && quit_) {
      quit_at_ = SIZE_MAX;
      std::move(quit_).Run();
    }
  }

  // Runs |quit| once |count| messages have come in all.
  void QuitAt(size_t count, base::OnceClosure quit) {
    quit_at_ = count;
    quit_ = std::move(quit);
  }

  RecordingObserver observer;
  size_t received = 0;

 private:
  base::ObserverList<InstallerObserver> observers_;
  size_t quit_at_ = SIZE_MAX;
  base::OnceClosure quit_;
};

// Runs the current thread's loop until |handler| has received |count| messages in all, or a long
// time-out (a hang guard) has passed. True when they came.
inline bool RunUntilReceived(DispatchingHandler& handler, size_t count) {
  if (handler.received >= count)
    return true;
  base::RunLoop run_loop;
  handler.QuitAt(count, run_loop.QuitClosure());
  base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE, run_loop.QuitClosure(), base::TimeDelta::FromSeconds(30));
  run_loop.Run();
  return handler.received >= count;
}

// A mailslot name of this process that no other test uses.
inline std::wstring UniqueMailslotName(std::wstring_view tag) {
  static int counter = 0;
  return L"vn_ipc_test\\" + std::to_wstring(::GetCurrentProcessId()) + L"\\" + std::wstring(tag) +
         L"_" + std::to_wstring(++counter);
}

// Writes |bytes| into the mailslot |name| as one message, as any local process can.
inline bool WriteRaw(const std::wstring& name, const std::string& bytes) {
  const std::wstring path = L"\\\\.\\mailslot\\" + name;
  HANDLE mailslot = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mailslot == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(mailslot, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr);
  ::CloseHandle(mailslot);
  return ok && written == bytes.size();
}

// A mailslot read directly, without a receiver: shows exactly what was written into it.
class RawMailslot {
 public:
  explicit RawMailslot(const std::wstring& name)
      : handle_(::CreateMailslotW((L"\\\\.\\mailslot\\" + name).c_str(), 0, 0, nullptr)) {}
  ~RawMailslot() {
    if (is_valid())
      ::CloseHandle(handle_);
  }
  RawMailslot(const RawMailslot&) = delete;
  RawMailslot& operator=(const RawMailslot&) = delete;

  bool is_valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  // The messages waiting, oldest first.
  std::vector<std::string> ReadAll() {
    std::vector<std::string> messages;
    std::string buffer(8192, '\0');
    DWORD read = 0;
    while (::ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
      messages.push_back(buffer.substr(0, read));
    return messages;
  }

 private:
  HANDLE handle_;
};

}  // namespace ipc_test

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_IPC_TEST_UTIL_H_
