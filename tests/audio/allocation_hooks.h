#pragma once

// Replaces the global operator new and delete of the test program whose one source file
// includes this header, so that a test can count the allocations its thread makes, or make
// them fail with std::bad_alloc. AddressSanitizer owns operator new in sanitizer builds: there
// nothing is replaced and allocation_hooks_available is false, for the tests to skip.

#include <atomic>
#include <cstdlib>
#include <new>

namespace orvane::test {

inline thread_local bool count_allocations = false;
inline thread_local bool fail_allocations = false;
inline std::atomic<int> allocations_counted{0};

#ifdef __SANITIZE_ADDRESS__
inline constexpr bool allocation_hooks_available = false;
#else
inline constexpr bool allocation_hooks_available = true;

inline void* hooked_allocation(std::size_t size) {
  if (count_allocations) allocations_counted.fetch_add(1);
  if (!fail_allocations)
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
#endif

}  // namespace orvane::test

#ifndef __SANITIZE_ADDRESS__
void* operator new(std::size_t size) { return orvane::test::hooked_allocation(size); }
void* operator new[](std::size_t size) { return orvane::test::hooked_allocation(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#endif
