#pragma once
// Expects Call to raise an exception of class E with the given message.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

template <class E>
void ExpectMessage(const std::function<void()>& Call, std::u16string_view Message) {
  try {
    Call();
    ADD_FAILURE() << "nothing raised";
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), Message);
  }
}
