/*
 * Builds a Settings by laying sources over one another: the table's defaults, the settings file,
 * the TESSARY_ variables, then the command line, so that a later source replaces what an earlier
 * one gave. Each source becomes raw values tied to rows of one constant table; a row's kind picks
 * the reader that checks the value, and its member pointer says where the result goes. The first
 * complaint ends the load with an error naming its source, and no partly filled Settings is
 * returned. Folders still empty after the last source are worked out from the environment, which
 * is asked through the function the caller passes in.
 */
#include "settings/settings.h"

#include <sys/stat.h>
#include <algorithm>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <type_traits>
#include <variant>

#include <toml++/toml.h>

#include "base/files.h"
#include "base/try.h"
#include "base/web_scheme.h"
#include "settings/secret_variables.h"
#include "settings/setting_rows.h"
#include "settings/toml_shape.h"

namespace tessary {
namespace {

using Kind = SettingKind;
using Secrecy = SettingSecrecy;
using Reach = SettingReach;
using Place = SettingPlace;
using Row = SettingRow;

// A value read and checked, ready for its place.
using Value = std::variant<std::string, std::filesystem::path, std::vector<std::string>,
                           std::chrono::milliseconds, int, double, SizePoints>;

// Every setting and every knob of the programs' command lines, each with its one default. A
// row sharing another's place is another way to give that value: it is not described, and
// one source may not give both. Flag-only rows are not described either: they belong to one
// program's command line, not to the settings a user keeps.
const Row kRows[] = {
    {"consumer_key", Kind::text, "", Secrecy::hidden, &Settings::consumerKey},
    {"consumer_secret", Kind::text, "", Secrecy::secret, &Settings::consumerSecret},
    {"consumer_secret_file", Kind::secretFile, "", Secrecy::hidden, &Settings::consumerSecret},
    {"api_base_address", Kind::address, "https://api.twitter.com/1.1/", Secrecy::none,
     &Settings::apiBaseAddress},
    {"oauth_base_address", Kind::address, "https://api.twitter.com/oauth/", Secrecy::none,
     &Settings::oauthBaseAddress},
    {"service_web_address", Kind::address, "https://twitter.com", Secrecy::none,
     &Settings::serviceWebAddress},
    {"placeholder_picture_address", Kind::address,
     "https://abs.twimg.com/sticky/default_profile_images/default_profile.png", Secrecy::none,
     &Settings::placeholderPictureAddress},
    {"app_group_root",
     Kind::folder,
     "",
     Secrecy::none,
     &Settings::appGroupRoot,
     {"--app-group-root", "Folder holding the app-group containers (overrides the settings)",
      FlagProgram::accountCommands}},
    {"entitled_groups", Kind::list, kWidgetAppGroup, Secrecy::none, &Settings::entitledGroups},
    {"standard_defaults_file", Kind::file, "", Secrecy::none, &Settings::standardDefaultsFile},
    {"request_time_limit", Kind::seconds, "30", Secrecy::none, &Settings::requestTimeLimit},
    {"picture_time_limit", Kind::seconds, "10", Secrecy::none, &Settings::pictureTimeLimit},
    {"medium_size", Kind::size, "", Secrecy::none, &Settings::mediumSize},
    {"large_size", Kind::size, "", Secrecy::none, &Settings::largeSize},
    {"reload_interval", Kind::interval, "900", Secrecy::none, &Settings::reloadInterval},
    {"serve_port",
     Kind::port,
     "47520",
     Secrecy::none,
     &Settings::servePort,
     {"--port", "the live page's port; 0: any free port (default: the program's)",
      FlagProgram::widget}},
    {"output_folder",
     Kind::path,
     "",
     Secrecy::none,
     &Settings::outputFolder,
     {"--out", "folder for manifest.json and the drawn entries", FlagProgram::widget, true},
     Reach::flagOnly},
    {"scale",
     Kind::scale,
     "2",
     Secrecy::none,
     &Settings::scale,
     {"--scale", "pixels per point", FlagProgram::widget, true},
     Reach::flagOnly},
    {"desktop_families", Kind::families, "systemMedium,systemLarge", Secrecy::none,
     &Settings::desktopFamilies},
    {"desktop_window_type", Kind::windowType, "dock", Secrecy::none, &Settings::desktopWindowType},
    {"desktop_position", Kind::position, "top-right 24 48", Secrecy::none,
     &Settings::desktopPosition},
    {"desktop_output", Kind::text, "", Secrecy::none, &Settings::desktopOutput},
    {"color_scheme",
     Kind::colorScheme,
     "",
     Secrecy::none,
     &Settings::colorScheme,
     {"--color-scheme", "the rendering where the desktop does not say (else light)",
      FlagProgram::widget}},
    {"host_time_limit",
     Kind::waitSeconds,
     "120",
     Secrecy::none,
     &Settings::hostTimeLimit,
     {"--host-time-limit", "seconds the host waits for each answer of the widget",
      FlagProgram::widget, true},
     Reach::flagOnly},
};

// The result points into kRows itself, never at a copy: describesItsPlace and applyLayer tell rows
// apart by address. The match is exact, so "Serve_Port" finds nothing.
const Row* findRow(std::string_view name) {
  auto found = std::ranges::find(kRows, name, &Row::name);
  return found == std::end(kRows) ? nullptr : found;
}

// The first row with this place: the one that describes the value.
bool describesItsPlace(const Row& row) {
  // Two places are equal when they hold the same member pointer. consumer_secret and
  // consumer_secret_file share one, so the search stops at consumer_secret and the second row
  // yields false. The row passed in must be an element of kRows, since a copy would have another
  // address.
  return row.reach == Reach::everywhere && &row == std::ranges::find(kRows, row.place, &Row::place);
}

// A value as a source gives it: the environment and the command line give text only.
// A value of a form no setting takes (a table, a list of numbers) is monostate: each kind
// then says what it expects.
using RawValue = std::variant<std::monostate, std::string, double, std::vector<std::string>>;

// Text of white space alone comes back empty, which callers test for. The casts matter: isspace is
// undefined for a negative char, which is what a non-ASCII byte is where char is signed.
std::string trimmed(std::string_view text) {
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return std::string(text);
}

// A number as TOML gives it or as text (the environment and the command line): seconds,
// scales and ports alike; each kind checks its own range and words its own complaint.
std::optional<double> numberFrom(const RawValue& raw) {
  if (const double* number = std::get_if<double>(&raw))
    return *number;
  if (const std::string* text = std::get_if<std::string>(&raw)) {
    std::string clean = trimmed(*text);
    char* end = nullptr;
    double value = std::strtod(clean.c_str(), &end);
    // strtod stops at the first character it cannot use, so the whole text must have been
    // consumed: "30" and "1e3" pass, "30s" does not. Empty text needs its own test because there
    // the end and the start coincide. strtod also reads "inf" and "nan", which is why the kinds
    // check isfinite afterwards.
    if (!clean.empty() && end == clean.c_str() + clean.size())
      return value;
  }
  return std::nullopt;
}

// The number of seconds a value holds, or the complaint every kind of seconds shares.
std::expected<double, std::string> secondsIn(const RawValue& raw) {
  if (auto number = numberFrom(raw))
    return *number;
  return std::unexpected("expected a number of seconds");
}

// A TOML number is not turned into text: consumer_key = 123 is refused in a file, while the same
// digits from a variable arrive as text already. The complaint leaves the value out because it may
// be a secret.
std::expected<std::string, std::string> textFrom(const RawValue& raw) {
  if (const std::string* text = std::get_if<std::string>(&raw))
    return *text;
  return std::unexpected("expected text");
}

std::expected<SizePoints, std::string> sizeFrom(const RawValue& raw) {
  auto text = textFrom(raw);
  if (!text)
    return std::unexpected("expected WIDTHxHEIGHT, e.g. 338x158");
  int width = 0;
  int height = 0;
  char separator = 0;
  std::string rest;
  std::istringstream stream(*text);
  // "338x158" reads as 338, 'x' and 158; the read of the remaining text must then fail, so
  // "338x158pt" is refused. The stream skips spaces, so "338 x 158" passes. A number too large for
  // an int fails the extraction and is refused as well.
  if (!(stream >> width >> separator >> height) || separator != 'x' || (stream >> rest) ||
      width <= 0 || height <= 0 || width > 10'000 || height > 10'000) {
    return std::unexpected("expected WIDTHxHEIGHT, e.g. 338x158");
  }
  return SizePoints{static_cast<double>(width), static_cast<double>(height)};
}

// A list is a TOML array of texts, or one text of comma-separated items (as a variable or a
// flag gives it); items are trimmed and empty ones dropped. Nothing when it is neither.
std::optional<std::vector<std::string>> itemsFrom(const RawValue& raw) {
  // A TOML array is handed on as it stands; trimming and dropping apply to the text form below. An
  // empty or padded item of an array is therefore left for the caller to judge: listFrom refuses
  // "", familiesFrom refuses " systemLarge".
  if (const auto* list = std::get_if<std::vector<std::string>>(&raw))
    return *list;
  const auto* text = std::get_if<std::string>(&raw);
  if (text == nullptr)
    return std::nullopt;
  std::vector<std::string> items;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    // Without a comma the count is npos and the item runs to the end of the text. "a,,b," gives
    // "a" and "b": the empty middle item is dropped, and after the last comma the remaining view
    // is empty, which ends the loop.
    std::string item = trimmed(rest.substr(0, comma));
    if (!item.empty())
      items.push_back(item);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return items;
}

std::expected<std::vector<std::string>, std::string> listFrom(const RawValue& raw) {
  auto items = itemsFrom(raw);
  if (!items)
    return std::unexpected("expected a list of app-group identifiers");
  // An item must be able to stand as one folder name, so separators and the two dot names are
  // refused. An empty list passes, so entitled_groups = [] means no groups rather than an error.
  for (const auto& item : *items) {
    if (item.empty() || item == "." || item == ".." || item.find('/') != std::string::npos) {
      return std::unexpected("'" + item + "' is not usable as an app-group identifier");
    }
  }
  return *items;
}

// A relative path is taken against `base` (the settings file's folder) when there is one, so
// that a file means the same from whatever folder a program starts in; else against the
// working folder, as a shell's own paths are.
std::expected<std::filesystem::path, std::string> pathFrom(const RawValue& raw,
                                                           const std::filesystem::path& base) {
  auto text = textFrom(raw);
  if (!text || text->empty())
    return std::unexpected("expected a path");
  std::filesystem::path path(*text);
  // With the base /home/u/.config/tessary, "groups" becomes /home/u/.config/tessary/groups.
  // Variables, the command line and the defaults come with an empty base and are left to
  // absolute(), which uses the working folder and also completes a base that is itself relative.
  // The path need not exist.
  if (path.is_relative() && !base.empty())
    path = base / path;
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  if (error)
    return std::unexpected("cannot resolve the path: " + error.message());
  return absolute;
}

// "light or dark", "dock, desktop or normal".
std::string choicesText(std::initializer_list<std::string_view> choices) {
  std::string text;
  std::size_t index = 0;
  for (std::string_view choice : choices) {
    // The last choice is joined with " or " and the ones between with a comma. For three choices,
    // index 1 gets ", " and index 2 gets " or "; for two, only " or " appears.
    if (index > 0)
      text += index + 1 == choices.size() ? " or " : ", ";
    text += choice;
    ++index;
  }
  return text;
}

std::expected<std::string, std::string> oneOf(const RawValue& raw,
                                              std::initializer_list<std::string_view> choices) {
  auto text = textFrom(raw);
  // The match is exact, so "Dark" does not pass; a caller that accepts any case has to lower it
  // first. The complaint repeats the value, which is acceptable for the two kinds that come here
  // because neither holds a secret. Keep secret kinds away from it.
  if (text && std::ranges::find(choices, std::string_view(*text)) != choices.end())
    return *text;
  return std::unexpected("expected " + choicesText(choices) +
                         (text ? ", got '" + *text + "'" : std::string()));
}

// The text is checked here but stored as the user wrote it, extra spaces included, so whoever uses
// the position has to split it again.
std::expected<std::string, std::string> positionFrom(const RawValue& raw) {
  auto text = textFrom(raw);
  if (text) {
    std::istringstream position(*text);
    std::string corner;
    long marginX = -1;
    long marginY = -1;
    std::string rest;
    position >> corner;
    const bool known = corner == "top-left" || corner == "top-right" || corner == "bottom-left" ||
                       corner == "bottom-right";
    // The order of these tests matters: the margins are read first, and then reading one more word
    // must fail. "top-right 24 48 px" has a word left over, and in "top-right 24.5 48" the second
    // margin would have to start at ".5", so both are refused.
    if (known && (position >> marginX >> marginY) && !(position >> rest) && marginX >= 0 &&
        marginY >= 0 && marginX <= 10'000 && marginY <= 10'000)
      return *text;
  }
  return std::unexpected(
      "expected a corner (top-left, top-right, bottom-left or bottom-right) and two margins of 0 "
      "to 10000 points, e.g. \"top-right 24 48\"" +
      (text ? ", got '" + *text + "'" : std::string()));
}

std::expected<std::vector<std::string>, std::string> familiesFrom(const RawValue& raw) {
  const std::string expected = "expected systemMedium, systemLarge or both (comma-separated)";
  auto items = itemsFrom(raw);
  // Unlike listFrom, an empty result is an error, so neither [] nor "," can leave the setting
  // without a family. Order and repeated names are kept as given.
  if (!items || items->empty())
    return std::unexpected(expected);
  for (const auto& item : *items) {
    if (item != "systemMedium" && item != "systemLarge")
      return std::unexpected(expected + ", got '" + item + "'");
  }
  return *items;
}

// Rounds to the nearest millisecond, so 0.0016 s becomes 2 ms. The callers limit the seconds to
// 86400 first, which keeps the product far inside the range of the result.
std::chrono::milliseconds millisecondsOf(double seconds) {
  return std::chrono::milliseconds{std::llround(seconds * 1000)};
}

// Reads and checks one value of a kind; the error is the reason only (the caller names the
// source). The reason never repeats a secret value.
std::expected<Value, std::string> read(Kind kind, const RawValue& raw,
                                       const std::filesystem::path& base = {}) {
  // Each case has to return the alternative of Value that matches the member its rows point at,
  // because store takes the value out by the member's type. The switch has no default, which lets
  // a compiler warn when a new kind is not handled; the return after it covers a value outside the
  // enum.
  switch (kind) {
    case Kind::text:
      return textFrom(raw);
    case Kind::colorScheme:
      return oneOf(raw, {"light", "dark"});
    case Kind::windowType:
      return oneOf(raw, {"dock", "desktop", "normal"});
    case Kind::position:
      return positionFrom(raw);
    case Kind::families:
      return familiesFrom(raw);
    case Kind::address: {
      TESSARY_TRY(auto text, textFrom(raw));
      if (!isWebAddress(text))
        return std::unexpected("expected an http:// or https:// address");
      return text;
    }
    case Kind::folder:
    case Kind::file:
      return pathFrom(raw, base);
    case Kind::path: {
      TESSARY_TRY(auto text, textFrom(raw));
      if (text.empty())
        return std::unexpected("expected a folder, got an empty value");
      return std::filesystem::path(text);
    }
    case Kind::secretFile: {
      TESSARY_TRY(auto file, pathFrom(raw, base));
      // The row gives a file's name, but the secret itself is what is returned and stored, in the
      // same member that consumer_secret fills. Trimming keeps the newline an editor leaves at the
      // end out of the secret. The complaints name the file and not what it holds.
      auto bytes = readPrivateFile(file, kSecretFileBound);
      if (!bytes)
        return std::unexpected(bytes.error().message());
      std::string secret = trimmed(*bytes);
      if (secret.empty())
        return std::unexpected("the file " + file.string() + " is empty");
      return secret;
    }
    case Kind::list:
      return listFrom(raw);
    case Kind::seconds: {
      TESSARY_TRY(double seconds, secondsIn(raw));
      // isfinite is needed because NaN compares false with both limits and would otherwise pass.
      // The lower limit is one millisecond, so an accepted value never rounds to zero.
      if (!std::isfinite(seconds) || seconds < 0.001 || seconds > 86'400)
        return std::unexpected("expected a number of seconds between 0.001 and 86400");
      return millisecondsOf(seconds);
    }
    case Kind::waitSeconds: {
      TESSARY_TRY(double seconds, secondsIn(raw));
      // The upper limit of 1e9 seconds is 1e12 milliseconds, which fits a long long. The cast
      // below cuts off a fraction of a millisecond where millisecondsOf would round: 0.0016 s is 1
      // ms here.
      if (!std::isfinite(seconds) || seconds < 0.001 || seconds > 1e9)
        return std::unexpected("expected a number of seconds between 0.001 and 1000000000");
      return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }
    case Kind::scale: {
      const std::optional<double> scale = numberFrom(raw);
      if (!scale || !std::isfinite(*scale) || *scale < 0.5 || *scale > 8)
        return std::unexpected("expected a number of pixels per point between 0.5 and 8");
      return *scale;
    }
    case Kind::interval: {
      TESSARY_TRY(double seconds, secondsIn(raw));
      // 0 turns the interval off: timelines are then asked for only at their end.
      if (!std::isfinite(seconds) || seconds < 0 || seconds > 86'400)
        return std::unexpected("expected a number of seconds between 0 and 86400");
      // A value under half a millisecond, such as 0.0004, passes the check and rounds to 0, which
      // is the same as turning the interval off.
      return millisecondsOf(seconds);
    }
    case Kind::port: {
      // The number is a double even when TOML gave an integer, so the comparison with its floor is
      // what refuses 80.5. Whole numbers in this range are exact in a double, and the cast to int
      // loses nothing.
      const std::optional<double> number = numberFrom(raw);
      if (!number || !std::isfinite(*number) || *number < 0 || *number > 65'535 ||
          *number != std::floor(*number)) {
        return std::unexpected("expected a port number between 0 and 65535");
      }
      return static_cast<int>(*number);
    }
    case Kind::size:
      return sizeFrom(raw);
  }
  return std::unexpected("unknown kind of setting");
}

// The type of the member behind the place decides which alternative is taken out of the value. If
// a row pairs a kind with a member of another type, say Kind::seconds with an int, std::get
// throws, so a new row must keep the two in step.
void store(Settings& settings, const Place& place, Value value) {
  std::visit(
      [&](auto member) {
        using Member = std::remove_cvref_t<decltype(settings.*member)>;
        // Value holds a plain SizePoints, not an optional one: a source either gives a size or
        // says nothing, and the empty optional is left to mean that no source did.
        if constexpr (std::is_same_v<Member, std::optional<SizePoints>>) {
          settings.*member = std::get<SizePoints>(value);
        } else {
          settings.*member = std::get<Member>(std::move(value));
        }
      },
      place);
}

std::expected<void, std::string> apply(Settings& settings, const Row& row, const RawValue& raw,
                                       const std::filesystem::path& base) {
  // The value is read and checked in full before anything is stored, so on failure the member
  // keeps what an earlier source or the default put there.
  TESSARY_TRY(Value value, read(row.kind, raw, base));
  store(settings, row.place, std::move(value));
  return {};
}

// 1500 ms shows as "1.5 s" and 120000 ms as "120 s". The stream prints at most six significant
// digits, so this text is for people and not for reading back.
std::string secondsText(std::chrono::milliseconds duration) {
  std::ostringstream text;
  text << static_cast<double>(duration.count()) / 1000.0 << " s";
  return text.str();
}

// A row's value as the redacted description shows it.
std::string describe(const Settings& settings, const Row& row) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto& value = settings.*member;
        using Member = std::remove_cvref_t<decltype(value)>;
        std::ostringstream text;
        if constexpr (std::is_same_v<Member, std::string>) {
          // Secrecy is looked at in this branch alone, so a value that must stay hidden has to
          // live in a std::string member. Whether it came from consumer_secret or
          // consumer_secret_file, the line says no more than "(set)".
          if (row.secrecy != Secrecy::none)
            return value.empty() ? "(not set)" : "(set)";
          return value;
        } else if constexpr (std::is_same_v<Member, std::filesystem::path>) {
          return value.string();
        } else if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
          for (const auto& item : value)
            text << (text.tellp() == 0 ? "" : ", ") << item;
        } else if constexpr (std::is_same_v<Member, std::chrono::milliseconds>) {
          return secondsText(value);
        } else if constexpr (std::is_same_v<Member, std::optional<SizePoints>>) {
          if (!value)
            return "(the host's)";
          text << value->width << 'x' << value->height;
        } else {
          text << value;
        }
        return text.str();
      },
      row.place);
}

