/*
 * Turns an expired life view into an Exception carrying the given message.
 */
#include "platform/rtl/Life.h"

#include "platform/rtl/Exceptions.h"

void RaiseIfDestroyed(const TLife& Life, const char16_t* Message) {
  if (Life.expired()) {
    throw Exception(Message);
  }
}
