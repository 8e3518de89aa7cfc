/*
 * Records download events into Stats nodes. DownloadErrorRecorder overwrites two prefixed integers
 * with the latest WinINet error and HTTP status. DownloadChunkRecorder appends a list entry at
 * each OnRequestStarted and writes later events into that entry until the next start replaces
 * chunk_. Its counter advances per OnRequestFinished call, not per entry.
 */
#include "desktop/windows/installer/package_fetcher/download_recorders.h"

#include <utility>

#include "base/strings/utf_string_conversions.h"

namespace {

// Statistics integers are ints; WinINet codes and byte counts are unsigned 32-bit.
int AsStatsInteger(uint32_t value) { return static_cast<int>(value); }

}  // namespace

DownloadErrorRecorder::DownloadErrorRecorder(const Stats& node, std::string prefix)
    : node_(node), prefix_(std::move(prefix)) {}

void DownloadErrorRecorder::OnWininetError(uint32_t error) {
  node_.SetInteger(prefix_ + "wininet_error", AsStatsInteger(error));
}

void DownloadErrorRecorder::OnHttpStatus(uint32_t status) {
  node_.SetInteger(prefix_ + "http_status", AsStatsInteger(status));
}

DownloadChunkRecorder::DownloadChunkRecorder(const Stats& parent, std::string list_key)
    : parent_(parent), list_key_(std::move(list_key)) {}

void DownloadChunkRecorder::OnRequestStarted(uint32_t range_start) {
  // Each start appends a fresh entry, and chunk_ refers to it until the next start.
  chunk_ = parent_.AppendListEntry(list_key_);
  chunk_.SetInteger("chunk_start", AsStatsInteger(range_start));
  // The number is how many OnRequestFinished calls came before this start, so the first request
  // gets 0.
  chunk_.SetInteger("chunk_number", chunk_counter_);
  chunk_.RecordTime("chunk_start_time");
}

void DownloadChunkRecorder::OnServerAddress(const std::string& address) {
  chunk_.SetString("ip", address);
}

void DownloadChunkRecorder::OnRedirected(const std::wstring& address) {
  chunk_.SetString("redirected_url", base::WideToUTF8(address));
}

void DownloadChunkRecorder::OnHeader(const std::wstring& name, const std::wstring& value) {
  // Each header goes under "headers." followed by its name, with both name and value converted to
  // UTF-8.
  chunk_.SetString("headers." + base::WideToUTF8(name), base::WideToUTF8(value));
}

void DownloadChunkRecorder::OnWininetError(uint32_t error) {
  chunk_.SetInteger("wininet_error", AsStatsInteger(error));
}

void DownloadChunkRecorder::OnHttpStatus(uint32_t status) {
  chunk_.SetInteger("http_status", AsStatsInteger(status));
}

void DownloadChunkRecorder::OnRetry(int retry_count) {
  chunk_.SetInteger("retry_count", retry_count);
}

void DownloadChunkRecorder::OnRequestFinished(uint32_t received) {
  // The count received is the download's running total, not the size of this request.
  chunk_.SetInteger("chunk_end", AsStatsInteger(received));
  chunk_.RecordTime("chunk_end_time");
  ++chunk_counter_;
}
