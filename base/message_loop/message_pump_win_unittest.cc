#include "base/message_loop/message_pump_win.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/current_thread.h"
#include "base/task/single_thread_task_executor.h"
#include "base/threading/thread.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {
namespace {

constexpr UINT kMsgStart = WM_APP + 1;
constexpr TimeDelta kTimeout = TimeDelta::FromSeconds(60);

// A hidden window whose handler for kMsgStart runs a message loop of its own (as a modal dialog or a
// message box does) until a task posted from another thread has run on this thread.
struct ModalLoopWindow {
  Thread* poster = nullptr;
  scoped_refptr<SingleThreadTaskRunner> ui_runner;
  bool task_ran = false;
  DWORD task_thread = 0;
  bool message_handled = false;
  RepeatingClosure quit;

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ModalLoopWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message != kMsgStart || !self)
      return ::DefWindowProcW(hwnd, message, wparam, lparam);
    self->poster->task_runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](scoped_refptr<SingleThreadTaskRunner> ui_runner, ModalLoopWindow* self) {
                         ui_runner->PostTask(FROM_HERE, BindOnce(
                                                            [](ModalLoopWindow* self) {
                                                              self->task_ran = true;
                                                              self->task_thread = ::GetCurrentThreadId();
                                                            },
                                                            self));
                       },
                       self->ui_runner, self));
    MSG msg;
    while (!self->task_ran && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    self->message_handled = true;
    self->quit.Run();
    return 0;
  }
};

TEST(MessagePumpForUITest, TasksRunInsideAForeignMessageLoop) {
  SingleThreadTaskExecutor executor(MessagePumpType::UI);
  EXPECT_TRUE(CurrentUIThread::IsSet());
  Thread poster("Poster");
  ASSERT_TRUE(poster.Start());

  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &ModalLoopWindow::WndProc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"ModalLoopWindowTest";
  ASSERT_NE(0, ::RegisterClassExW(&window_class));
  HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, window_class.hInstance, nullptr);
  ASSERT_TRUE(window);
  ModalLoopWindow state;
  state.poster = &poster;
  state.ui_runner = executor.task_runner();
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));

  RunLoop run_loop;
  state.quit = run_loop.QuitClosure();
  ASSERT_TRUE(::PostMessageW(window, kMsgStart, 0, 0));
  run_loop.Run();

  EXPECT_TRUE(state.message_handled);
  EXPECT_TRUE(state.task_ran);
  EXPECT_EQ(::GetCurrentThreadId(), state.task_thread);
  ::DestroyWindow(window);
  ::UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
}

// The loops around the code that posts the quit message, outermost first: RunLoops, and the modal loop
// of a dialog box running in a task of the loop around it.
enum class Loop { kRunLoop, kModalDialog };

constexpr int kQuitExitCode = 42;
// Ends a loop that the quit message never reaches, so that the test fails instead of hanging.
constexpr TimeDelta kQuitTimeout = TimeDelta::FromSeconds(10);
constexpr INT_PTR kDialogTimedOut = 1000;

void RunLoops(const std::vector<Loop>* loops, size_t level, std::vector<std::string>* ended);

struct DialogState {
  const std::vector<Loop>* loops;
  size_t level;
  std::vector<std::string>* ended;
};

INT_PTR CALLBACK QuitTestDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  (void)wparam;
  if (message == WM_INITDIALOG) {
    auto* state = reinterpret_cast<DialogState*>(lparam);
    SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE, BindOnce(&RunLoops, state->loops, state->level + 1, state->ended));
    ::SetTimer(dialog, 1, static_cast<UINT>(kQuitTimeout.InMilliseconds()), nullptr);
    return TRUE;
  }
  if (message == WM_TIMER) {
    ::EndDialog(dialog, kDialogTimedOut);
    return TRUE;
  }
  return FALSE;
}

