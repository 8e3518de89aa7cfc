#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_HTTP_MULTIPART_BODY_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_HTTP_MULTIPART_BODY_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The bodies of the crash uploads: a multipart/form-data body, optionally gzip-compressed.
//
// Use: boundary = NewMultipartBoundary(); BuildMultipartBody(boundary, fields, files, &body); send it
// with the header MultipartContentType(boundary) (and "Content-Encoding: gzip" after
// GzipCompress(body, &gzipped)).

// One file part: the bytes sent and the names put into its Content-Disposition line.
struct MultipartFile {
  std::string part_name;
  std::string file_name;
  std::string content_type = "application/octet-stream";
  std::string contents;
};

using MultipartFields = std::vector<std::pair<std::string, std::string>>;

// 27 '-' and 16 upper-case hexadecimal digits from the system's random generator: a boundary that
// neither a report nor a crash-key value can predict and end the form with.
std::string NewMultipartBoundary();

// "multipart/form-data; boundary=" + |boundary|.
std::string MultipartContentType(std::string_view boundary);

// A form-field name of characters 32 to 127 other than '"', not empty.
bool IsValidFormFieldName(std::string_view name);

// The fields in the given order, then the files, each line ending in CR LF, and the closing line.
// False, with nothing built, for an empty boundary, an invalid field name, or a file part without a
// part name or a file name.
bool BuildMultipartBody(std::string_view boundary, const MultipartFields& fields,
                        const std::vector<MultipartFile>& files, std::string* body);

// |data| as one gzip member (deflate, with the gzip header and trailer). False when zlib fails.
bool GzipCompress(std::string_view data, std::string* compressed);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_HTTP_MULTIPART_BODY_H_
