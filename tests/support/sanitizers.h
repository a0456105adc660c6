// Whether this build runs under AddressSanitizer, whose programs reserve
// vast address space, cannot run under ptrace and need /proc: g++ says so
// with a macro, clang with a feature test.
#ifndef VALDOREN_TEST_SANITIZERS_H
#define VALDOREN_TEST_SANITIZERS_H

#if defined(__SANITIZE_ADDRESS__)
#define VALDOREN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VALDOREN_ASAN 1
#endif
#endif

#endif
