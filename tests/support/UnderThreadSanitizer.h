#pragma once
// True in a ThreadSanitizer build, for the few tests that cannot run there.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRIVANA_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(BRIVANA_UNDER_TSAN)
#define BRIVANA_UNDER_TSAN 1
#endif
