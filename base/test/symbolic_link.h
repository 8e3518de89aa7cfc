#ifndef BASE_TEST_SYMBOLIC_LINK_H_
#define BASE_TEST_SYMBOLIC_LINK_H_

#include "base/files/file_path.h"

namespace base::test {

// Puts a symbolic link at |link| that leads to the file or folder |target|: the system's own where it makes
// working ones, else a Unix one through the Unix side of a compatibility layer (Wine makes no
// working links itself but follows Unix ones). False when neither can be made.
bool PlantSymbolicLink(const FilePath& link, const FilePath& target);

}  // namespace base::test

#endif  // BASE_TEST_SYMBOLIC_LINK_H_
