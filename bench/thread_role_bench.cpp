// What the desktop thread's check costs where it guards a way into GTK: a callback that does
// nothing but the role's assertCurrent() on the thread holding it, beside its floor, the same
// callback empty. Each is called out of line, as GTK calls a handler, so that the calling
// thread's id is read on every call (pthread_self() is declared const: inline, the compiler
// would read it once for the whole loop).
#include <benchmark/benchmark.h>

#include "base/thread_role.h"

namespace tessary {
namespace {

[[gnu::noinline]] void checkedCallback(const ThreadRole& role) {
  role.assertCurrent();
  benchmark::ClobberMemory();
}

[[gnu::noinline]] void emptyCallback(const ThreadRole& role) {
  benchmark::DoNotOptimize(&role);
  benchmark::ClobberMemory();
}

void BM_ThreadRoleCheck(benchmark::State& state) {
  ThreadRole role("the benchmark's role");
  const ThreadRole::Binding binding(role);
  for (auto _ : state)
    checkedCallback(role);
}
BENCHMARK(BM_ThreadRoleCheck);

void BM_EmptyCallback(benchmark::State& state) {
  ThreadRole role("the benchmark's role");
  const ThreadRole::Binding binding(role);
  for (auto _ : state)
    emptyCallback(role);
}
BENCHMARK(BM_EmptyCallback);

}  // namespace
}  // namespace tessary
