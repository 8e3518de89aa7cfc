#ifndef BASE_TEST_TEST_RANDOM_H_
#define BASE_TEST_TEST_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <random>

namespace base::test {

// Reproducible random choices for generated test cases: the same seed gives the same cases.
class TestRandom {
 public:
  explicit TestRandom(uint32_t seed) : engine_(seed) {}
  uint32_t Next() { return engine_(); }
  // In [0, n).
  size_t Below(size_t n) { return static_cast<size_t>(engine_() % n); }
  bool OneIn(size_t n) { return Below(n) == 0; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) { return items[Below(N)]; }

 private:
  std::mt19937 engine_;
};

}  // namespace base::test

#endif  // BASE_TEST_TEST_RANDOM_H_
