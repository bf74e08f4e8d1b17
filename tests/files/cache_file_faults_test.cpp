// The cache file under damage: whatever lies at "feed-cache.json" in the container, the
// service starts (from an empty cache unless the file reads whole) and says nothing; a save
// that cannot complete prints its two lines, leaves the previous file byte for byte and
// leaves no temporary file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <random>

#include "file_fault_support.h"

namespace tessary::file_faults {
namespace {

// Both outcomes open with the same line, so only the second one tells them apart. Tests compare
// the whole list, which means that a missing, repeated or additional line fails as well.
const std::vector<std::string> kSavedLines = {"About to save cache...", "Saved cached"};
const std::vector<std::string> kFailedSaveLines = {"About to save cache...",
                                                   "Data did not encode. Sorry."};

// Ends every line with a newline, the last one too: {"a", "b"} becomes "a\nb\n" and an empty list
// becomes "". Lines that come back from a child process as one text can then be compared with an
// expected list.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text += line + "\n";
  return text;
}

// What a service made against the container saw at start: "entries=N answered=0|1 lines=K".
std::string startUpObservation(const ContainerFixture& box) {
  // The findings are returned as text so that the same function serves both in this process and in
  // a child, whose result is a string. The line count is taken last, so it also covers anything
  // printed while the feed was asked for.
  ServiceUnderTest widget(box);
  const std::size_t entries = widget.service->cache().entries().size();
  const bool answered = widget.feedAnsweredFromCache();
  return "entries=" + std::to_string(entries) + " answered=" + std::to_string(answered) +
         " lines=" + std::to_string(widget.output.lines().size());
}

const std::string kStartsEmpty = "entries=0 answered=0 lines=0";
const std::string kStartsFromTheFile = "entries=2 answered=1 lines=0";

// The shared check for damaged files: the service must treat the file as no cache at all and must
// still be able to replace it. Call it with the damaged file already in place, since the service
// is made here.
void expectStartsEmptyAndSavesAgain(const ContainerFixture& box) {
  {
    ServiceUnderTest widget(box);
    EXPECT_TRUE(widget.service->cache().entries().empty());
    EXPECT_TRUE(widget.service->Feed().empty());
    EXPECT_FALSE(widget.feedAnsweredFromCache()) << "an empty cache sends the request";
    // Exactly one request has gone out by now, counting the start and the question above together.
    EXPECT_EQ(widget.api.requestCount(), 1u);
    EXPECT_TRUE(widget.output.lines().empty()) << "loading is silent";

    // The next save puts a valid file in place of the damaged one.
    widget.service->saveCache();
    // The output was empty just before the save, so the whole recording must equal the two lines
    // of one successful save.
    EXPECT_EQ(widget.output.lines(), kSavedLines);
  }
  // Read only after the block has destroyed the service, so the check sees what is left once it is
  // gone.
  const auto saved = readWholeFile(box.cacheFile());
  ASSERT_TRUE(saved.has_value());
  // An empty dict shows that nothing was salvaged from the damaged file and carried into the new
  // one.
  EXPECT_EQ(*saved, R"({"dict":[]})");
  EXPECT_EQ(box.containerEntries(), std::set<std::string>{"feed-cache.json"});
}

TEST(CacheFileLoading, AWholeFileIsLoaded) {
  // The control for every damaged case below: the same bytes, undamaged, are read.
  ContainerFixture box;
  ASSERT_TRUE(writeFileAtomically(box.cacheFile(), sampleCacheText()));
  EXPECT_EQ(startUpObservation(box), kStartsFromTheFile);
}

TEST(CacheFileLoading, TruncatedFileStartsEmpty) {
  const std::string whole = sampleCacheText();
  ASSERT_GT(whole.size(), 10'000u);
  // The inner search finds the "tweets" key and the outer one the first opening brace after it.
  // Cutting at this offset keeps everything before that brace and drops the brace itself.
  const std::size_t firstTweet = whole.find("{\"", whole.find("\"tweets\""));
  // The search matches these exact byte values, of which 0xE0 and 0xF0 begin three- and four-byte
  // UTF-8 sequences. Keeping one byte more than this offset leaves the lead byte without its
  // continuation bytes.
  const std::size_t multibyte = whole.find_first_of(std::string("\xc0\xe0\xf0", 3));
  ASSERT_NE(multibyte, std::string::npos) << "the sample holds text outside ASCII";

  struct Case {
    const char* label;
    std::size_t length;
  };
  const Case cases[] = {
      {"empty file", 0},
      {"first byte only", 1},
      {"inside the first key", 12},
      {"right before the first tweet", firstTweet},
      {"inside a multi-byte character", multibyte + 1},
      {"half", whole.size() / 2},
      {"all but the last two bytes", whole.size() - 2},
      {"all but the closing brace", whole.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new container for each case, because the check leaves a valid file behind that must not
    // reach the next one.
    ContainerFixture box;
    ASSERT_TRUE(writeFileAtomically(box.cacheFile(), whole.substr(0, c.length)));
    expectStartsEmptyAndSavesAgain(box);
  }
}

TEST(CacheFileLoading, GarbageStartsEmpty) {
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(20261216);
  std::string noise(64 * 1024, '\0');
  for (char& byte : noise)
    byte = static_cast<char>(random() & 0xff);
  const std::string whole = sampleCacheText(3);
  std::string badUtf8 = whole;
  // Overwrites the "te" of the key with two bytes that never occur in UTF-8. The length and the
  // JSON structure stay as they were, so the encoding is the only thing wrong with the text.
  badUtf8.replace(badUtf8.find("tessary://feed"), 2, "\xff\xfe");

  struct Case {
    const char* label;
    std::string bytes;
  };
  // Three cases begin with a complete, valid cache, so a loader that stopped after the first JSON
  // value would accept them; the text has to be checked to its end. The NUL cases are built with
  // explicit lengths, because a plain literal would end at the first NUL.
  const Case cases[] = {
      {"random bytes", noise},
      {"NUL bytes", std::string(4096, '\0')},
      {"only whitespace", " \n\t\r "},
      {"a valid file with bytes after it", whole + "}garbage"},
      {"two files one after the other", whole + whole},
      {"a valid file with a NUL after it", whole + std::string(1, '\0')},
      {"invalid UTF-8 inside a key", badUtf8},
      {"text of another format", "dict = [\"tessary://feed\"]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ContainerFixture box;
    ASSERT_TRUE(writeFileAtomically(box.cacheFile(), c.bytes));
    expectStartsEmptyAndSavesAgain(box);
  }
}

TEST(CacheFileLoading, ValidJSONOfTheWrongShapeStartsEmpty) {
  // Cuts a single tweet object out of a cache made with one tweet: from its opening brace up to
  // the bracket that closes the array just before "date". It serves below as the good neighbour of
  // a bad tweet.
  const std::string tweet = [] {
    const std::string text = sampleCacheText(1);
    const std::size_t start = text.find("{\"", text.find("\"tweets\""));
    const std::size_t end = text.find("],\"date\"", start);
    return text.substr(start, end - start);
  }();
  ASSERT_FALSE(tweet.empty());
  auto entry = [&](const std::string& response) {
    return R"({"dict":["tessary://feed",)" + response + "]}";
  };
  // The brackets balance, so this is well-formed JSON with a valid date and 100,000 nested arrays
  // under an additional key. A parser that recursed without a depth limit could exhaust the stack
  // here instead of refusing the file.
  std::string deep = R"({"dict":["tessary://feed",{"date":1,"x":)";
  deep += std::string(100'000, '[') + std::string(100'000, ']') + "}]}";

  struct Case {
    const char* label;
    std::string json;
  };
  // The dict is a flat array in which keys and responses alternate, so an odd length leaves a key
  // without its response. The cases go from the outermost value inwards to single tweets. One bad
  // tweet after a good one must still empty the whole cache, not just drop that tweet.
  const Case cases[] = {
      {"an array at the top", "[\"tessary://feed\",{\"date\":1}]"},
      {"a string at the top", "\"dict\""},
      {"null at the top", "null"},
      {"an object without dict", R"({"entries":[]})"},
      {"dict is an object", R"({"dict":{"tessary://feed":{"date":1}}})"},
      {"dict is null", R"({"dict":null})"},
      {"odd-length dict", R"({"dict":["tessary://feed",{"date":1},"tessary://mentions"]})"},
      {"a key that is a number", R"({"dict":[1,{"date":1}]})"},
      {"a key that is not a web address", R"({"dict":["not a web address",{"date":1}]})"},
      {"a response that is an array", R"({"dict":["tessary://feed",[]]})"},
      {"a date that is text", entry(R"({"date":"600.5"})")},
      {"a date that is null", entry(R"({"date":null})")},
      {"tweets that are an object", entry(R"({"tweets":{},"date":1})")},
      {"tweets holding a number", entry(R"({"tweets":[1],"date":1})")},
      {"users holding a string", entry(R"({"users":["me"],"date":1})")},
      {"a tweet without its id", entry(R"({"tweets":[{"full_text":"hi"}],"date":1})")},
      {"a good tweet then a bad one", entry(R"({"tweets":[)" + tweet + R"(,{}],"date":1})")},
      {"nesting far deeper than any parser allows", deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ContainerFixture box;
    ASSERT_TRUE(writeFileAtomically(box.cacheFile(), c.json));
    expectStartsEmptyAndSavesAgain(box);
  }
}

// ---- a very large file ----

constexpr std::size_t kLargeFileBytes = 100u * 1024 * 1024;

// Writes `head`, then spaces up to about `bytes` (100 MB unless told), then `tail`; or, with no
// head and tail, a sparse file of NUL bytes that takes no room on the disk.
void writeLargeFile(const std::filesystem::path& file, const std::string& head,
                    const std::string& tail, std::size_t bytes = kLargeFileBytes) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  if (head.empty() && tail.empty()) {
    ASSERT_EQ(::ftruncate(::fileno(out), static_cast<off_t>(bytes)), 0);
  } else {
    const std::string spaces(1024 * 1024, ' ');
    std::fwrite(head.data(), 1, head.size(), out);
    for (std::size_t written = 0; written + spaces.size() <= bytes; written += spaces.size())
      std::fwrite(spaces.data(), 1, spaces.size(), out);
    std::fwrite(tail.data(), 1, tail.size(), out);
  }
  ASSERT_EQ(std::fclose(out), 0);
}

TEST(CacheFileLoading, HundredMegabyteFilesLoadInBoundedMemory) {
  // The loader reads a file up to the cache file's bound; a larger one starts an empty cache
  // unread, and one just under the bound must still load in moments and within a few times
  // its size. The load runs in a child to measure its peak alone.
  const std::string small = sampleCacheText(3);
  const std::string opening = small.substr(0, small.size() - 2);  // without "]}"
  const std::size_t underTheBound = kCacheFileBound.bytes - 1024 * 1024;
  struct Case {
    const char* label;
    std::string head;
    std::string tail;
    std::size_t bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"NUL bytes (sparse)", "", "", kLargeFileBytes, kStartsEmpty},
      {"a valid cache padded with whitespace past the bound", opening, "]}", kLargeFileBytes,
       kStartsEmpty},
      {"a valid cache padded with whitespace under the bound", opening, "]}", underTheBound,
       kStartsFromTheFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ContainerFixture box;
    writeLargeFile(box.cacheFile(), c.head, c.tail, c.bytes);
    ASSERT_GE(std::filesystem::file_size(box.cacheFile()), c.bytes);

    const auto report = runInChild(
        ChildUser::same, [&] { return startUpObservation(box); }, 120s);
    ASSERT_TRUE(report.finished);
    EXPECT_EQ(report.exitStatus, 0);
    EXPECT_EQ(report.text, c.expected);
    std::cout << "[ peak     ] " << c.label << ": " << report.peakKilobytes / 1024
              << " MiB resident while loading a " << c.bytes / (1024 * 1024) << " MiB cache file\n";
    ::testing::Test::RecordProperty(std::string("peak_mib_") + std::to_string(&c - cases),
                                    static_cast<int>(report.peakKilobytes / 1024));
    EXPECT_LT(report.peakKilobytes, 256L * 1024) << "less than 256 MiB";
    std::filesystem::remove(box.cacheFile());
  }
}

// ---- a file that cannot be read ----

TEST(CacheFileLoading, UnreadableFileStartsEmpty) {
  const std::string whole = sampleCacheText(3);
  struct Case {
    const char* label;
    std::function<void(const ContainerFixture&)> prepare;
    ChildUser user;
  };
  // Three different failures: a folder is there but has no bytes to read as a file, mode 000
  // refuses the open, and the dangling link has a name but no target. Permission bits do not hold
  // root back, so the mode case must run as another user when the tests run as root.
  const Case cases[] = {
      {"a folder in its place",
       [](const ContainerFixture& box) { std::filesystem::create_directory(box.cacheFile()); },
       ChildUser::same},
      {"mode 000",
       [&](const ContainerFixture& box) {
         ASSERT_TRUE(writeFileAtomically(box.cacheFile(), whole, 0000));
         box.openToEveryone();
       },
       ChildUser::nobodyWhenRoot},
      {"a link to nowhere",
       [](const ContainerFixture& box) {
         // Nothing creates gone.json, so following the link fails although the name
         // feed-cache.json exists in the container.
         std::filesystem::create_symlink(box.container() / "gone.json", box.cacheFile());
       },
       ChildUser::same},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ContainerFixture box;
    c.prepare(box);
    const auto report = runInChild(
        c.user, [&] { return startUpObservation(box); }, 10s);
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.exitStatus, 0) << report.text;
    EXPECT_EQ(report.text, kStartsEmpty);
  }
}

// Found here: the loader opened and read whatever stood at the path, so a pipe without a
// writer blocked the widget's start for ever and a link to an endless device read until
// memory ran out. Only a regular file is read now.
TEST(CacheFileLoading, PipeOrDeviceInPlaceOfTheFileDoesNotHangTheStart) {
  struct Case {
    const char* label;
    std::function<void(const ContainerFixture&)> prepare;
  };
  const Case cases[] = {
      {"a named pipe nobody writes to",
       [](const ContainerFixture& box) { ASSERT_EQ(::mkfifo(box.cacheFile().c_str(), 0600), 0); }},
      {"a link to an endless device",
       [](const ContainerFixture& box) {
         std::filesystem::create_symlink("/dev/zero", box.cacheFile());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ContainerFixture box;
    c.prepare(box);
    // Should the loader block, only the child is stuck: after ten seconds it is reported as
    // unfinished and the test fails instead of hanging.
    const auto report = runInChild(
        ChildUser::same, [&] { return startUpObservation(box); }, 10s);
    EXPECT_TRUE(report.finished) << "the widget must start, not wait on the file";
    EXPECT_EQ(report.text, kStartsEmpty);
  }
}

// ---- saves that cannot complete ----

// The previous file, the service's larger cache, and what a failed save must leave.
void expectFailedSaveKeepsThePreviousFile(const ContainerFixture& box, const std::string& before,
                                          const ChildReport& report) {
  // The status and text of a child that did not finish would say nothing about the save, so the
  // check stops here.
  ASSERT_TRUE(report.finished);
  EXPECT_EQ(report.exitStatus, 0) << report.text;
  // The child also returns its own set-up problems as text. Those cannot equal the two expected
  // lines, so they fail here and show what went wrong.
  EXPECT_EQ(report.text, joined(kFailedSaveLines));
  EXPECT_EQ(readBytes(box.cacheFile()), before) << "the previous file stays whole";
  EXPECT_EQ(box.containerEntries(), std::set<std::string>{"feed-cache.json"})
      << "no temporary file is left";
}

// Loads the small previous file, captures a large feed on top, and saves.
std::string saveALargerCache(const ContainerFixture& box) {
  ServiceUnderTest widget(box);
  // Without the loaded file the save would not be a change to an existing cache, and the test
  // would prove less than it claims. The two entries are the ones that the sample file holds.
  if (widget.service->cache().entries().size() != 2)
    return "the previous file did not load";
  // 200 tweets make the new cache much larger than the file on disk, which the test with a file
  // size limit relies on.
  widget.service->modifyCache([](TwitterCache& cache) {
    cache.captureResponse(TwitterService::feedKey, sampleTweets(200));
  });
  // Remembers how many lines were already there, so that only those printed by the save are
  // returned.
  const std::size_t before = widget.output.lines().size();
  widget.service->saveCache();
  const auto lines = widget.output.lines();
  return joined(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()));
}

TEST(CacheFileSaving, ReadOnlyContainerKeepsThePreviousFile) {
  ContainerFixture box;
  const std::string before = sampleCacheText(3);
  // Mode 0644 lets other users read the file, so the child can still load it after giving up root;
  // only the save is meant to fail.
  ASSERT_TRUE(writeFileAtomically(box.cacheFile(), before, 0644));
  box.openToEveryone();
  // Root writes anyway; the child drops to nobody, for whom the container is read-only.
  if (!runningAsRoot())
    ::chmod(box.container().c_str(), 0555);

  // Creating a file or renaming one into place needs write permission on the folder, so the save
  // is refused whatever the mode of the file itself.
  const auto report = runInChild(ChildUser::nobodyWhenRoot, [&] { return saveALargerCache(box); });
  expectFailedSaveKeepsThePreviousFile(box, before, report);
}

TEST(CacheFileSaving, DiskFullDuringTheSaveKeepsThePreviousFile) {
  ContainerFixture box;
  const std::string before = sampleCacheText(3);
  ASSERT_TRUE(writeFileAtomically(box.cacheFile(), before));
  // A limit on file size stands in for a full disk. It has to lie between the two caches: the
  // earlier file fits below 16 KiB, while the one with 200 tweets must not, or the save would
  // succeed.
  const rlim_t limit = 16 * 1024;
  ASSERT_LT(before.size(), limit);

  const auto report = runInChild(ChildUser::same, [&] {
    // By default this signal ends a process that writes past its limit. Once it is ignored, the
    // write fails with an error that the save can report, so this must come before the save.
    std::signal(SIGXFSZ, SIG_IGN);
    // Set inside the child, because the limit holds for the whole process and lowering the hard
    // limit cannot be undone without privileges. The test process keeps its own limits.
    rlimit small{.rlim_cur = limit, .rlim_max = limit};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
      return std::string("could not limit the file size");
    return saveALargerCache(box);
  });
  expectFailedSaveKeepsThePreviousFile(box, before, report);
}

TEST(CacheFileSaving, FolderInThePlaceOfTheFileStaysAndNothingIsLeft) {
  ContainerFixture box;
  // A regular file cannot be renamed over a folder, so a save can get as far as its last step here
  // and still fail, with a finished temporary file to clear away.
  std::filesystem::create_directory(box.cacheFile());
  ServiceUnderTest widget(box);
  widget.service->modifyCache(
      [](TwitterCache& cache) { cache.captureResponse(TwitterService::feedKey, sampleTweets(3)); });
  widget.service->saveCache();
  const auto lines = widget.output.lines();
  // Guards the step back by two below, which would point before the first line if fewer had been
  // printed.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), kFailedSaveLines);
  EXPECT_TRUE(std::filesystem::is_directory(box.cacheFile()));
  // The folder must also stay empty: the new cache may not end up inside it.
  EXPECT_TRUE(std::filesystem::is_empty(box.cacheFile()));
  EXPECT_EQ(box.containerEntries(), std::set<std::string>{"feed-cache.json"});
}

}  // namespace
}  // namespace tessary::file_faults
