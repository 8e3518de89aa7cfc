#ifndef TESTS_HTTP_TEST_SERVER_H_
#define TESTS_HTTP_TEST_SERVER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/values.h"

// The test's side of tests/http_test_server.py, which the test runner starts on 127.0.0.1 and names
// by its port in VN_TEST_HTTP_PORT (vn_test(... HTTP_SERVER)). Scripts are sent and the request log
// read over plain sockets, never through the code under test.
class TestHttpServer {
 public:
  // Not connected when VN_TEST_HTTP_PORT is missing (see available()).
  TestHttpServer();

  bool available() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by |path|.
  std::wstring Url(std::string_view path) const;
  std::wstring Url(std::wstring_view path) const;

  // Forgets every script and the log; releases stalled replies. False when the server is
  // unreachable.
  bool Reset();
  // Replaces the replies of the paths in |script| ({"<path>": [reply, ...]}; see the script's
  // notes).
  bool Script(const base::Value::Dict& script);
  bool Release();
  // The requests served since the last Reset, oldest first.
  base::Value::List Requests();

  // A reply with |status| and |body|, for building scripts.
  static base::Value::Dict Reply(int status, std::string_view body = {});
  // The same with a body of any bytes.
  static base::Value::Dict BinaryReply(int status, std::string_view body);
  // A reply with |status| and the header "Location: <location>".
  static base::Value::Dict RedirectReply(std::string_view location, int status = 303);
  // No reply at all: the connection stays silent until Release, Reset, the client gives up, or
  // 30 s pass.
  static base::Value::Dict NoAnswerReply();

  // Of a logged request with a multipart/form-data body (gunzipped by the server when it came with
  // "Content-Encoding: gzip"): the text of form field |name|, or nothing.
  static std::optional<std::string> FormField(const base::Value::Dict& request,
                                              std::string_view name);
  // The bytes of file part |name| and, when asked, its file name; nothing when there is no such
  // part.
  static std::optional<std::string> FormFile(const base::Value::Dict& request,
                                             std::string_view name,
                                             std::string* file_name = nullptr);

 private:
  // One request on a connection of its own; the response body, or nothing when it failed.
  bool Call(std::string_view method, std::string_view path, std::string_view body,
            std::string* response_body);

  uint16_t port_ = 0;
};

#endif  // TESTS_HTTP_TEST_SERVER_H_
