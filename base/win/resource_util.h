#ifndef BASE_WIN_RESOURCE_UTIL_H_
#define BASE_WIN_RESOURCE_UTIL_H_

#include <windows.h>

#include <string>

namespace base::win {

// Finds the resource |resource_id| of |resource_type| in |module| (any language the loader picks) and
// points |data| and |length| at its bytes, which live as long as the module stays loaded.
bool GetResourceFromModule(HMODULE module, int resource_id, const wchar_t* resource_type,
                           const void** data, size_t* length);

// The same, copied into a string of exactly the resource's size (no terminator is expected).
bool GetResourceAsString(HMODULE module, int resource_id, const wchar_t* resource_type,
                         std::string* text);

}  // namespace base::win

#endif  // BASE_WIN_RESOURCE_UTIL_H_
