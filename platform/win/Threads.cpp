/*
 * Starts threads through std::thread unless a test chose another starter, which Threads then
 * answers.
 */
#include "platform/win/Threads.h"

#include <utility>

#include "platform/rtl/ChosenService.h"

namespace {

class TSystemThreads final : public TThreads {
 public:
  // The std::thread constructor itself raises the std::system_error that the interface promises.
  std::thread Start(std::function<void()> work) override { return std::thread(std::move(work)); }
};

using TChosenThreads = TChosenService<TThreads, TSystemThreads>;

}  // namespace

TThreads& Threads() {
  return TChosenThreads::InUse();
}

void SetThreads(TThreads* threads) {
  TChosenThreads::Choose(threads);
}