// One source's values, each with where it came from, applied after a check that the source
// does not give one value two ways.
struct SourcedValue {
  // Points into kRows, which lives as long as the program, and is compared by address in
  // applyLayer.
  const Row* row;
  RawValue value;
  SettingsError origin;                   // reason filled in on failure
  std::filesystem::path relativeTo = {};  // what a relative path is taken against
};

std::expected<void, SettingsError> applyLayer(Settings& settings, std::vector<SourcedValue> values,
                                              SettingsError wholeSource) {
  for (const Row& first : kRows) {
    for (const Row& second : kRows) {
      // Comparing addresses skips a row paired with itself and the mirrored pairs, so two rows
      // meet once. In the present table the two consumer secret rows are the one pair that gets
      // past this test.
      if (&first >= &second || first.place != second.place)
        continue;
      auto gives = [&values](const Row& row) {
        return std::ranges::any_of(values, [&row](const SourcedValue& v) { return v.row == &row; });
      };
      // The clash is looked for within one source only: consumer_secret_file in the file and
      // TESSARY_CONSUMER_SECRET in the environment are no conflict, and the later source wins. The
      // check comes before anything is applied, so on a clash the secret file is not even opened.
      if (gives(first) && gives(second)) {
        wholeSource.reason =
            "give " + std::string(first.name) + " or " + std::string(second.name) + ", not both";
        return std::unexpected(wholeSource);
      }
    }
  }
  // Values are applied in the order they were collected, so when one row occurs twice the later
  // value stands. Those before a failing one are already stored by then, so a caller that gets an
  // error has to drop the Settings.
  for (auto& value : values) {
    if (auto applied = apply(settings, *value.row, value.value, value.relativeTo); !applied) {
      // A file's line names the place, not the setting: the reason does.
      value.origin.reason = value.origin.line > 0
                                ? std::string(value.row->name) + ": " + applied.error()
                                : applied.error();
      return std::unexpected(value.origin);
    }
  }
  return {};
}

