/*
 * Builds the bytes of a crash upload: a random boundary, the Content-Type value that names it, a
 * checked multipart/form-data body, and a gzip copy of a finished body. NewMultipartBoundary's
 * result must be passed both to MultipartContentType and to BuildMultipartBody. Both builders
 * write their output only on success, by swapping in a finished local string.
 */
#include "desktop/windows/crash_reporter/http_multipart_body.h"

#include <cstdint>

#include "base/rand_util.h"
#include "base/strings/stringprintf.h"
#include "zlib.h"

namespace {

constexpr char kCrLf[] = "\r\n";
// With gzip's header (windowBits 15 + 16).
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

}  // namespace

std::string NewMultipartBoundary() {
  uint32_t random[2];
  base::RandBytes(random, sizeof(random));
  // Two random 32-bit words give 16 hex digits, and the 27 dashes bring every boundary to 43
  // characters.
  return base::StringPrintf("%s%08X%08X", std::string(27, '-').c_str(),
                            static_cast<unsigned>(random[0]), static_cast<unsigned>(random[1]));
}

std::string MultipartContentType(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

bool IsValidFormFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes are compared unsigned, so UTF-8 lead bytes (0x80 and up) are refused rather than read
    // as negative; 127 itself passes. A quote or a line break could end the Content-Disposition
    // header early.
    if (u < 32 || u > 127 || c == '"') return false;
  }
  return true;
}

bool BuildMultipartBody(std::string_view boundary, const MultipartFields& fields,
                        const std::vector<MultipartFile>& files, std::string* body) {
  // Every check runs before anything is appended, so a refusal leaves |body| as it was.
  if (boundary.empty()) return false;
  for (const auto& field : fields) {
    if (!IsValidFormFieldName(field.first)) return false;
  }
  for (const MultipartFile& file : files) {
    if (file.part_name.empty() || file.file_name.empty()) return false;
  }
  const std::string delimiter = "--" + std::string(boundary);
  std::string out;
  for (const auto& [name, value] : fields) {
    out += delimiter + kCrLf;
    out += "Content-Disposition: form-data; name=\"" + name + "\"" + kCrLf;
    out += kCrLf;
    out += value + kCrLf;
  }
  for (const MultipartFile& file : files) {
    out += delimiter + kCrLf;
    out += "Content-Disposition: form-data; name=\"" + file.part_name + "\"; filename=\"" +
           file.file_name + "\"" + kCrLf;
    out += "Content-Type: " + file.content_type + kCrLf;
    out += kCrLf;
    out += file.contents;
    out += kCrLf;
  }
  // With no fields and no files, the body is only the closing delimiter, for example "--B--\r\n".
  out += delimiter + "--" + kCrLf;
  body->swap(out);
  return true;
}

bool GzipCompress(std::string_view data, std::string* compressed) {
  z_stream stream = {};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // This gives 32 bytes beyond deflateBound's estimate, so one Z_FINISH call can finish the
  // stream; if it does not, the Z_STREAM_END check below refuses the result.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const size_t produced = out.size() - stream.avail_out;
  // The stream is freed before the result is checked, so a failed deflate still releases zlib's
  // state.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  out.resize(produced);
  compressed->swap(out);
  return true;
}
