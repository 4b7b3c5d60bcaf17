#include "exports/static_runtime.h"

// libstdc++ allocates the buffer that lets it throw std::bad_alloc when the
// heap is exhausted (18.5 KB in the 32-bit DLL, 73 KB in the 64-bit DLL and
// in the shared object) in a static constructor, and frees it only in this
// hook, meant for leak checkers. The hook is part of libstdc++'s ABI (CXXABI_1.3.10) but is
// declared in no header.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace vardelo {

void release_static_runtime() { __gnu_cxx::__freeres(); }

}  // namespace vardelo
