#pragma once
// Chooses, in one place, the implementation of a system service: the system's own, unless a test
// put its own in place to record the calls.

template <class Service, class System>
class TChosenService {
 public:
  static Service& InUse() {
    static System system;
    return chosen_ != nullptr ? *chosen_ : system;
  }

  // nullptr returns to the system's own. The caller keeps ownership.
  static void Choose(Service* service) { chosen_ = service; }

 private:
  static inline Service* chosen_ = nullptr;
};
