// tessaryctl cache show|dump FILE: what a cache file holds (one line per entry: key,
// members with their counts, age, freshness), or the file as the widget would save it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "command_input.h"
#include "command_registry.h"
#include "twitter_service/cache/twitter_cache.h"

namespace tessary::ctl {
namespace {

// Reports either failure on standard error itself, so callers only have to turn nullopt into exit
// status 1.
std::optional<TwitterCache> loadCache(const std::string& path) {
  auto content = readCommandInput(path, kCacheFileBound);
  if (!content) {
    std::cerr << "cache: " << content.error().message() << '\n';
    return std::nullopt;
  }
  auto cache = TwitterCache::read(*content);
  if (!cache) {
    std::cerr << "cache: " << path << " does not read: " << cache.error().message() << '\n';
    return std::nullopt;
  }
  return std::move(*cache);
}

// Builds one line such as "KEY tweets=20 users=3 age=12.5s fresh", where age and freshness both
// come from the cache the response was read from.
std::string describe(const TwitterCache& cache, const std::string& key,
                     const TwitterDataResponse& response) {
  std::string line = key;
  // A member the response lacks is left out, while one that is present but empty still shows as
  // "tweets=0".
  auto member = [&line](const char* name, const auto& values) {
    if (values)
      line += " " + std::string(name) + "=" + std::to_string(values->size());
  };
  member("tweets", response.tweets);
  member("users", response.users);
  member("lists", response.lists);
  char age[64];
  // snprintf cuts an over-long number to 63 characters and a terminator, so the buffer cannot
  // overflow.
  std::snprintf(age, sizeof age, " age=%.1fs ", cache.age(response));
  line += age;
  line += cache.isFresh(response) ? "fresh" : "outdated";
  return line;
}

// A cache that reads but has no entries prints nothing and still returns 0.
int showCache(const std::string& path) {
  auto cache = loadCache(path);
  if (!cache)
    return 1;
  for (const auto& [key, response] : cache->entries()) {
    std::cout << describe(*cache, key, response) << '\n';
  }
  return 0;
}

// Prints the parsed cache written out again, not the file's own bytes, so the output can differ
// from the input; standard output stays empty on failure.
int dumpCache(const std::string& path) {
  auto cache = loadCache(path);
  if (!cache)
    return 1;
  auto text = cache->write();
  if (!text) {
    std::cerr << "cache: " << text.error().message() << '\n';
    return 1;
  }
  std::cout << *text << '\n';
  return 0;
}

void addCacheCommand(CLI::App& app, int& exitStatus) {
  auto* command = app.add_subcommand("cache", "Inspect a response cache file");
  command->require_subcommand(1);
  // The parser fills this string after this function has returned, so the callback's copy of the
  // pointer keeps it alive; exitStatus is held by reference and must outlive parsing.
  auto showPath = std::make_shared<std::string>();
  auto* show = command->add_subcommand("show", "One line per entry: members, age, freshness");
  show->add_option("file", *showPath, "The cache file")->type_name("FILE")->required();
  show->callback([showPath, &exitStatus] { exitStatus = showCache(*showPath); });
  auto dumpPath = std::make_shared<std::string>();
  auto* dump = command->add_subcommand("dump", "Read the file and print it as it would be saved");
  dump->add_option("file", *dumpPath, "The cache file")->type_name("FILE")->required();
  dump->callback([dumpPath, &exitStatus] { exitStatus = dumpCache(*dumpPath); });
}

const CommandRegistration registration{"cache", addCacheCommand};

}  // namespace
}  // namespace tessary::ctl
