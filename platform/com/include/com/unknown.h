// Interfaces and their lifetime: reference counts, interface lookup and the base of every object.
//
// An interface is an abstract class that derives from Unknown (or from another interface, named as its
// `Base`) and carries its identifier in `iid`. An object derives from Object<Interfaces...>, which counts
// references, answers queryInterface for each listed interface and its bases, and counts the live
// objects of the module for its unload test. Objects live on one thread: nothing here is locked beyond
// the reference count itself.
#pragma once
#include "com/guid.h"
#include "com/result.h"

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace com {

struct Unknown {
    static constexpr Guid iid{0x034fbd64, 0xb13a, 0x4db6, {0x8d, 0x8e, 0x7b, 0xd8, 0x96, 0x8d, 0xef, 0x1d}};
    // On success *out holds the interface with a new reference; else it is null.
    virtual HResult queryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

  protected:
    ~Unknown() = default;
};

// A counted reference to an interface.
template <class T> class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own.
    ComPtr(T* p) : p_(p) {
        if (p_) p_->addRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) : ComPtr(o.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& o) noexcept : p_(o.detach()) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Takes over a reference that the caller already holds (an out parameter's).
    static ComPtr adopt(void* p) {
        ComPtr c;
        c.p_ = static_cast<T*>(p);
        return c;
    }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->release();
    }
    T* detach() { return std::exchange(p_, nullptr); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // The object's interface U, or null when it has none.
    template <class U> ComPtr<U> query() const {
        void* raw = nullptr;
        if (!p_ || failed(p_->queryInterface(U::iid, &raw))) return {};
        return ComPtr<U>::adopt(raw);
    }

  private:
    T* p_ = nullptr;
};

// The live objects of this module and the locks its class factories hold, for its unload test. Each
// library that uses these headers counts its own: the counts are hidden in every module.
struct ModuleCounts {
    std::atomic<long> objects{0};
    std::atomic<long> locks{0};
};
__attribute__((visibility("hidden"))) inline ModuleCounts& moduleCounts() {
    static ModuleCounts counts;
    return counts;
}

namespace detail {
template <class I> void* castTo(I* p, const Guid& g) {
    if (g == I::iid) return static_cast<void*>(p);
    if constexpr (std::is_same_v<I, Unknown>)
        return nullptr;
    else
        return castTo<typename I::Base>(static_cast<typename I::Base*>(p), g);
}
template <class First, class...> struct FirstOf { using type = First; };
} // namespace detail

template <class... Interfaces> class Object : public Interfaces... {
  public:
    HResult queryInterface(const Guid& g, void** out) override {
        if (!out) return kPointer;
        *out = nullptr;
        if (g == Unknown::iid)
            *out = static_cast<void*>(identity());
        else
            ((*out = *out ? *out : detail::castTo<Interfaces>(static_cast<Interfaces*>(this), g)), ...);
        if (!*out) return kNoInterface;
        addRef();
        return kOk;
    }
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override {
        uint32_t n = --refs_;
        if (n == 0) {
            refs_ = 1; // references taken and given back during the teardown do not end the object again
            finalRelease();
            delete this;
        }
        return n;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

  protected:
    Object() { ++moduleCounts().objects; }
    virtual ~Object() { --moduleCounts().objects; }
    // Called once when the last reference goes, while the object can still take references; the place
    // for a teardown that calls out.
    virtual void finalRelease() {}
    Unknown* identity() { return static_cast<typename detail::FirstOf<Interfaces...>::type*>(this); }

  private:
    std::atomic<uint32_t> refs_{0};
};

// A new object held by its first reference.
template <class T, class... Args> ComPtr<T> make(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace com