// Runs loops[level] and, inside it, the loops after it; the innermost posts the quit message.
void RunLoops(const std::vector<Loop>* loops, size_t level, std::vector<std::string>* ended) {
  const std::string name = std::to_string(level);
  if (level == loops->size()) {
    ::PostQuitMessage(kQuitExitCode);
    return;
  }
  if ((*loops)[level] == Loop::kRunLoop) {
    RunLoop run_loop;
    scoped_refptr<SingleThreadTaskRunner> runner = SingleThreadTaskRunner::GetCurrentDefault();
    runner->PostTask(FROM_HERE, BindOnce(&RunLoops, loops, level + 1, ended));
    runner->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kQuitTimeout);
    run_loop.Run();
    const std::optional<int> code = run_loop.quit_message_exit_code();
    ended->push_back("RunLoop " + name + ": " + (code ? std::to_string(*code) : "no quit message"));
    return;
  }
  // An empty message-only dialog (it needs no desktop): the template, then no menu, the default
  // class and no caption.
  struct {
    DLGTEMPLATE dialog;
    WORD menu, window_class, caption;
  } dialog_template = {};
  dialog_template.dialog.style = WS_CHILD;
  DialogState state{loops, level, ended};
  const INT_PTR result = ::DialogBoxIndirectParamW(
      ::GetModuleHandleW(nullptr), &dialog_template.dialog, HWND_MESSAGE, &QuitTestDialogProc,
      reinterpret_cast<LPARAM>(&state));
  ended->push_back("dialog " + name + ": " +
                   (result == kDialogTimedOut ? "timed out" : result == -1 ? "not shown" : "ended"));
}

// The quit message ends every loop around the code that posts it, innermost first, each of them
// seeing its exit code; the outermost consumes it.
TEST(MessagePumpForUITest, QuitMessageEndsEveryLoopOutwards) {
  struct Case {
    const char* name;
    std::vector<Loop> loops;
    std::vector<std::string> ended;
  };
  const Case kCases[] = {
      {"outermost", {Loop::kRunLoop}, {"RunLoop 0: 42"}},
      {"nested", {Loop::kRunLoop, Loop::kRunLoop}, {"RunLoop 1: 42", "RunLoop 0: 42"}},
      {"nested twice",
       {Loop::kRunLoop, Loop::kRunLoop, Loop::kRunLoop},
       {"RunLoop 2: 42", "RunLoop 1: 42", "RunLoop 0: 42"}},
      // A task that runs inside a message box or dialog box runs a RunLoop.
      {"nested in a modal dialog",
       {Loop::kRunLoop, Loop::kModalDialog, Loop::kRunLoop},
       {"RunLoop 2: 42", "dialog 1: ended", "RunLoop 0: 42"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SingleThreadTaskExecutor executor(MessagePumpType::UI);
    std::vector<std::string> ended;
    RunLoops(&c.loops, 0, &ended);
    EXPECT_EQ(c.ended, ended);
    MSG msg;
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "the outermost loop left the quit message in the queue";
  }
}

// Records what it sees and answers each message with an action chosen by its wParam.
class RecordingDispatcher : public MessagePumpDispatcher {
 public:
  uint32_t Dispatch(const MSG& msg) override {
    if (msg.message != kMsgStart) return POST_DISPATCH_PERFORM_DEFAULT;
    seen.push_back(static_cast<int>(msg.lParam));
    return static_cast<uint32_t>(msg.wParam);
  }
  std::vector<int> seen;
};

// A message-only window that records the messages that reach it.
struct RecordingWindow {
  std::vector<int> received;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<RecordingWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == kMsgStart) {
      self->received.push_back(static_cast<int>(lparam));
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
};

// The dispatcher of a run loop sees each message first; the window gets only those it passes on,
// and a quit answer ends that loop.
TEST(MessagePumpForUITest, DispatcherSeesMessagesBeforeTheirWindow) {
  SingleThreadTaskExecutor executor(MessagePumpType::UI);
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = &RecordingWindow::WndProc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VnDispatcherTestWindow";
  ::RegisterClassW(&window_class);
  RecordingWindow record;
  HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, window_class.hInstance, nullptr);
  ASSERT_TRUE(window);
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record));

  using D = MessagePumpDispatcher;
  ::PostMessageW(window, kMsgStart, D::POST_DISPATCH_PERFORM_DEFAULT, 1);
  ::PostMessageW(window, kMsgStart, D::POST_DISPATCH_NONE, 2);
  ::PostMessageW(window, kMsgStart, D::POST_DISPATCH_QUIT_LOOP | D::POST_DISPATCH_PERFORM_DEFAULT, 3);
  ::PostMessageW(window, kMsgStart, D::POST_DISPATCH_PERFORM_DEFAULT, 4);
  RecordingDispatcher dispatcher;
  RunLoop loop(&dispatcher);
  loop.Run();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), dispatcher.seen);
  EXPECT_EQ((std::vector<int>{1, 3}), record.received);

  // A loop without a dispatcher delivers what is left.
  RunLoop().RunUntilIdle();
  EXPECT_EQ((std::vector<int>{1, 3, 4}), record.received);
  ::DestroyWindow(window);
}

