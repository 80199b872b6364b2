#pragma once

#include <memory>
#include <new>
#include <utility>

namespace platform {

// An allocator whose value-less construct() default-initialises, so that
// resizing a vector of numbers leaves them unwritten: arrays of hundreds of
// MiB that are about to be filled on all cores are then not first zeroed on
// one.
template <class T, class Base = std::allocator<T>>
class DefaultInitAllocator : public Base {
 public:
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };

  using Base::Base;

  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    std::allocator_traits<Base>::construct(static_cast<Base&>(*this), place, std::forward<Args>(args)...);
  }
};

}  // namespace platform
