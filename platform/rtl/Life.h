#pragma once
// The life of an object that calls out to handlers, any of which may destroy it: a view taken
// before the call tells afterwards whether anything of the object may still be touched.
#include <memory>

using TLife = std::weak_ptr<const void>;

// Held by such an object: its views expire when the object is destroyed. Not copied, for a copy
// would keep the views of the original alive.
class TLifeAnchor {
 public:
  TLifeAnchor() = default;
  TLifeAnchor(const TLifeAnchor&) = delete;
  TLifeAnchor& operator=(const TLifeAnchor&) = delete;

  TLife View() const noexcept { return FAnchor; }

 private:
  const std::shared_ptr<const void> FAnchor = std::make_shared<char>(0);
};

// Raises Exception with Message when Life has expired, so that the caller leaves without touching
// the destroyed object.
void RaiseIfDestroyed(const TLife& Life, const char16_t* Message);
