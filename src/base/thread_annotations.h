// Clang's thread-safety annotations: which mutex guards which member, and which functions
// must or must not hold it, checked at compile time by the `thread-safety` build
// (-Wthread-safety). Other compilers see nothing.
//
//   Mutex mutex_;
//   int count_ GUARDED_BY(mutex_);
//   void bump() EXCLUDES(mutex_);
#pragma once

#if defined(__clang__)
#define TESSARY_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TESSARY_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TESSARY_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TESSARY_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TESSARY_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TESSARY_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TESSARY_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TESSARY_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TESSARY_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TESSARY_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// On a check that ends the process unless the capability is held: after the call the analysis
// takes it as held (a thread role's run-time check, for instance).
#define ASSERT_CAPABILITY(x) TESSARY_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) TESSARY_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TESSARY_THREAD_ANNOTATION(no_thread_safety_analysis)