// Reads from a named pipe on the IO thread; the completion arrives through the registered handler.
class PipeReader : public MessagePumpForIO::IOHandler {
 public:
  explicit PipeReader(HANDLE pipe) : pipe_(pipe) {}

  void StartRead() {
    ASSERT_TRUE(CurrentIOThread::Get().RegisterIOHandler(pipe_, this));
    const BOOL ok = ::ReadFile(pipe_, buffer_, sizeof(buffer_), nullptr, &context_.overlapped);
    ASSERT_TRUE(ok || ::GetLastError() == ERROR_IO_PENDING) << ::GetLastError();
    read_started_.Signal();
  }

  void OnIOCompleted(MessagePumpForIO::IOContext* context, DWORD bytes, DWORD error) override {
    completed_on_ = ::GetCurrentThreadId();
    right_context_ = context == &context_;
    error_ = error;
    data_.assign(buffer_, bytes);
    done_.Signal();
  }

  WaitableEvent read_started_;
  WaitableEvent done_;
  DWORD completed_on_ = 0;
  bool right_context_ = false;
  DWORD error_ = 1;
  std::string data_;

 private:
  HANDLE pipe_;
  MessagePumpForIO::IOContext context_;
  char buffer_[64];
};

TEST(MessagePumpForIOTest, OverlappedPipeReadCompletesOnTheIOThread) {
  const std::wstring name = L"\\\\.\\pipe\\vn_io_pump_test_" + std::to_wstring(::GetCurrentProcessId());
  win::ScopedHandle server(::CreateNamedPipeW(name.c_str(),
                                              PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                              PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0, nullptr));
  ASSERT_TRUE(server.is_valid());
  win::ScopedHandle client(
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client.is_valid());

  Thread io_thread("IO");
  Thread::Options options;
  options.message_pump_type = MessagePumpType::IO;
  ASSERT_TRUE(io_thread.StartWithOptions(options));
  const DWORD io_thread_id = io_thread.GetThreadId();
  PipeReader reader(server.get());
  io_thread.task_runner()->PostTask(FROM_HERE,
                                    BindOnce(&PipeReader::StartRead, Unretained(&reader)));
  ASSERT_TRUE(reader.read_started_.TimedWait(kTimeout));

  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(client.get(), "hello", 5, &written, nullptr));
  ASSERT_TRUE(reader.done_.TimedWait(kTimeout));
  io_thread.Stop();
  EXPECT_TRUE(reader.right_context_);
  EXPECT_EQ(0u, reader.error_);
  EXPECT_EQ("hello", reader.data_);
  EXPECT_EQ(io_thread_id, reader.completed_on_);
}

// A pending pipe read that a handler can cancel, as a handler does when it goes away.
class CancellableReader : public MessagePumpForIO::IOHandler {
 public:
  CancellableReader(const std::wstring& name) {
    server_.Set(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0, nullptr));
    client_.Set(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }

