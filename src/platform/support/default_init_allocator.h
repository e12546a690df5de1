// An allocator whose elements are default-initialised: a std::vector of
// plain numbers made or grown with it (resize, the size constructor) leaves
// the new elements as the memory had them instead of writing zeros. For
// large buffers whose every element is written before it is read: fresh
// memory from the system stays untouched (no page is faulted in, none
// zeroed twice) until it is used.
#pragma once
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

template <class T, class Base = std::allocator<T>>
class DefaultInitAllocator : public Base {
    using Traits = std::allocator_traits<Base>;

public:
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U, typename Traits::template rebind_alloc<U>>;
    };

    using Base::Base;

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        Traits::construct(static_cast<Base&>(*this), p, std::forward<Args>(args)...);
    }
};

}  // namespace platform
