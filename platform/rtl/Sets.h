#pragma once
// Small sets of enumeration members stored as bit masks: member of ordinal n is bit n. Their
// stored width is part of the data formats that carry them, so the storage type is explicit.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

template <class E, std::unsigned_integral Storage>
requires std::is_enum_v<E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (const E m : members) {
      FBits = static_cast<Storage>(FBits | Bit(m));
    }
  }

  static constexpr TSet FromBits(Storage bits) {
    TSet s;
    s.FBits = bits;
    return s;
  }

  constexpr Storage Bits() const noexcept { return FBits; }
  constexpr bool Contains(E member) const noexcept { return (FBits & Bit(member)) != 0; }
  constexpr bool Empty() const noexcept { return FBits == 0; }
  // True when every member of other is in this set.
  constexpr bool ContainsAll(TSet other) const noexcept {
    return (FBits & other.FBits) == other.FBits;
  }

  constexpr TSet operator+(TSet other) const noexcept { return FromBits(FBits | other.FBits); }
  constexpr TSet operator-(TSet other) const noexcept {
    return FromBits(static_cast<Storage>(FBits & ~other.FBits));
  }
  constexpr TSet operator*(TSet other) const noexcept { return FromBits(FBits & other.FBits); }
  friend constexpr bool operator==(TSet, TSet) = default;

 private:
  static constexpr Storage Bit(E member) noexcept {
    return static_cast<Storage>(Storage{1} << static_cast<unsigned>(member));
  }

  Storage FBits = 0;
};
