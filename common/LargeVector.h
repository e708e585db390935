// Zeroed vectors for large tables (a capture of tens of millions of
// samples). Where the system offers transparent huge pages, the storage is
// marked for them before it is first touched, so that zeroing 120 MB takes
// some sixty page faults instead of thirty thousand. The contents are the
// same as those of std::vector<T>(n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Large {

// From this size on the storage is worth marking.
inline constexpr size_t kMinBytes = size_t(16) << 20;

template <class T>
std::vector<T> Zeroed(size_t n) {
    std::vector<T> v;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (n * sizeof(T) >= kMinBytes) {
        v.reserve(n);   // allocated, not yet touched
        constexpr uintptr_t kHuge = uintptr_t(2) << 20;
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(v.data()) + n * sizeof(T)) & ~(kHuge - 1);
        if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    v.resize(n);
    return v;
}

}  // namespace Large
