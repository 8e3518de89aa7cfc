/*
 * Turns one static registry table row into a reversible operation for one hive. Convert first
 * drops rows whose Windows version, hive filter or minimum stream rule them out. Otherwise it
 * makes either a key deletion or a value change. The key, the value name and any text data are
 * filled through ExpandPlaceholders. Each value write other than a value deletion is also recorded
 * in the resolver's install-log list when that list exists. The resolver is a borrowed pointer
 * that is dereferenced on every expansion, so it must stay alive while the converter is used.
 */
#include "desktop/windows/installer/service/reg_op_converter.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/logging.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/placeholder_resolver.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"

RegOpConverter::RegOpConverter(const RegOp& row, PlaceholderResolver* resolver)
    : row_(row), resolver_(resolver) {}

bool RegOpAppliesToHive(const RegOp& row, HKEY hive) {
  // A predefined hive handle carries its fixed value, so HKEY_CURRENT_USER compares equal to
  // kRegOpCurrentUser (0x80000001).
  return row.hive_filter == kRegOpAnyHive ||
         row.hive_filter == static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(hive));
}

std::wstring RegOpConverter::ExpandPlaceholders(const wchar_t* text) const {
  if (!text) return std::wstring();
  std::wstring result(text);
  size_t scan = 0;
  for (;;) {
    const size_t open = result.find(L'{', scan);
    if (open == std::wstring::npos) break;
    // A name runs from an opening brace to the next closing brace. A "{" with no "}" after it ends
    // the scan and leaves the rest unchanged.
    const size_t close = result.find(L'}', open + 1);
    if (close == std::wstring::npos) break;
    const std::wstring value = resolver_->ResolveVariable(result.substr(open + 1, close - open - 1));
    result.replace(open, close - open + 1, value);
    // Scanning resumes after the inserted value, so braces inside a value are never expanded. For
    // example, "{Product} Web Document" with Product = "Varnu" has open 0 and close 8; the scan
    // then resumes at 5.
    scan = open + value.size();
  }
  return result;
}

bool RegOpConverter::Convert(HKEY hive, std::unique_ptr<Operation>* operation) const {
  operation->reset();
  // A skipped row returns true with the operation left null. Callers tell this case from a failure
  // by the null pointer. The Windows version is compared as an int on the kit's scale.
  if (static_cast<int>(base::win::GetVersion()) < row_.min_windows_version ||
      !RegOpAppliesToHive(row_, hive) || ProductInfo::GetStreamId() < row_.min_stream) {
    return true;
  }

  // A key deletion needs no data and is never recorded in the install log.
  if (row_.type == kRegOpDeleteKey) {
    *operation =
        std::make_unique<RegKeyDeletion>(hive, ExpandPlaceholders(row_.key), row_.extra_access);
    return true;
  }

  std::vector<uint8_t> data;
  switch (row_.type) {
    case kRegOpDeleteValue:
    case REG_NONE:
      break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
      const std::wstring text = ExpandPlaceholders(row_.data.text);
      // An empty text is written as no bytes at all, not as a lone terminator.
      if (!text.empty()) {
        // The size includes the terminator: "abc" becomes (3 + 1) * 2 = 8 bytes.
        const size_t size = (text.size() + 1) * sizeof(wchar_t);
        data.resize(size);
        std::memcpy(data.data(), text.c_str(), size);
      }
      break;
    }
    case REG_BINARY:
      if (row_.data.binary)
        data.assign(row_.data.binary, row_.data.binary + std::strlen(row_.data.binary));
      break;
    case REG_DWORD:
      data.resize(sizeof(DWORD));
      std::memcpy(data.data(), &row_.data.dword, sizeof(DWORD));
      break;
    default:
      LOG(ERROR) << "Registry table row for " << row_.key << " has an unknown type " << row_.type;
      return false;
  }

  const std::wstring key = ExpandPlaceholders(row_.key);
  const std::wstring value_name = ExpandPlaceholders(row_.value_name);
  // The hive's log list may be null. In that case the operation is still made, but nothing is
  // recorded.
  std::vector<InstallLogRegistryKey>* log_list = resolver_->GetInstallLogList(hive);
  *operation = std::make_unique<RegValueChange>(hive, key, value_name, data.data(), row_.type,
                                                static_cast<DWORD>(data.size()), row_.extra_access);
  // Value deletions are not recorded, while REG_NONE rows with no bytes are. The clean level is
  // passed through unchanged for the log to apply later.
  if (log_list && row_.type != kRegOpDeleteValue) {
    RecordRegistryValue(key, log_list, value_name, data.data(), row_.type,
                        static_cast<DWORD>(data.size()), row_.clean_level);
  }
  return true;
}
