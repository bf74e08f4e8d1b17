// Runs a fuzz target over files instead of under libFuzzer, so that the default build replays
// every committed seed as a plain test: a seed that once found a fault keeps guarding against it
// without the clang fuzz build.
//
//   seed_replay_tweet_reader fuzz/corpus/tweet_reader [more files or folders]
//
// Single-threaded; a broken property aborts, which the test runner reports as a failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> seedFiles(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int index = 1; index < argc; ++index) {
    const std::filesystem::path path(argv[index]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file())
          files.push_back(entry.path());
    } else {
      files.push_back(path);
    }
  }
  // A stable order, so that a failure names the same seed on every machine.
  std::ranges::sort(files);
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize)
    LLVMFuzzerInitialize(&argc, &argv);
  const auto files = seedFiles(argc, argv);
  if (files.empty()) {
    std::fprintf(stderr, "seed replay: no seeds given\n");
    return 2;
  }
  for (const auto& file : files) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream), {}};
    if (!stream.good() && !stream.eof()) {
      std::fprintf(stderr, "seed replay: cannot read %s\n", file.c_str());
      return 2;
    }
    std::fprintf(stderr, "seed replay: %s\n", file.filename().c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "seed replay: %zu seeds passed\n", files.size());
  return 0;
}
