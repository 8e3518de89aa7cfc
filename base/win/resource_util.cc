/*
 * Finds a resource in a loaded module and exposes its bytes in place; GetResourceAsString copies
 * those bytes into a std::string. Any failed step returns false and leaves the outputs unchanged.
 */
#include "base/win/resource_util.h"

namespace base::win {

bool GetResourceFromModule(HMODULE module, int resource_id, const wchar_t* resource_type,
                           const void** data, size_t* length) {
  if (!module) return false;
  HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(resource_id), resource_type);
  if (!info) return false;
  // The size is read before loading; a resource of size 0 passes and yields length 0.
  const DWORD size = ::SizeofResource(module, info);
  HGLOBAL handle = ::LoadResource(module, info);
  if (!handle) return false;
  const void* bytes = ::LockResource(handle);
  if (!bytes) return false;
  *data = bytes;
  *length = size;
  return true;
}

bool GetResourceAsString(HMODULE module, int resource_id, const wchar_t* resource_type,
                         std::string* text) {
  const void* data = nullptr;
  size_t length = 0;
  if (!GetResourceFromModule(module, resource_id, resource_type, &data, &length)) return false;
  // The length, not a terminator, sets the size, so zero bytes inside the resource are kept.
  text->assign(static_cast<const char*>(data), length);
  return true;
}

}  // namespace base::win
