// An object that is built on first use and never destroyed: state that a library's threads may still
// touch while the process runs its exit handlers. It lives in static storage, not on the heap.
#pragma once
#include <new>
#include <utility>

namespace plat {

template <class T>
class Undestroyed {
  public:
    template <class... A>
    explicit Undestroyed(A&&... a) {
        new (storage_) T(std::forward<A>(a)...);
    }
    Undestroyed(const Undestroyed&) = delete;
    Undestroyed& operator=(const Undestroyed&) = delete;
    T& operator*() { return *std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace plat
