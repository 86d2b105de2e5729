// Whether this build runs under AddressSanitizer (whose builds here also
// carry UndefinedBehaviorSanitizer). Their runtime opens a pipe of its own
// to check an object's type the first time it meets it; with no descriptor
// left it reports every such object as invalid and stops the program, so a
// test that takes every descriptor measures the runtime, not our code.
#pragma once

namespace varkel::testkit {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace varkel::testkit
