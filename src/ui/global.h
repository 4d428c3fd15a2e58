#pragma once

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace ui {

// Application-wide singletons installed at start-up and reached by type.
template <typename T>
class Global {
 public:
  static void set(std::shared_ptr<T> value) { slot() = std::move(value); }
  static bool has() { return static_cast<bool>(slot()); }
  static void reset() { slot().reset(); }
  // The installed value; asking before it is installed is a programming error.
  static T& get() {
    if (!slot()) {
      int status = 0;
      char* name = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
      std::fprintf(stderr, "no state of type %s exists\n", name ? name : typeid(T).name());
      std::abort();
    }
    return *slot();
  }
  static std::shared_ptr<T> handle() { return slot(); }

 private:
  static std::shared_ptr<T>& slot() {
    static std::shared_ptr<T> value;
    return value;
  }
};

}  // namespace ui
