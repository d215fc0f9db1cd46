#pragma once
#include <cstddef>

// Overwrites secrets with zeros in a way the optimiser may not drop, even right before the
// memory is released.
void SecureZero(void* address, size_t count) noexcept;
