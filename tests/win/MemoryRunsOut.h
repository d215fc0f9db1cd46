#pragma once
// Memory that runs out, as when the system has none left to give: while an object of this class
// lives, operator new on the thread that made it succeeds a given number of times more and then
// raises std::bad_alloc. The test program's operator new and delete are replaced by malloc and
// free with that count added; other threads allocate as usual.
#include <cstddef>

class TMemoryRunsOut final {
 public:
  explicit TMemoryRunsOut(size_t allocationsLeft);
  ~TMemoryRunsOut();
  TMemoryRunsOut(const TMemoryRunsOut&) = delete;
  TMemoryRunsOut& operator=(const TMemoryRunsOut&) = delete;
};
