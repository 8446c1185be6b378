#include "printer/cups_library.hpp"

#include <dlfcn.h>

#include "base/outside_text.hpp"

namespace talvorin {

const CupsLibrary& CupsLibrary::get() {
  static const CupsLibrary library = [] {
    CupsLibrary l;
    void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      l.error = "cannot load the print service's library libcups.so.2 (" + printableText(why ? why : "") +
                "; package libcups2)";
      return l;
    }
    bool complete = true;
#define TALVORIN_CUPS_FUNCTION(name)                                    \
  l.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  complete = complete && l.name != nullptr;
    TALVORIN_CUPS_FUNCTIONS
#undef TALVORIN_CUPS_FUNCTION
    if (!complete) l.error = "the print service's library libcups.so.2 lacks a function the program needs";
    return l;
  }();
  return library;
}

}  // namespace talvorin