  bool Start() {
    if (!server_.is_valid() || !client_.is_valid() ||
        !CurrentIOThread::Get().RegisterIOHandler(server_.get(), this))
      return false;
    return ::ReadFile(server_.get(), buffer_, sizeof(buffer_), nullptr, &context_.overlapped) ||
           ::GetLastError() == ERROR_IO_PENDING;
  }
  bool Write(const char* text) {
    DWORD written = 0;
    return ::WriteFile(client_.get(), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  }
  bool Cancel() { return ::CancelIo(server_.get()); }
  bool Finished() const { return HasOverlappedIoCompleted(&context_.overlapped); }

  void OnIOCompleted(MessagePumpForIO::IOContext* context, DWORD bytes, DWORD error) override {
    EXPECT_EQ(&context_, context);
    completions.push_back(error == 0 ? std::string(buffer_, bytes) : "error " + std::to_string(error));
  }

  std::vector<std::string> completions;

 private:
  win::ScopedHandle server_;
  win::ScopedHandle client_;
  MessagePumpForIO::IOContext context_;
  char buffer_[64];
};

// Two pending pipe reads on this thread's I/O loop: |other|'s has completed, and |going| waits
// for the end of its cancelled read, which sets |other|'s completion aside.
void SetOtherCompletionAside(CancellableReader& going, CancellableReader& other) {
  ASSERT_TRUE(going.Start());
  ASSERT_TRUE(other.Start());
  ASSERT_TRUE(other.Write("hello"));
  // The other read's completion is to reach the port before the cancelled one.
  const TimeTicks deadline = TimeTicks::Now() + kTimeout;
  while (!other.Finished() && TimeTicks::Now() < deadline)
    ::Sleep(1);
  ASSERT_TRUE(other.Finished());
  ASSERT_TRUE(going.Cancel());
  ASSERT_TRUE(CurrentIOThread::Get().WaitForIOCompletion(
      static_cast<DWORD>(kTimeout.InMilliseconds()), &going));
}

std::wstring PipePrefix() {
  return L"\\\\.\\pipe\\vn_io_pump_filter_" + std::to_wstring(::GetCurrentProcessId()) + L"_";
}

// A handler waiting for the end of its cancelled read gets exactly that completion; another
// handler's completion that came first is handed out by the loop afterwards, not lost and not
// delivered into the middle of the wait.
TEST(MessagePumpForIOTest, FilteredWaitSetsOtherCompletionsAside) {
  SingleThreadTaskExecutor executor(MessagePumpType::IO);
  CancellableReader going(PipePrefix() + L"going");
  CancellableReader other(PipePrefix() + L"other");
  ASSERT_NO_FATAL_FAILURE(SetOtherCompletionAside(going, other));
  EXPECT_EQ(std::vector<std::string>{"error " + std::to_string(ERROR_OPERATION_ABORTED)},
            going.completions);
  EXPECT_TRUE(other.completions.empty());

  RunLoop().RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>{"hello"}, other.completions);
  EXPECT_EQ(1u, going.completions.size());
}

// A handler whose completion was set aside, and which goes away before the loop hands it out,
// finds it with a wait of its own instead of waiting for ever for a completion the port no longer
// holds.
TEST(MessagePumpForIOTest, FilteredWaitFindsACompletionSetAsideBefore) {
  SingleThreadTaskExecutor executor(MessagePumpType::IO);
  CancellableReader going(PipePrefix() + L"going2");
  CancellableReader other(PipePrefix() + L"other2");
  ASSERT_NO_FATAL_FAILURE(SetOtherCompletionAside(going, other));
  ASSERT_TRUE(other.completions.empty());

  EXPECT_TRUE(CurrentIOThread::Get().WaitForIOCompletion(0, &other));
  EXPECT_EQ(std::vector<std::string>{"hello"}, other.completions);
  // Handed out once only.
  RunLoop().RunUntilIdle();
  EXPECT_EQ(1u, other.completions.size());
}

}  // namespace
}  // namespace base
