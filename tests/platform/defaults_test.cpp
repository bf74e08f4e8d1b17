/*
 * Checks UserDefaults as a key-value store kept in one JSON file, from a bare path up to the suite
 * inside a group container. Values go in through set and remove, which save to disk before they
 * return, and the tests read them back mostly through a second object on the same file. A file
 * that can't be read or parsed counts as empty, a refused write leaves the bytes alone, and
 * separate objects may write one file at the same time without losing keys.
 */
#include "platform/defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace tessary {
namespace {

using testing::permissionsOf;
using testing::readFixture;
using testing::ScratchFolder;
using testing::writeFixture;

constexpr const char* kGroup = "group.tessarysocial.quentharbol";

TEST(UserDefaults, AMissingOrUnreadableFileReadsAsAnEmptySuite) {
  ScratchFolder scratch;
  std::filesystem::create_directory(scratch / "folder.json");
  struct Case {
    const char* label;
    // With nullopt no file is written, which leaves the path either absent or occupied by the
    // folder made above.
    std::optional<std::string> contents;
    std::string name;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, "missing.json"},
      {"not JSON", "{\"debugUser\": {", "broken.json"},
      {"JSON but not an object", "[1, 2]", "array.json"},
      {"empty file", "", "empty.json"},
      {"a folder in the file's place", std::nullopt, "folder.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.contents)
      writeFixture(scratch / c.name, *c.contents);
    UserDefaults defaults(scratch / c.name, DefaultsAccess::readOnly);
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    EXPECT_EQ(defaults.dictionaryForKey("debugUser"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("currentAccountID"), std::nullopt);
  }
}

TEST(UserDefaults, ValuesSurviveASaveAndAFreshRead) {
  const DefaultsDictionary user{{"token", "t-1"},
                                {"secret", "s-1"},
                                {"userID", "42"},
                                {"screenName", "ada"},
                                {"nested", DefaultsDictionary{{"deeper", true}}}};
  struct Case {
    const char* label;
    DefaultsValue value;
  };
  // The whole number is 2^53 + 1, which a double can't hold: a detour through floating point would
  // give back 9007199254740992. The fraction 2.0 has the opposite problem, since saved as a plain
  // 2 it would return as an integer and no longer equal the value that was set. The digits given
  // as text must stay text.
  const Case cases[] = {
      {"text", "1234567890123456789"},
      {"text with quotes, escapes and non-ASCII", "a \"b\" \\ \n é 🙂"},
      {"whole number", std::int64_t{9'007'199'254'740'993}},
      {"negative number", -7},
      {"fraction", 0.1},
      {"whole fraction, which must not read back as a whole number", 2.0},
      {"true", true},
      {"false", false},
      {"empty dictionary", DefaultsDictionary{}},
      {"nested dictionary", user},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case means that prefs is missing every time, so the first set has to
    // create it, with owner-only permissions.
    ScratchFolder scratch;
    const auto file = scratch / "prefs" / "suite.json";
    UserDefaults writer(file);
    ASSERT_TRUE(writer.set("key", c.value).has_value());
    // The second save rewrites the same file and has to carry the first key along, which the
    // reader checks next.
    ASSERT_TRUE(writer.set("other", "kept").has_value());

    UserDefaults reader(file, DefaultsAccess::readOnly);
    EXPECT_EQ(reader.object("key"), c.value);
    EXPECT_EQ(reader.stringForKey("other"), "kept");
    EXPECT_EQ(permissionsOf(file), 0600u);
    EXPECT_EQ(permissionsOf(scratch / "prefs"), 0700u);
    // Exactly one entry shows that no temporary file of either save stays next to the suite.
    EXPECT_EQ(testing::entriesOf(scratch / "prefs"), std::set<std::string>{"suite.json"});
  }
}

TEST(UserDefaults, TypedReadsAnswerOnlyForTheirKinds) {
  ScratchFolder scratch;
  // Written as raw JSON because set could not produce a list, a null or a repeated key. For the
  // repeated key the last value wins, so twice reads as second.
  writeFixture(scratch / "suite.json",
               R"({"text":"a","whole":42,"fraction":1.5,"flag":true,"dict":{"k":"v"},)"
               R"("list":[1],"nothing":null,"twice":"first","twice":"second"})");
  UserDefaults defaults(scratch / "suite.json", DefaultsAccess::readOnly);

  struct Case {
    const char* key;
    std::optional<std::string> text;
    bool isDictionary;
  };
  // A whole number also answers as text, 42 becoming "42", while a fraction or a flag does not. A
  // value of the wrong kind reads as nullopt, just like an absent key.
  const Case cases[] = {
      {"text", "a", false},
      {"whole", "42", false},
      {"fraction", std::nullopt, false},
      {"flag", std::nullopt, false},
      {"dict", std::nullopt, true},
      {"list", std::nullopt, false},
      {"nothing", std::nullopt, false},
      {"absent", std::nullopt, false},
      {"twice", "second", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(defaults.stringForKey(c.key), c.text);
    EXPECT_EQ(defaults.dictionaryForKey(c.key).has_value(), c.isDictionary);
  }
  EXPECT_EQ(defaults.dictionaryForKey("dict"), (DefaultsDictionary{{"k", "v"}}));
}

TEST(UserDefaults, RemoveDropsOnlyThatKey) {
  ScratchFolder scratch;
  UserDefaults defaults(scratch / "suite.json");
  ASSERT_TRUE(defaults.set("debugUser", DefaultsDictionary{{"token", "t"}}).has_value());
  ASSERT_TRUE(defaults.set("currentAccountID", "42").has_value());
  ASSERT_TRUE(defaults.remove("debugUser").has_value());
  EXPECT_EQ(defaults.dictionaryForKey("debugUser"), std::nullopt);
  EXPECT_EQ(defaults.stringForKey("currentAccountID"), "42");
  // Removing a key that isn't there counts as success, so callers need not look first.
  EXPECT_TRUE(defaults.remove("never-set").has_value());
}

TEST(UserDefaults, RefusedWritesLeaveTheFileAsItWas) {
  ScratchFolder scratch;
  const auto file = scratch / "suite.json";
  writeFixture(file, R"({"debugUser":{"token":"t"}})");
  struct Case {
    const char* label;
    DefaultsAccess access;
    DefaultsValue value;
  };
  // JSON has no notation for infinity or NaN. The NaN sits inside a dictionary, so the check has
  // to descend into nested values before anything is saved.
  const Case cases[] = {
      {"read-only suite", DefaultsAccess::readOnly, "x"},
      {"number JSON cannot hold", DefaultsAccess::readWrite,
       std::numeric_limits<double>::infinity()},
      {"not a number, nested", DefaultsAccess::readWrite, DefaultsDictionary{{"n", std::nan("")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UserDefaults defaults(file, c.access);
    EXPECT_FALSE(defaults.set("key", c.value).has_value());
    // Tried only on the read-only suite: with write access the removal would succeed and change
    // the file that the next cases compare with.
    if (c.access == DefaultsAccess::readOnly) {
      EXPECT_FALSE(defaults.remove("debugUser").has_value());
    }
    // Compares the raw text, so even a rewrite with equal contents but other spacing would show.
    EXPECT_EQ(readFixture(file), R"({"debugUser":{"token":"t"}})");
  }
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
  ScratchFolder scratch;
  const auto file = scratch / "suite.json";
  constexpr int kThreads = 6;
  constexpr int kKeysEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run.
    threads.emplace_back([&file, t] {
      UserDefaults defaults(file);  // separate objects, one file
      for (int k = 0; k < kKeysEach; ++k) {
        std::string key = std::to_string(t) + "-" + std::to_string(k);
        // Each save has to read the current file, add its key and write the whole back as one step
        // across all objects. If two writers started from the same contents, the later save would
        // drop the other's key.
        EXPECT_TRUE(defaults.set(key, k).has_value());
        EXPECT_TRUE(defaults.object(key).has_value());
      }
    });
  }
  for (auto& thread : threads)
    thread.join();

  auto all = UserDefaults(file).dictionaryRepresentation();
  // Six threads with 15 keys each give 90 distinct names such as "3-14", the last one of thread 3,
  // so a smaller count means a lost update.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kKeysEach});
  EXPECT_EQ(all.at("3-14"), DefaultsValue(14));
  EXPECT_EQ(testing::entriesOf(scratch.path()), std::set<std::string>{"suite.json"});
}

TEST(UserDefaults, TheGroupSuiteLivesInTheGroupContainer) {
  ScratchFolder scratch;
  AppGroupContainers containers({scratch / "groups", {kGroup}});

  auto suite = UserDefaults::suite(kGroup, DefaultsAccess::readWrite, containers);
  ASSERT_TRUE(suite.has_value());
  EXPECT_EQ(suite->file(), scratch / "groups" / kGroup / "Library" / "Preferences" /
                               (std::string(kGroup) + ".json"));
  ASSERT_TRUE(suite->set("debugUser", DefaultsDictionary{{"userID", "7"}}).has_value());

  // A second object on the same file sees what the first one saved, and its read-only access holds
  // even though the other may write.
  auto widgetView = UserDefaults::suite(kGroup, DefaultsAccess::readOnly, containers);
  ASSERT_TRUE(widgetView.has_value());
  EXPECT_EQ(widgetView->dictionaryForKey("debugUser"), (DefaultsDictionary{{"userID", "7"}}));
  EXPECT_FALSE(widgetView->remove("debugUser").has_value());

  EXPECT_FALSE(
      UserDefaults::suite("group.other", DefaultsAccess::readOnly, containers).has_value());
}

TEST(UserDefaults, StandardDefaultsUseTheConfiguredFile) {
  ScratchFolder scratch;
  // standard() takes no path, so the file has to be configured before the first use below.
  UserDefaults::configureStandard(scratch / "tessary" / "standard-defaults.json");
  ASSERT_TRUE(UserDefaults::standard().set("currentAccountID", "42").has_value());
  EXPECT_EQ(UserDefaults::standard().stringForKey("currentAccountID"), "42");
  EXPECT_TRUE(std::filesystem::exists(scratch / "tessary" / "standard-defaults.json"));
}

}  // namespace
}  // namespace tessary
