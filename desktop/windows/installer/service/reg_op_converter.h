#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_REG_OP_CONVERTER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_REG_OP_CONVERTER_H_

#include <windows.h>

#include <memory>
#include <string>

#include "desktop/windows/installer/service/reg_op.h"

class Operation;
class PlaceholderResolver;

// Turns one registry table row, for one hive, into one reversible operation with its placeholders filled.
class RegOpConverter {
 public:
  RegOpConverter(const RegOp& row, PlaceholderResolver* resolver);

  // Always resets |operation| first. True with an operation: execute it in the caller's transaction.
  // True without one: the row does not apply to this Windows version, hive or stream. False: the row's
  // type is not one a table can hold. A value written by the operation is recorded in the resolver's
  // install-log list (when it has one) as the operation is made.
  bool Convert(HKEY hive, std::unique_ptr<Operation>* operation) const;

  // |text| with every "{Name}" replaced by the resolver's value; values are never expanded again.
  std::wstring ExpandPlaceholders(const wchar_t* text) const;

 private:
  const RegOp row_;
  PlaceholderResolver* const resolver_;
};

// The row's hive filter matches |hive| (0 matches every hive).
bool RegOpAppliesToHive(const RegOp& row, HKEY hive);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_REG_OP_CONVERTER_H_
