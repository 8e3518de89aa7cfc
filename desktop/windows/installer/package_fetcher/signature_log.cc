/*
 * A text sink that writes each signer line with a "Level N: " prefix into its string buffer.
 */
#include "desktop/windows/installer/package_fetcher/signature_log.h"

// Writes only the prefix. The caller appends the line's text through Write on the returned sink,
// so each log line reads, for example, "Level 1: Tried signer ...".
SignatureLogSink& TextSignatureLogSink::Level(int depth) {
  text_ << "Level " << depth << ": ";
  return *this;
}

std::ostream& TextSignatureLogSink::Write(std::string_view text) {
  return text_ << text;
}
