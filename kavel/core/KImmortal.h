// Module state built on first use and never destroyed: a call during process
// exit, after other statics are gone, still finds it.
#pragma once
#include <new>

template <typename T>
class KImmortal {
  public:
    KImmortal() { ::new (storage_) T(); }
    T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};
