// tessaryctl decode tweets|lists|user FILE|-: reads an API reply the way the service does
// and prints the records in their cache form, or the reading failure naming the key.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "base/option_values.h"
#include "command_input.h"
#include "command_registry.h"
#include "model/records.h"

namespace tessary::ctl {
namespace {

// Takes the reading's result and the matching writer, so that the three kinds share one error
// path. A failed read or a failed write gives status 1 with nothing on standard output, because
// the text is complete before it is printed.
template <class Value>
int printOrFail(const Decoded<Value>& read, auto write) {
  if (!read) {
    std::cerr << "decode: " << read.error().message() << '\n';
    return 1;
  }
  auto text = write(*read);
  if (!text) {
    std::cerr << "decode: " << text.error().message() << '\n';
    return 1;
  }
  std::cout << *text << '\n';
  return 0;
}

int runDecode(const std::string& kind, const std::string& path) {
  auto input = readCommandInput(path, kApiReplyBound);
  if (!input) {
    std::cerr << "decode: " << input.error().message() << '\n';
    return 1;
  }
  // One context serves whichever reader is chosen, so every kind is read as an API reply.
  const auto context = ReadContext::apiReply();
  if (kind == "tweets")
    return printOrFail(readTweets(*input, context), writeTweets);
  if (kind == "lists")
    return printOrFail(readLists(*input, context), writeLists);
  // Whatever is neither tweets nor lists is read as a user; this relies on the option's oneOf
  // check having refused other words.
  return printOrFail(readUser(*input, context), writeUserText);
}

void addDecodeCommand(CLI::App& app, int& exitStatus) {
  auto* command = app.add_subcommand(
      "decode", "Read an API reply into records and print them in the cache form");
  // Shared with the callback, which runs after this function's locals are gone.
  auto kind = std::make_shared<std::string>();
  auto path = std::make_shared<std::string>();
  takes(command->add_option("kind", *kind, "What the reply holds"),
        oneOf({"tweets", "lists", "user"}))
      ->required();
  command->add_option("file", *path, "The reply's file, or - for standard input")
      ->type_name("FILE")
      ->required();
  command->callback([kind, path, &exitStatus] { exitStatus = runDecode(*kind, *path); });
}

const CommandRegistration registration{"decode", addDecodeCommand};

}  // namespace
}  // namespace tessary::ctl
