// TESK_ADDRESS_SANITIZER is defined when this file is compiled with AddressSanitizer: gcc says
// so by __SANITIZE_ADDRESS__, clang (before 16) only by a feature test.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TESK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESK_ADDRESS_SANITIZER 1
#endif
#endif