std::expected<RawValue, std::string> rawFromToml(const toml::node& node) {
  if (const auto* text = node.as_string())
    return RawValue{text->get()};
  if (const auto* integer = node.as_integer())
    return RawValue{static_cast<double>(integer->get())};
  if (const auto* number = node.as_floating_point())
    return RawValue{number->get()};
  // An array counts as a list only when every element is text: ["a", 1] gives the empty RawValue,
  // and listFrom then answers that it expected a list of app-group identifiers. An empty array is
  // still a list, with no items.
  if (const auto* array = node.as_array()) {
    std::vector<std::string> items;
    for (const auto& element : *array) {
      const auto* text = element.as_string();
      if (text == nullptr)
        return RawValue{};
      items.push_back(text->get());
    }
    return RawValue{std::move(items)};
  }
  return RawValue{};
}

// The settings choose the service, its addresses and the credential's folder, so a file that
// another user could change (itself, a folder above it, or what a link of it names) is refused.
std::expected<void, FileError> checkSettingsFile(const std::filesystem::path& file) {
  if (auto trusted = checkTrustedPath(file); !trusted)
    return trusted;
  std::error_code error;
  // weakly_canonical follows links and accepts a path whose last parts do not exist, as the
  // default file may not. When the resolved path differs from the given one, the place it leads to
  // is checked as well as the name that led there.
  const auto target = std::filesystem::weakly_canonical(file, error);
  if (!error && target != file)
    return checkTrustedPath(target);
  return {};
}

