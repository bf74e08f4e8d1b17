#include "settings/secret_variables.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/mutex.h"

namespace tessary {
namespace {

constexpr std::array<std::string_view, 2> kNames = {"TESSARY_CONSUMER_SECRET",
                                                    "TESSARY_TOKEN_SECRET"};

struct Taken {
  Mutex mutex;
  bool done GUARDED_BY(mutex) = false;
  std::map<std::string, std::string, std::less<>> values GUARDED_BY(mutex);
};

Taken& taken() {
  static Taken instance;
  return instance;
}

}  // namespace

std::span<const std::string_view> secretVariableNames() {
  return kNames;
}

void takeSecretVariables() {
  Taken& store = taken();
  MutexLock lock(store.mutex);
  if (store.done)
    return;
  store.done = true;
  for (std::string_view name : kNames) {
    const std::string variable(name);
    if (char* value = std::getenv(variable.c_str()); value != nullptr) {
      store.values.emplace(variable, value);
      // The first environment stays readable in /proc/PID/environ after unsetenv: its bytes
      // go too.
      ::explicit_bzero(value, std::strlen(value));
    }
    ::unsetenv(variable.c_str());
  }
}

std::optional<std::string> secretVariable(std::string_view name) {
  Taken& store = taken();
  MutexLock lock(store.mutex);
  if (!store.done) {
    // Not taken yet (a test, a tool that never called it): the environment still holds it.
    if (std::ranges::find(kNames, name) == kNames.end())
      return std::nullopt;
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  if (auto found = store.values.find(name); found != store.values.end())
    return found->second;
  return std::nullopt;
}

}  // namespace tessary
