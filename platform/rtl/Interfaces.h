#pragma once
// COM-style interfaces: identities (GUIDs), the root interface, reference-counted and
// non-counted implementations, and an intrusive smart pointer for interface references.
//
// An interface is an abstract class that derives from its parent interface and declares
//   static constexpr TGUID IID = TGUID::Parse("{...}");  using Parent = <parent interface>;
// An implementing class derives from Implements<Base, I1, I2, ...>, where Base is
// TInterfacedObject (dies with its last reference) or TNonCountedObject (lives until freed).
// A query for any of I1, I2, ... or one of their ancestors answers.
#include <compare>
#include <cstdint>
#include <type_traits>
#include <utility>

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; a malformed text does not compile in a constant
  // expression.
  static constexpr TGUID Parse(const char (&text)[39]) {
    TGUID g;
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
        text[37] != '}') {
      throw "malformed GUID";
    }
    g.D1 = static_cast<uint32_t>(Hex(text, 1, 8));
    g.D2 = static_cast<uint16_t>(Hex(text, 10, 4));
    g.D3 = static_cast<uint16_t>(Hex(text, 15, 4));
    g.D4[0] = static_cast<uint8_t>(Hex(text, 20, 2));
    g.D4[1] = static_cast<uint8_t>(Hex(text, 22, 2));
    for (int i = 0; i < 6; ++i) {
      g.D4[2 + i] = static_cast<uint8_t>(Hex(text, 25 + 2 * i, 2));
    }
    return g;
  }

 private:
  static constexpr uint64_t Hex(const char (&text)[39], int from, int count) {
    uint64_t value = 0;
    for (int i = from; i < from + count; ++i) {
      const char c = text[i];
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        throw "malformed GUID";
      }
      value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
  }
};

// The platform's root class. Objects are not copyable; GetInterface lets code ask a plain
// object reference for an interface, as the platform's Supports on objects does.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // On success *obj holds a reference that the caller owns (already added).
  virtual bool GetInterface(const TGUID& iid, void** obj);
};

class IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{00000000-0000-0000-C000-000000000046}");

  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;

 protected:
  ~IInterface() = default;
};

// Counts references; starts with none and deletes itself when the last one is released.
class TInterfacedObject : public TObject {
 public:
  int32_t RefCount() const noexcept { return FRefCount; }

 protected:
  int32_t AddRefImpl() noexcept { return ++FRefCount; }
  int32_t ReleaseImpl() noexcept {
    const int32_t remaining = --FRefCount;
    if (remaining == 0) {
      delete this;
    }
    return remaining;
  }
  static HRESULT QueryInterfaceImpl(const TGUID&, void**) { return E_NOINTERFACE; }

 private:
  int32_t FRefCount = 0;
};

// Answers queries but counts nothing: its owner or creator frees it.
class TNonCountedObject : public TObject {
 protected:
  static int32_t AddRefImpl() noexcept { return -1; }
  static int32_t ReleaseImpl() noexcept { return -1; }
  static HRESULT QueryInterfaceImpl(const TGUID&, void**) { return E_NOINTERFACE; }
};

namespace interfaces_detail {

// The address of the interface (or the ancestor of it) that iid names, or nullptr.
template <class Intf>
void* CastTo(Intf* p, const TGUID& iid) {
  if (iid == Intf::IID) {
    return p;
  }
  if constexpr (std::is_same_v<Intf, IInterface>) {
    return nullptr;
  } else {
    return CastTo<typename Intf::Parent>(p, iid);
  }
}

}  // namespace interfaces_detail

template <class Base, class First, class... Rest>
class Implements : public Base, public First, public Rest... {
 public:
  using Base::Base;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    if (FindOwn<First, Rest...>(iid, obj)) {
      _AddRef();
      return S_OK;
    }
    return Base::QueryInterfaceImpl(iid, obj);
  }
  int32_t _AddRef() override { return this->AddRefImpl(); }
  int32_t _Release() override { return this->ReleaseImpl(); }
  bool GetInterface(const TGUID& iid, void** obj) override {
    return QueryInterface(iid, obj) == S_OK;
  }

 protected:
  // Lets a class derived from an Implements add interfaces and still answer for its base's.
  HRESULT QueryInterfaceImpl(const TGUID& iid, void** obj) {
    return Implements::QueryInterface(iid, obj);
  }

 private:
  template <class Intf, class... More>
  bool FindOwn(const TGUID& iid, void** obj) {
    if (void* found = interfaces_detail::CastTo<Intf>(this, iid)) {
      *obj = found;
      return true;
    }
    if constexpr (sizeof...(More) > 0) {
      return FindOwn<More...>(iid, obj);
    } else {
      return false;
    }
  }
};

// An interface reference: adds a reference on acquiring a pointer and releases it on letting go.
template <class T>
class IntfPtr {
 public:
  IntfPtr() = default;
  IntfPtr(std::nullptr_t) {}
  IntfPtr(T* p) : FPtr(p) { AddRef(); }
  IntfPtr(const IntfPtr& other) : FPtr(other.FPtr) { AddRef(); }
  IntfPtr(IntfPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> IntfPtr(const IntfPtr<U>& other) : FPtr(other.get()) {
    AddRef();
  }
  ~IntfPtr() { Release(); }

  IntfPtr& operator=(IntfPtr other) noexcept {
    std::swap(FPtr, other.FPtr);
    return *this;
  }

  // Takes over a reference that has already been added (a query's result).
  static IntfPtr Adopt(T* p) {
    IntfPtr result;
    result.FPtr = p;
    return result;
  }

  T* get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  void reset() { IntfPtr().swap(*this); }
  void swap(IntfPtr& other) noexcept { std::swap(FPtr, other.FPtr); }

  friend bool operator==(const IntfPtr& a, const IntfPtr& b) { return a.FPtr == b.FPtr; }
  friend bool operator==(const IntfPtr& a, std::nullptr_t) { return a.FPtr == nullptr; }

 private:
  void AddRef() {
    if (FPtr != nullptr) {
      FPtr->_AddRef();
    }
  }
  void Release() {
    if (T* p = std::exchange(FPtr, nullptr)) {
      p->_Release();
    }
  }

  T* FPtr = nullptr;
};

using IInterfaceRef = IntfPtr<IInterface>;

// Asks an interface reference for another interface; nil in, nil out.
template <class T>
IntfPtr<T> Query(IInterface* source) {
  void* obj = nullptr;
  if (source != nullptr && source->QueryInterface(T::IID, &obj) == S_OK) {
    return IntfPtr<T>::Adopt(static_cast<T*>(obj));
  }
  return nullptr;
}

template <class T, class U>
IntfPtr<T> Query(const IntfPtr<U>& source) {
  return Query<T>(static_cast<IInterface*>(source.get()));
}

// Asks a plain object reference for an interface; nil in, nil out.
template <class T>
IntfPtr<T> QueryObject(TObject* source) {
  void* obj = nullptr;
  if (source != nullptr && source->GetInterface(T::IID, &obj)) {
    return IntfPtr<T>::Adopt(static_cast<T*>(obj));
  }
  return nullptr;
}

template <class T>
bool Supports(IInterface* source, IntfPtr<T>& out) {
  out = Query<T>(source);
  return static_cast<bool>(out);
}

template <class T>
bool Supports(IInterface* source) {
  return static_cast<bool>(Query<T>(source));
}
