#pragma once
// Whether this build runs under AddressSanitizer or ThreadSanitizer: tests that move
// hundreds of MiB leave their largest cases to the normal build.

namespace corvane::test
{
constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif
}