std::expected<void, SettingsError> applyFile(Settings& settings, const std::filesystem::path& file,
                                             bool mustExist) {
  if (auto trusted = checkSettingsFile(file); !trusted)
    return std::unexpected(SettingsError{file.string(), 0, trusted.error().message()});
  auto bytes = readRegularFile(file, kSettingsFileBound);
  if (!bytes) {
    // Only a missing file is excused, and only when nobody named it. A default file that exists
    // but cannot be read is still an error, so a user's settings are not passed over in silence.
    if (bytes.error().errorNumber == ENOENT && !mustExist)
      return {};
    return std::unexpected(SettingsError{file.string(), 0, bytes.error().message()});
  }
  settings.origin.fileRead = true;
  // This looks at the raw bytes before the parser does, so text with keys or nesting beyond the
  // bound is turned down before any tree is built from it.
  if (auto fault = findTomlShapeFault(
          *bytes, {.keyParts = kSettingsKeyDepthBound, .nesting = kSettingsKeyDepthBound})) {
    return std::unexpected(SettingsError{file.string(), fault->line, fault->reason});
  }
  toml::table table;
  // The parser reports by exception while everything here returns an expected, so the exception is
  // turned into a SettingsError at this point, with the line the parser stopped at.
  try {
    table = toml::parse(*bytes, file.string());
  } catch (const toml::parse_error& error) {
    return std::unexpected(SettingsError{file.string(), static_cast<int>(error.source().begin.line),
                                         std::string(error.description())});
  }
  std::vector<SourcedValue> values;
  for (const auto& [key, node] : table) {
    SettingsError origin{file.string(), static_cast<int>(key.source().begin.line), {}};
    const Row* row = findRow(key.str());
    // A flag-only row counts as unknown here: scale = 3 in the file is refused although the table
    // has a row of that name.
    if (row == nullptr || row->reach != Reach::everywhere) {
      origin.reason = "unknown setting '" + std::string(key.str()) + "'";
      return std::unexpected(origin);
    }
    auto raw = rawFromToml(node);
    if (!raw) {
      origin.reason = std::string(key.str()) + ": " + raw.error();
      return std::unexpected(origin);
    }
    values.push_back({row, std::move(*raw), origin, file.parent_path()});
  }
  // The origins are copied out now because the values are moved into applyLayer before the
  // permission check needs them.
  std::vector<SettingsError> secretRows;
  for (const SourcedValue& value : values) {
    if (value.row->secrecy == Secrecy::secret)
      secretRows.push_back(value.origin);
  }
  if (auto applied = applyLayer(settings, std::move(values), SettingsError{file.string(), 0, {}});
      !applied)
    return applied;
  // A secret in the file: the file must be the user's alone, as a secret file must be.
  struct stat status {};
  // The mask covers every permission bit of the group and of others: mode 0644 leaves 044 and is
  // refused, mode 0600 leaves 0 and passes. A file without a secret row is not held to this, and
  // consumer_secret_file does not count as one because it gives only a path. The secret is already
  // stored by now, but loadSettings discards the Settings on this error.
  if (!secretRows.empty() && ::stat(file.c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
    SettingsError origin = secretRows.front();
    // The text names consumer_secret outright because it is the table's one secret row; a second
    // such row would need the name taken from the row instead.
    origin.reason = "it holds consumer_secret, and other users can read it (chmod 600 it)";
    return std::unexpected(origin);
  }
  return {};
}

}  // namespace

