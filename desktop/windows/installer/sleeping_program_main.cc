// A program that does not end by itself within any test: it sleeps for ten minutes, whatever its
// command line.

#include <windows.h>

int main() {
  ::Sleep(10 * 60 * 1000);
  return 0;
}
