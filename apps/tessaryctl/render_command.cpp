// tessaryctl render: draws one widget entry from a home-timeline reply to PNG, for designing
// and debugging the views. The entry shows the picked tweet (or the first one) with its
// author's picture, and the first three tweets as its feed; the tap targets are printed.
//
//   tessaryctl render --family systemLarge --tweets home.json --out /tmp/large.png
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "base/option_values.h"
#include "command_input.h"
#include "command_registry.h"
#include "emulator/picture_maker.h"
#include "model/records.h"
#include "platform/image_decoder.h"
#include "ui/renderer.h"
#include "widget/tessary_widget_entry_view.h"
#include "widgetkit/host_settings.h"
#include "widgetkit/widget_family.h"

namespace tessary::ctl {
namespace {

struct RenderArguments {
  std::string family = "systemMedium";
  std::string tweetsPath;
  std::string pick;
  bool noPicture = false;
  std::string picturePath;
  double scale = 2;
  std::string colorScheme = "light";
  std::string outPath;
};

// The author whose picture an entry carries: the retweeted tweet's, when it has one.
const User* pictureAuthor(const Tweet& tweet) {
  // A retweet without a user falls through to the outer tweet's own user, and null comes back when
  // neither has one. The pointer aims into the tweet or its retweet, so it must not outlive them.
  if (tweet.retweet != nullptr && tweet.retweet->user)
    return &*tweet.retweet->user;
  return tweet.user ? &*tweet.user : nullptr;
}

// This command never goes to the network: without --picture, each author gets a drawn
// stand-in picture, the same for the same account every time.
Image standInPicture(const User* author) {
  // Each byte is xored in and the product wraps modulo 2^64, which is defined for unsigned types.
  // A missing author hashes no bytes, so the seed keeps its start value and all such entries share
  // one picture.
  std::uint64_t seed = 1469598103934665603ull;  // FNV-1a over the account id
  // Reading the id as unsigned char keeps bytes above 127 from sign-extending into the high bits
  // of the seed.
  for (unsigned char c : author != nullptr ? author->id : std::string())
    seed = (seed ^ c) * 1099511628211ull;
  auto png = emulator::makeAvatarPNG(seed, emulator::kFullPictureSize / 2);
  if (!png)
    return Image{};
  auto image =
      decodeImage(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  return image ? *image : Image{};
}

// Position first, then size: a rectangle at 10, 20 that is 100 wide and 50 high prints as [10, 20,
// 100, 50].
std::string rectText(const ui::Rect& rect) {
  std::ostringstream out;
  out << "[" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << "]";
  return out.str();
}

// Returns 2 for a refused argument, 1 when an input cannot be used or the picture cannot be drawn
// or written, and 0 otherwise. The family, scale and output checks come before any reading, so a
// bad argument leaves standard input untouched.
int runRender(const RenderArguments& arguments) {
  const auto family = widgetkit::widgetFamilyNamed(arguments.family);
  // The null test must come first, because the comparison dereferences family.
  if (!family || *family == widgetkit::WidgetFamily::systemSmall) {
    std::cerr << "render: the widget is drawn as systemMedium or systemLarge\n";
    return 2;
  }
  // Written as a negated range so that NaN is refused too: every comparison with NaN is false, so
  // "scale < 1 || scale > 4" would let it through.
  if (!(arguments.scale >= 1 && arguments.scale <= 4)) {
    std::cerr << "render: --scale must lie between 1 and 4 pixels per point\n";
    return 2;
  }
  // The command's own report goes to standard output, so the picture never does.
  if (arguments.outPath.empty() || arguments.outPath == "-") {
    std::cerr << "render: --out names the PNG file to write (not '" << arguments.outPath
              << "': the command's report goes to standard output)\n";
    return 2;
  }
  const auto input = readCommandInput(arguments.tweetsPath, kApiReplyBound);
  if (!input) {
    std::cerr << "render: " << input.error().message() << '\n';
    return 1;
  }
  const auto tweets = readTweets(*input, ReadContext::apiReply());
  if (!tweets) {
    std::cerr << "render: " << tweets.error().message() << '\n';
    return 1;
  }

  SimpleEntry entry;
  entry.date = systemClock()();
  // An empty reply without --pick leaves the tweet null and is still drawn, while a --pick that
  // matches nothing is an error.
  if (arguments.pick.empty()) {
    entry.tweet = tweets->empty() ? nullptr : tweets->front();
  } else {
    for (const TweetPtr& tweet : *tweets) {
      if (tweet->id == arguments.pick) {
        entry.tweet = tweet;
        break;
      }
    }
    if (entry.tweet == nullptr) {
      std::cerr << "render: no tweet with the id " << arguments.pick << '\n';
      return 1;
    }
  }
  // The feed comes from the top of the reply whatever --pick chose. With two tweets the bound is
  // min(3, 2) = 2; a fixed 3 would step past the end of the vector.
  entry.feed.assign(tweets->begin(),
                    tweets->begin() + std::min<std::ptrdiff_t>(3, std::ssize(*tweets)));
  if (!arguments.noPicture) {
    if (!arguments.picturePath.empty()) {
      const auto bytes = readCommandInput(arguments.picturePath, kPictureBound);
      if (!bytes) {
        std::cerr << "render: " << bytes.error().message() << '\n';
        return 1;
      }
      auto picture = decodeImage(*bytes);
      if (!picture) {
        std::cerr << "render: cannot use " << arguments.picturePath << ": "
                  << picture.error().message() << '\n';
        return 1;
      }
      entry.profilePicture = *picture;
    } else {
      entry.profilePicture =
          standInPicture(entry.tweet != nullptr ? pictureAuthor(*entry.tweet) : nullptr);
    }
  }

  const ui::View view =
      TessaryWidgetEntryView(entry, widgetkit::EnvironmentValues{.widgetFamily = *family}).body();
  // The canvas is measured in points; options.scale says how many pixels each point takes.
  const SizePoints canvas = widgetkit::WidgetSizes{}.of(*family);
  const ui::RenderOptions options{
      .scale = arguments.scale,
      .colorScheme =
          arguments.colorScheme == "dark" ? ui::ColorScheme::dark : ui::ColorScheme::light,
  };
  const auto result = ui::render(view, canvas, options);
  if (!result) {
    std::cerr << "render: " << result.error().message() << '\n';
    return 1;
  }
  // The file is written before the report starts, so "Wrote" is never printed for a picture that
  // could not be saved.
  if (auto written = result->writePng(arguments.outPath); !written) {
    std::cerr << "render: " << written.error().message() << '\n';
    return 1;
  }
  std::cout << "Wrote " << arguments.outPath << " (" << result->pixels.width() << "x"
            << result->pixels.height() << " pixels)\n";
  std::cout << "widgetURL: " << result->widgetURL.value_or("none") << '\n';
  for (const ui::TapTarget& link : result->links)
    std::cout << "link: " << link.url << ' ' << rectText(link.rect) << '\n';
  return 0;
}

void addRenderCommand(CLI::App& app, int& exitStatus) {
  auto* command =
      app.add_subcommand("render", "Draw one widget entry from a home-timeline reply to PNG");
  // CLI11 keeps references to these members and parses after this function has returned, so the
  // arguments live on the heap and the callback's copy of the pointer keeps them alive.
  auto arguments = std::make_shared<RenderArguments>();
  takes(command->add_option("--family", arguments->family, "The widget size"),
        oneOf({"systemMedium", "systemLarge"}))
      ->capture_default_str();
  command
      ->add_option("--tweets", arguments->tweetsPath,
                   "A home-timeline reply (JSON array of statuses), or - for standard input")
      ->type_name("FILE")
      ->required();
  command
      ->add_option("--pick", arguments->pick,
                   "The id of the entry's tweet (default: the reply's first tweet)")
      ->type_name("ID");
  // The pointer is kept because --picture names this flag in excludes, which makes giving both a
  // parse error.
  auto* noPicture =
      command->add_flag("--no-picture", arguments->noPicture, "Draw the entry without a picture");
  command
      ->add_option("--picture", arguments->picturePath,
                   "An image file as the author's picture (default: a drawn stand-in)")
      ->type_name("FILE")
      ->excludes(noPicture);
  takes(command->add_option("--scale", arguments->scale, "Pixels per point"), numberFrom(1, 4))
      ->capture_default_str();
  takes(command->add_option("--color-scheme", arguments->colorScheme, "The rendering"),
        oneOf({"light", "dark"}, true))
      ->capture_default_str();
  command->add_option("--out", arguments->outPath, "The PNG file to write")
      ->type_name("FILE")
      ->required();
  command->callback([arguments, &exitStatus] { exitStatus = runRender(*arguments); });
}

// Constructed before main runs, which adds the command to the list that run() installs from. The
// list is a function-local static, so it exists whichever file's registration comes first.
const CommandRegistration registration{"render", addRenderCommand};

}  // namespace
}  // namespace tessary::ctl
