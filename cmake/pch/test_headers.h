// What the project's test units compile once per build: the Windows headers, the parts of the standard
// library that most of them use, and the test framework. (Test code is built without optimisation,
// where GCC makes none of the false reports that keep the standard library out of the product's
// precompiled header.)
#ifndef CMAKE_PCH_TEST_HEADERS_H_
#define CMAKE_PCH_TEST_HEADERS_H_

#include "cmake/pch/product_headers.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

#endif  // CMAKE_PCH_TEST_HEADERS_H_
