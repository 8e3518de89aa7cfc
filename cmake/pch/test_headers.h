// What the project's test units include besides the system headers, compiled once per build.
#ifndef CMAKE_PCH_TEST_HEADERS_H_
#define CMAKE_PCH_TEST_HEADERS_H_

#include "cmake/pch/system_headers.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

#endif  // CMAKE_PCH_TEST_HEADERS_H_