std::span<const SettingRow> settingRows() {
  return kRows;
}

const SettingRow* findSettingRow(std::string_view name) {
  return findRow(name);
}

// The folders are recognised by their place and not by their name, so renaming a row changes
// nothing here. A row with no default and no worked-out folder, such as desktop_output, gives
// empty text.
std::string settingDefaultText(const SettingRow& row, const Environment& environment) {
  if (!row.defaultText.empty())
    return std::string(row.defaultText);
  if (row.place == Place{&Settings::appGroupRoot})
    return defaultAppGroupRoot(environment).string();
  if (row.place == Place{&Settings::standardDefaultsFile})
    return defaultStandardDefaultsFile(environment).string();
  if (row.place == Place{&Settings::outputFolder})
    return defaultOutputFolder(environment).string();
  return {};
}

// serve_port becomes TESSARY_SERVE_PORT; digits and underscores pass through toupper unchanged.
std::string settingVariableName(std::string_view settingName) {
  std::string name = "TESSARY_";
  for (char c : settingName)
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

namespace {

// A mistyped "serve_prt" may be repeated in the error, while text with a capital letter, a dash or
// more than 40 characters may not. The limit has to stay above the longest row name, now the 27
// characters of placeholder_picture_address.
bool looksLikeSettingName(std::string_view name) {
  return !name.empty() && name.size() <= 40 && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::expected<void, SettingsError> applyEnvironment(Settings& settings,
                                                    const Environment& environment) {
  std::vector<SourcedValue> values;
  for (const Row& row : kRows) {
    if (row.reach != Reach::everywhere)
      continue;
    std::string name = settingVariableName(row.name);
    // A variable that is set but empty counts as given: it clears a text setting such as
    // desktop_output, and a port or a number of seconds refuses it. Since the loop asks for known
    // names, an unknown TESSARY_ variable goes unnoticed, unlike an unknown key in the file.
    if (auto value = environment(name)) {
      settings.origin.environmentVariables.push_back(name);
      values.push_back(
          {&row, RawValue{*value}, SettingsError{"environment variable " + name, 0, {}}});
    }
  }
  return applyLayer(settings, std::move(values), SettingsError{"environment", 0, {}});
}

// The command line: the --set values in their order, then the flags, which are other names
// for their rows and so win over a --set of the same row.
std::expected<void, SettingsError> applyCommandLine(Settings& settings,
                                                    const SettingsSources& sources) {
  std::vector<SourcedValue> values;
  for (const auto& [name, value] : sources.overrides) {
    SettingsError origin{"command-line value " + name, 0, {}};
    const Row* row = findRow(name);
    if (row == nullptr || row->reach != Reach::everywhere) {
      // What stands before the '=' may be a secret given without its name (a secret may hold
      // '='): it is named only when it reads as a setting's name would.
      if (!looksLikeSettingName(name))
        origin.source = "command-line value (not shown)";
      origin.reason = "unknown setting";
      return std::unexpected(origin);
    }
    // The row for a secret's file is hidden and not secret, so its path may be given with --set.
    // The advice below builds that row's name by adding "_file", so a new secret row needs a
    // companion named that way.
    if (row->secrecy == Secrecy::secret) {
      // The value is already out by now, but it is not used, so that a habit does not form.
      origin.reason =
          "a secret is not taken from the command line, where other users can "
          "read it: use " +
          std::string(row->name) + "_file or " + settingVariableName(row->name);
      return std::unexpected(origin);
    }
    values.push_back({row, RawValue{value}, origin});
    settings.origin.commandLineSettings.push_back(name);
  }
  // The pairs carry the setting's name, not the flag's. Reach is not tested here, because this is
  // how flag-only rows such as scale get their value. A setting given both by --set and by its
  // flag is recorded twice in commandLineSettings.
  for (const auto& [name, value] : sources.flags) {
    const Row* row = findRow(name);
    SettingsError origin{"command-line value " + name, 0, {}};
    if (row == nullptr || row->flag.name.empty() || row->secrecy == Secrecy::secret) {
      origin.reason = "no flag gives this setting";
      return std::unexpected(origin);
    }
    // The user typed the flag, not the setting's name: the error names what was typed.
    origin.source = std::string(row->flag.name);
    values.push_back({row, RawValue{value}, origin});
    settings.origin.commandLineSettings.push_back(name);
  }
  return applyLayer(settings, std::move(values), SettingsError{"command line", 0, {}});
}

std::filesystem::path fromEnvironmentOr(const Environment& environment, const std::string& name,
                                        std::string_view fallbackUnderHome) {
  // A relative value is ignored, not completed: with XDG_DATA_HOME=data and HOME=/home/u the data
  // folder is /home/u/.local/share. When HOME gives nothing either, the empty path tells the
  // caller that there is no folder.
  if (auto value = environment(name); value && !value->empty() && value->front() == '/') {
    return *value;
  }
  if (auto home = environment("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / fallbackUnderHome;
  }
  return {};
}

}  // namespace

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    // A secret variable left the environment when the program started.
    if (std::ranges::find(secretVariableNames(), name) != secretVariableNames().end())
      return secretVariable(name);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
      return std::nullopt;
    // The text is copied at once because the pointer from getenv may stop being valid when the
    // environment changes.
    return std::string(value);
  };
}

std::filesystem::path dataHome(const Environment& environment) {
  return fromEnvironmentOr(environment, "XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configHome(const Environment& environment) {
  return fromEnvironmentOr(environment, "XDG_CONFIG_HOME", ".config");
}

std::filesystem::path stateFolder(const Environment& environment) {
  auto home = fromEnvironmentOr(environment, "XDG_STATE_HOME", ".local/state");
  // An empty base must stay empty: appending to it would give the relative path "tessary", which
  // would follow the working folder and no longer look like a missing folder.
  return home.empty() ? home : home / "tessary";
}

std::filesystem::path defaultOutputFolder(const Environment& environment) {
  // Only absolute folders: a relative one would follow the directory the host starts in.
  if (auto state = environment("XDG_STATE_HOME"); state && state->starts_with('/'))
    return std::filesystem::path(*state) / "tessary" / "widget-out";
  // HOME must be absolute here, which fromEnvironmentOr does not ask for. The relative name at the
  // end is the last resort, so the result is never empty and loadSettings needs no check for it.
  if (auto home = environment("HOME"); home && home->starts_with('/'))
    return std::filesystem::path(*home) / ".local" / "state" / "tessary" / "widget-out";
  return "widget-out";
}

std::filesystem::path defaultAppGroupRoot(const Environment& environment) {
  auto home = dataHome(environment);
  return home.empty() ? home : home / "tessary" / "app-groups";
}

std::filesystem::path defaultStandardDefaultsFile(const Environment& environment) {
  auto home = dataHome(environment);
  return home.empty() ? home : home / "tessary" / "standard-defaults.json";
}

// A line above 0 is put after the source, as in "widget.toml:12: serve_port: expected a port
// number between 0 and 65535". Sources without lines, such as variables and flags, use 0 and show
// the name alone.
std::string SettingsError::message() const {
  std::string result = source;
  if (line > 0)
    result += ":" + std::to_string(line);
  return result + ": " + reason;
}

Settings::Settings() {
  // The defaults pass through the same reader and store as any source, so the text "30" ends up as
  // 30000 ms. Rows without a default leave their member empty, and loadSettings relies on that to
  // see that a folder was not given.
  for (const Row& row : kRows) {
    if (row.defaultText.empty())
      continue;
    // The defaults are fixed text that reads; settings_test makes sure of it.
    if (auto value = read(row.kind, RawValue{std::string(row.defaultText)}))
      store(*this, row.place, std::move(*value));
  }
}

std::string Settings::redactedDescription() const {
  std::string text;
  for (const Row& row : kRows) {
    if (describesItsPlace(row))
      text += std::string(row.name) + " = " + describe(*this, row) + '\n';
  }
  return text;
}

std::expected<Settings, SettingsError> loadSettings(const SettingsSources& sources) {
  Settings settings;
  const Environment& environment = sources.environment;

  std::filesystem::path file = sources.file;
  // A file named by the caller or by TESSARY_CONFIG_FILE has to exist, since a wrong name would
  // otherwise go unseen; the default file may be absent. The caller's file wins, and the variable
  // is then neither asked for nor recorded as used.
  bool mustExist = !file.empty();
  if (file.empty()) {
    if (auto named = environment("TESSARY_CONFIG_FILE"); named && !named->empty()) {
      settings.origin.environmentVariables.push_back("TESSARY_CONFIG_FILE");
      file = *named;
      mustExist = true;
    } else if (auto home = configHome(environment); !home.empty()) {
      file = home / "tessary" / "widget.toml";
    }
  }
  // The path is recorded even when no file is there; origin.fileRead tells whether it was read. It
  // is empty when neither a name nor a configuration folder was found, and the file step is then
  // skipped.
  settings.origin.file = file;
  if (!file.empty()) {
    if (auto applied = applyFile(settings, file, mustExist); !applied) {
      return std::unexpected(applied.error());
    }
  }
  if (auto applied = applyEnvironment(settings, environment); !applied) {
    return std::unexpected(applied.error());
  }
  if (auto applied = applyCommandLine(settings, sources); !applied) {
    return std::unexpected(applied.error());
  }

  // The folders are filled in after the last source, so that a value from any of them wins over
  // the one worked out here.
  if (settings.outputFolder.empty())
    settings.outputFolder = defaultOutputFolder(environment);
  if (settings.appGroupRoot.empty())
    settings.appGroupRoot = defaultAppGroupRoot(environment);
  if (settings.standardDefaultsFile.empty()) {
    settings.standardDefaultsFile = defaultStandardDefaultsFile(environment);
  }
  // This is reached when neither XDG_DATA_HOME nor HOME helps and no source gave both folders.
  // Giving just one of them is not enough, because the other would still be empty.
  if (settings.appGroupRoot.empty() || settings.standardDefaultsFile.empty()) {
    return std::unexpected(
        SettingsError{"environment", 0,
                      "no data folder: set XDG_DATA_HOME or HOME, or app_group_root and "
                      "standard_defaults_file"});
  }
  return settings;
}

}  // namespace tessary
