// The minidump upload's transport against collectors that never answer or never finish their reply.
// The loopback server here is the test's own: it answers one request with a body that never ends, or
// not at all.

#include <winsock2.h>
#include <ws2tcpip.h>

#include "desktop/windows/crash_reporter/winhttp_transport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace {

// Accepts one connection on 127.0.0.1, takes the request in, then sends a 200 reply whose chunked
// body goes on until the client goes away or the server is destroyed; when |silent|, sends nothing
// and keeps the connection open until then.
class EndlessReplyServer {
 public:
  explicit EndlessReplyServer(bool silent = false) : silent_(silent) {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (listener_ == INVALID_SOCKET ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EndlessReplyServer() {
    stop_ = true;
    ::closesocket(listener_);
    // Ends a silent server's wait for the client.
    if (client_ != INVALID_SOCKET) ::closesocket(client_);
    if (thread_.joinable()) thread_.join();
    if (started_) ::WSACleanup();
  }

  int port() const { return port_; }
  // Body bytes sent so far.
  size_t sent() const { return sent_; }

 private:
  void Serve() {
    const SOCKET client = ::accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    // The request's head and whatever of its body has come; the reply does not wait for more.
    char request[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int got = ::recv(client, request, sizeof(request), 0);
      if (got <= 0) break;
      head.append(request, got);
    }
    if (silent_) {
      client_ = client;
      while (!stop_ && ::recv(client, request, sizeof(request), 0) > 0) {
      }
      return;
    }
    const std::string reply_head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk = "1000\r\n" + std::string(0x1000, 'x') + "\r\n";
    bool ok = ::send(client, reply_head.data(), static_cast<int>(reply_head.size()), 0) > 0;
    while (ok && !stop_) {
      ok = ::send(client, chunk.data(), static_cast<int>(chunk.size()), 0) ==
           static_cast<int>(chunk.size());
      if (ok) sent_ += 0x1000;
    }
    ::closesocket(client);
  }

  const bool silent_;
  std::atomic<SOCKET> client_{INVALID_SOCKET};
  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0};
};

// A collector whose reply never ends: the upload reads what its limit allows and is done.
TEST(WinHttpTransportTest, AReplyWithoutEndIsReadOnlyUpToItsLimit) {
  EndlessReplyServer server;
  ASSERT_NE(0, server.port());
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"/submit";
  // Shared with the upload's thread, which may outlive the test when it hangs.
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> done = result->get_future();
  std::thread upload([result, url] {
    int status = 0;
    result->set_value(PostOverWinHttp(url, L"test", {{L"Content-Type", L"text/plain"}}, "dump",
                                      &status) &&
                      status == 200);
  });
  // A hang guard: the reply goes on for ever.
  const bool ended = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) {
    upload.detach();
    FAIL() << "the upload did not end";
  }
  upload.join();
  EXPECT_TRUE(done.get());
  EXPECT_GE(server.sent(), kMinidumpUploadLimits.max_reply_size);
}

// A collector that takes the upload and never answers: the upload gives up once it has received
// nothing for its limit (short here; a second).
TEST(WinHttpTransportTest, ACollectorThatNeverAnswersEndsTheUpload) {
  EndlessReplyServer server(/*silent=*/true);
  ASSERT_NE(0, server.port());
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"/submit";
  WinHttpLimits limits = kMinidumpUploadLimits;
  limits.receive_timeout_ms = 1000;
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> done = result->get_future();
  std::thread upload([result, url, limits] {
    int status = 0;
    result->set_value(PostOverWinHttp(url, L"test", {{L"Content-Type", L"text/plain"}}, "dump",
                                      &status, limits));
  });
  // A hang guard, below the time-out a request has when none is set.
  const bool ended = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!ended) {
    upload.detach();
    FAIL() << "the upload did not end";
  }
  upload.join();
  EXPECT_FALSE(done.get());
}

}  // namespace
