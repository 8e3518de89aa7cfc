/*
 * Talks to the loopback test HTTP server over raw Winsock sockets. The constructor reads the port
 * from VN_TEST_HTTP_PORT, and the control calls (Reset, Script, Release, Requests) each send one
 * HTTP/1.0 request through Call to a /__control path. Static helpers build the reply dictionaries
 * that scripts hold, and read form fields and base64-encoded files back out of logged requests.
 * With no port set, every Call returns false without touching the network.
 */
#include "tests/http_test_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

#include "base/base64.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"

namespace {

// Pairs WSAStartup with WSACleanup for one scope, so each Call balances its own Winsock use;
// cleanup runs only when startup succeeded.
class WinsockUser {
 public:
  WinsockUser() { ok_ = ::WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~WinsockUser() {
    if (ok_) ::WSACleanup();
  }
  bool ok() const { return ok_; }

 private:
  WSADATA data_;
  bool ok_ = false;
};

}  // namespace

TestHttpServer::TestHttpServer() {
  const char* port = std::getenv("VN_TEST_HTTP_PORT");
  unsigned value = 0;
  // Port 0 and values above 65535 leave port_ at 0, so available() stays false; for example
  // "70000" is rejected instead of being cast down to 4464.
  if (port && base::StringToUint(port, &value) && value > 0 && value < 65536)
    port_ = static_cast<uint16_t>(value);
}

std::wstring TestHttpServer::Url(std::string_view path) const {
  // Converts the UTF-8 path and forwards it to the wide overload.
  return Url(std::wstring_view(base::UTF8ToWide(path)));
}

std::wstring TestHttpServer::Url(std::wstring_view path) const {
  return L"http://127.0.0.1:" + std::to_wstring(port_) + std::wstring(path);
}

bool TestHttpServer::Reset() {
  std::string ignored;
  return Call("POST", "/__control/reset", "", &ignored);
}

bool TestHttpServer::Script(const base::Value::Dict& script) {
  std::string json;
  std::string ignored;
  // JSONWriter takes a Value, so the dict is cloned into one; when serialization fails, no request
  // is sent.
  return base::JSONWriter::Write(base::Value(script.Clone()), &json) &&
         Call("POST", "/__control/script", json, &ignored);
}

bool TestHttpServer::Release() {
  std::string ignored;
  return Call("POST", "/__control/release", "", &ignored);
}

base::Value::List TestHttpServer::Requests() {
  std::string json;
  // An unreachable server and a log that is not a JSON list both yield an empty list, the same as
  // a log with no requests.
  if (!Call("GET", "/__control/log", "", &json)) return base::Value::List();
  std::optional<base::Value> value = base::JSONReader::Read(json);
  if (!value || !value->is_list()) return base::Value::List();
  return std::move(*value).TakeList();
}

// static
base::Value::Dict TestHttpServer::Reply(int status, std::string_view body) {
  base::Value::Dict reply;
  reply.Set("status", status);
  reply.Set("body", std::string(body));
  return reply;
}

// static
base::Value::Dict TestHttpServer::BinaryReply(int status, std::string_view body) {
  base::Value::Dict reply;
  reply.Set("status", status);
  reply.Set("body_b64", base::Base64Encode(body));
  return reply;
}

// static
base::Value::Dict TestHttpServer::RedirectReply(std::string_view location, int status) {
  // Reply with its default empty body supplies the status, and the headers go in a nested dict.
  base::Value::Dict reply = Reply(status);
  base::Value::Dict headers;
  headers.Set("Location", location);
  reply.Set("headers", std::move(headers));
  return reply;
}

// static
base::Value::Dict TestHttpServer::NoAnswerReply() {
  base::Value::Dict reply;
  reply.Set("no_answer", true);
  return reply;
}

// static
std::optional<std::string> TestHttpServer::FormField(const base::Value::Dict& request,
                                                     std::string_view name) {
  // A missing "form.fields" dict or a field that is not a string both yield nothing.
  const base::Value::Dict* fields = request.FindDictByDottedPath("form.fields");
  const std::string* value = fields ? fields->FindString(name) : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

// static
std::optional<std::string> TestHttpServer::FormFile(const base::Value::Dict& request,
                                                    std::string_view name,
                                                    std::string* file_name) {
  const base::Value::Dict* files = request.FindDictByDottedPath("form.files");
  const base::Value::Dict* part = files ? files->FindDict(name) : nullptr;
  const std::string* encoded = part ? part->FindString("data_b64") : nullptr;
  std::string data;
  // Base64 that does not decode is treated like a missing part.
  if (!encoded || !base::Base64Decode(*encoded, &data)) return std::nullopt;
  if (file_name) {
    // part cannot be null here because encoded was found in it; a missing "filename" gives an
    // empty name.
    const std::string* given = part->FindString("filename");
    *file_name = given ? *given : std::string();
  }
  return data;
}

bool TestHttpServer::Call(std::string_view method, std::string_view path, std::string_view body,
                          std::string* response_body) {
  if (!port_) return false;
  WinsockUser winsock;
  if (!winsock.ok()) return false;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string request =
      std::string(method) + " " + std::string(path) +
      " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + std::string(body);
  std::string response;
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  for (size_t sent = 0; ok && sent < request.size();) {
    const int n = ::send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    ok = n > 0;
    // send may take fewer bytes than offered, so the loop resumes from the offset until everything
    // is sent or an error occurs.
    sent += ok ? n : 0;
  }
  char buffer[4096];
  // The loop ends when recv returns 0, meaning the server closed the connection after its reply.
  for (int n; ok && (n = ::recv(s, buffer, sizeof(buffer), 0)) != 0;) {
    ok = n > 0;
    if (ok) response.append(buffer, n);
  }
  ::closesocket(s);
  const size_t body_start = response.find("\r\n\r\n");
  // The status code is read right after "HTTP/1.x" at offset 8. Only 200 is accepted, and the
  // response must also contain the blank line that ends the headers.
  if (!ok || response.compare(8, 5, " 200 ") != 0 || body_start == std::string::npos) {
    LOG(ERROR) << "The test HTTP server did not answer " << path;
    return false;
  }
  *response_body = response.substr(body_start + 4);
  return true;
}
