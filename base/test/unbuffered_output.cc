// Linked into every test program: its standard output is written as it is printed. The C runtime
// holds output to a file or pipe in a buffer until it is full or the program ends normally, so a test
// program that died abruptly (an exception, a call to ExitProcess from code under test) lost its last
// lines, often the one that said which test it was in.

#include <cstdio>

namespace {

const bool g_unbuffered = [] {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return true;
}();

}  // namespace
