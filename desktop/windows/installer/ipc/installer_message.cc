#include "desktop/windows/installer/ipc/installer_message.h"

#include "base/logging.h"
#include "desktop/windows/installer/ipc/ipc_constants.h"

namespace {

// The bytes that a string field of |length| bytes takes: its count and its padded text.
size_t StringFieldSize(size_t length) {
  return sizeof(int) + (length + 3) / 4 * 4;
}

// The longest prefix of |text| of at most |max_bytes| that does not end inside a UTF-8 sequence.
std::string_view CutUTF8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes)
    return text;
  size_t end = max_bytes;
  // Back over continuation bytes to the lead byte of the cut sequence, which goes too.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

}  // namespace

std::unique_ptr<base::Pickle> CreateInstallerMessage(InstallerMessageType type) {
  auto message = std::make_unique<base::Pickle>();
  message->WriteString(kInstallerMessageSignature);
  message->WriteInt(type);
  return message;
}

std::unique_ptr<base::Pickle> CreateInstallerErrorMessage(int code, std::wstring_view path,
                                                          std::string_view message) {
  std::unique_ptr<base::Pickle> pickle = CreateInstallerMessage(IPC_MESSAGE_ERROR);
  pickle->WriteInt(code);
  pickle->WriteString16(path);
  const size_t used = pickle->size() + StringFieldSize(0);
  if (used > kMaxInstallerMessageSize) {
    LOG(ERROR) << "Installer error message does not fit the mailslot: " << code << "," << path;
    return nullptr;
  }
  const std::string_view text = CutUTF8(message, kMaxInstallerMessageSize - used);
  LOG_IF(WARNING, text.size() < message.size())
      << "Installer error message cut from " << message.size() << " to " << text.size()
      << " bytes";
  pickle->WriteString(text);
  return pickle;
}
