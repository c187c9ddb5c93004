#pragma once
// CUEDECK_ADDRESS_SANITIZER is defined in a build with AddressSanitizer,
// whose shadow memory leaves no room for the tests that cap the address
// space.
#if defined(__SANITIZE_ADDRESS__)
#define CUEDECK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CUEDECK_ADDRESS_SANITIZER 1
#endif
#endif
