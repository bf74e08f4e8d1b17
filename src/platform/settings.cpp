/*
 * Builds one Settings value by running the file, the environment and the command line over it in
 * turn, so a later source simply overwrites what an earlier one wrote. Each source first gathers
 * its values as a list of SourcedValue, then hands the list to applyLayer, which rejects a doubled
 * secret and converts each value through apply. The first failure ends loading with a
 * SettingsError, and the half-filled Settings is dropped. Folder defaults are worked out last, and
 * only for paths that no source gave.
 */
#include "platform/settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <variant>

#include <toml++/toml.h>

#include "base/files.h"

namespace tessary {
namespace {

// A kind selects the parser and range check in apply. Fields that share a kind are told apart
// there by name.
enum class Kind { text, address, folder, file, secretFile, seconds, interval, port, size, list };

struct Field {
  std::string_view name;
  Kind kind;
};

// The complete set of accepted names, shared by all three sources. A new row with an existing kind
// also needs its own branch in apply: the two-way choices there send every name but the first to
// the second member, so another text row would overwrite consumerSecret.
constexpr Field kFields[] = {
    {"consumer_key", Kind::text},
    {"consumer_secret", Kind::text},
    {"consumer_secret_file", Kind::secretFile},
    {"api_base_address", Kind::address},
    {"oauth_base_address", Kind::address},
    {"service_web_address", Kind::address},
    {"placeholder_picture_address", Kind::address},
    {"app_group_root", Kind::folder},
    {"entitled_groups", Kind::list},
    {"standard_defaults_file", Kind::file},
    {"request_time_limit", Kind::seconds},
    {"picture_time_limit", Kind::seconds},
    {"medium_size", Kind::size},
    {"large_size", Kind::size},
    {"reload_interval", Kind::interval},
    {"serve_port", Kind::port},
};

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid for the life of the program.
const Field* findField(std::string_view name) {
  auto found = std::ranges::find(kFields, name, &Field::name);
  return found == std::end(kFields) ? nullptr : found;
}

// A value as a source gives it: the environment and the command line give text only.
using RawValue = std::variant<std::string, double, std::vector<std::string>>;

std::string trimmed(std::string_view text) {
  // Taking unsigned char matters: std::isspace is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return std::string(text);
}

// A number passes through unchanged and text is parsed. No range is checked here, and strtod also
// accepts "inf" and "nan", so callers must test the result with isfinite.
std::expected<double, std::string> secondsFrom(const RawValue& raw) {
  if (const double* number = std::get_if<double>(&raw))
    return *number;
  if (const std::string* text = std::get_if<std::string>(&raw)) {
    std::string clean = trimmed(*text);
    char* end = nullptr;
    double value = std::strtod(clean.c_str(), &end);
    // The whole text has to be consumed: "30" and " 2.5 " are accepted, while "30s" stops at the
    // "s" and fails. The emptiness test is needed because strtod on empty text also ends at the
    // end.
    if (!clean.empty() && end == clean.c_str() + clean.size())
      return value;
  }
  return std::unexpected("expected a number of seconds");
}

std::expected<std::string, std::string> textFrom(const RawValue& raw) {
  if (const std::string* text = std::get_if<std::string>(&raw))
    return *text;
  return std::unexpected("expected text");
}

// For "338x158" the stream reads 338, then 'x', then 158, and the attempt to read a further word
// must fail. "338x158pt" is rejected because "pt" is left over. Extraction skips white space, so
// "338 x 158" passes. A number too large for int fails the extraction, and each side must lie
// between 1 and 10000.
std::expected<WidgetSize, std::string> sizeFrom(const RawValue& raw) {
  auto text = textFrom(raw);
  if (!text)
    return std::unexpected("expected WIDTHxHEIGHT, e.g. 338x158");
  WidgetSize size;
  char separator = 0;
  std::string rest;
  std::istringstream stream(*text);
  if (!(stream >> size.width >> separator >> size.height) || separator != 'x' || (stream >> rest) ||
      size.width <= 0 || size.height <= 0 || size.width > 10'000 || size.height > 10'000) {
    return std::unexpected("expected WIDTHxHEIGHT, e.g. 338x158");
  }
  return size;
}

// Takes a ready list as it stands, or splits text at commas, trimming the pieces and dropping
// empty ones: "a, ,b" gives a and b. Empty text therefore succeeds with an empty list, which
// replaces the default groups.
std::expected<std::vector<std::string>, std::string> listFrom(const RawValue& raw) {
  std::vector<std::string> items;
  if (const auto* list = std::get_if<std::vector<std::string>>(&raw)) {
    items = *list;
  } else if (const auto* text = std::get_if<std::string>(&raw)) {
    std::string_view rest = *text;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string item = trimmed(rest.substr(0, comma));
      if (!item.empty())
        items.push_back(item);
      // The npos test ends the loop: npos + 1 wraps to 0, so substr would return the same last
      // piece for ever.
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
  } else {
    return std::unexpected("expected a list of app-group identifiers");
  }
  // Each identifier must work as a single ordinary path component. An empty item can reach this
  // check only from a ready list, since the text branch has already dropped empty ones.
  for (const auto& item : items) {
    if (item.empty() || item == "." || item == ".." || item.find('/') != std::string::npos) {
      return std::unexpected("'" + item + "' is not usable as an app-group identifier");
    }
  }
  return items;
}

// Relative paths are resolved against the process's working directory, even when they come from
// the settings file. Nothing here requires the path to exist.
std::expected<std::filesystem::path, std::string> pathFrom(const RawValue& raw) {
  auto text = textFrom(raw);
  if (!text || text->empty())
    return std::unexpected("expected a path");
  std::error_code error;
  auto absolute = std::filesystem::absolute(*text, error);
  if (error)
    return std::unexpected("cannot resolve the path: " + error.message());
  return absolute;
}

// Applies one value to the settings; the error is the reason only (the caller names the
// source). The reason never repeats a secret value.
std::expected<void, std::string> apply(Settings& settings, const Field& field,
                                       const RawValue& raw) {
  const std::string_view name = field.name;
  switch (field.kind) {
    case Kind::text: {
      auto text = textFrom(raw);
      if (!text)
        return std::unexpected(text.error());
      (name == "consumer_key" ? settings.consumerKey : settings.consumerSecret) = *text;
      return {};
    }
    // The file is read while its layer is being applied, and only its trimmed content is kept, so
    // a trailing newline does not become part of the secret. Error reasons name the file, not what
    // it holds.
    case Kind::secretFile: {
      auto file = pathFrom(raw);
      if (!file)
        return std::unexpected(file.error());
      auto bytes = readWholeFile(*file);
      if (!bytes)
        return std::unexpected(bytes.error().message());
      std::string secret = trimmed(*bytes);
      if (secret.empty())
        return std::unexpected("the file " + file->string() + " is empty");
      // Same member as consumer_secret, so either form in a later source replaces either form from
      // an earlier one.
      settings.consumerSecret = std::move(secret);
      return {};
    }
    case Kind::address: {
      auto text = textFrom(raw);
      if (!text)
        return std::unexpected(text.error());
      // Only the scheme is tested, and in lower case; the rest of the address is stored as given.
      if (!text->starts_with("https://") && !text->starts_with("http://")) {
        return std::unexpected("expected an http:// or https:// address");
      }
      if (name == "api_base_address")
        settings.apiBaseAddress = *text;
      if (name == "oauth_base_address")
        settings.oauthBaseAddress = *text;
      if (name == "service_web_address")
        settings.serviceWebAddress = *text;
      if (name == "placeholder_picture_address")
        settings.placeholderPictureAddress = *text;
      return {};
    }
    case Kind::folder:
    case Kind::file: {
      auto path = pathFrom(raw);
      if (!path)
        return std::unexpected(path.error());
      (name == "app_group_root" ? settings.appGroupRoot : settings.standardDefaultsFile) = *path;
      return {};
    }
    case Kind::list: {
      auto groups = listFrom(raw);
      if (!groups)
        return std::unexpected(groups.error());
      settings.entitledGroups = std::move(*groups);
      return {};
    }
    case Kind::seconds: {
      auto seconds = secondsFrom(raw);
      if (!seconds)
        return std::unexpected(seconds.error());
      // Range and finiteness come before llround, whose result is unspecified for NaN or infinity.
      // The lower bound guarantees at least one millisecond: 0.001 becomes 1 ms and 2.5 becomes
      // 2500 ms.
      if (!std::isfinite(*seconds) || *seconds < 0.001 || *seconds > 86'400) {
        return std::unexpected("expected a number of seconds between 0.001 and 86400");
      }
      std::chrono::milliseconds limit{std::llround(*seconds * 1000)};
      (name == "request_time_limit" ? settings.requestTimeLimit : settings.pictureTimeLimit) =
          limit;
      return {};
    }
    case Kind::interval: {
      auto seconds = secondsFrom(raw);
      if (!seconds)
        return std::unexpected(seconds.error());
      // 0 turns the interval off: timelines are then asked for only at their end.
      if (!std::isfinite(*seconds) || *seconds < 0 || *seconds > 86'400) {
        return std::unexpected("expected a number of seconds between 0 and 86400");
      }
      // Rounds to whole milliseconds, so an interval below 0.0005 seconds, such as 0.0004, becomes
      // 0 and also means off.
      settings.reloadInterval = std::chrono::milliseconds{std::llround(*seconds * 1000)};
      return {};
    }
    case Kind::port: {
      // Borrows the number parser, replacing its message about seconds with one about ports. The
      // floor comparison admits whole values in any notation, so "8080" and "8e3" pass while
      // "80.5" fails.
      auto number = secondsFrom(raw);
      if (!number || !std::isfinite(*number) || *number < 0 || *number > 65'535 ||
          *number != std::floor(*number)) {
        return std::unexpected("expected a port number between 0 and 65535");
      }
      settings.servePort = static_cast<int>(*number);
      return {};
    }
    case Kind::size: {
      auto size = sizeFrom(raw);
      if (!size)
        return std::unexpected(size.error());
      (name == "medium_size" ? settings.mediumSize : settings.largeSize) = *size;
      return {};
    }
  }
  return {};
}

// One source's values, each with where it came from, applied after a check that the source
// does not give the secret twice.
struct SourcedValue {
  // Points into kFields and is never null: the loaders report an unknown name before they build
  // one of these.
  const Field* field;
  RawValue value;
  SettingsError origin;  // reason filled in on failure
};

// Values are applied in list order, so a name repeated in one layer keeps its last value. A
// failure leaves the earlier values of the layer already written to settings.
std::expected<void, SettingsError> applyLayer(Settings& settings, std::vector<SourcedValue> values,
                                              SettingsError wholeSource) {
  // The clash is looked for within one layer only. A file giving consumer_secret and an
  // environment giving consumer_secret_file are accepted, and the environment's wins.
  bool hasSecret = std::ranges::any_of(
      values, [](const SourcedValue& v) { return v.field->name == "consumer_secret"; });
  bool hasSecretFile = std::ranges::any_of(
      values, [](const SourcedValue& v) { return v.field->name == "consumer_secret_file"; });
  if (hasSecret && hasSecretFile) {
    // Neither value alone is at fault, so the error names the source as a whole, without a line.
    wholeSource.reason = "give consumer_secret or consumer_secret_file, not both";
    return std::unexpected(wholeSource);
  }
  for (auto& value : values) {
    if (auto applied = apply(settings, *value.field, value.value); !applied) {
      value.origin.reason = applied.error();
      return std::unexpected(value.origin);
    }
  }
  return {};
}

// Integers become double so that 30 and 30.0 in the file take the same route through secondsFrom.
// Booleans, dates and tables are refused here, whichever setting they were meant for.
std::expected<RawValue, std::string> rawFromToml(const toml::node& node) {
  if (const auto* text = node.as_string())
    return RawValue{text->get()};
  if (const auto* integer = node.as_integer())
    return RawValue{static_cast<double>(integer->get())};
  if (const auto* number = node.as_floating_point())
    return RawValue{number->get()};
  if (const auto* array = node.as_array()) {
    std::vector<std::string> items;
    for (const auto& element : *array) {
      // One element that is not text fails the whole array; nothing is converted or skipped.
      const auto* text = element.as_string();
      if (text == nullptr)
        return std::unexpected("expected a list of text values");
      items.push_back(text->get());
    }
    return RawValue{std::move(items)};
  }
  return std::unexpected("expected text, a number or a list of text values");
}

std::expected<void, SettingsError> applyFile(Settings& settings, const std::filesystem::path& file,
                                             bool mustExist) {
  auto bytes = readWholeFile(file);
  if (!bytes) {
    // Only absence is excused, and only at the standard location. A file that exists but cannot be
    // read is an error even there.
    if (bytes.error().errorNumber == ENOENT && !mustExist)
      return {};
    return std::unexpected(SettingsError{file.string(), 0, bytes.error().message()});
  }
  settings.origin.fileRead = true;
  toml::table table;
  // The parser reports bad syntax by throwing; it is turned into a SettingsError here so that
  // callers see only std::expected.
  try {
    table = toml::parse(*bytes, file.string());
  } catch (const toml::parse_error& error) {
    return std::unexpected(SettingsError{file.string(), static_cast<int>(error.source().begin.line),
                                         std::string(error.description())});
  }
  // Everything is gathered before anything is applied, so an unknown key or unusable type is
  // reported ahead of any range error. The table iterates in key order, not line order, so of two
  // bad keys the one reported may stand later in the file.
  std::vector<SourcedValue> values;
  for (const auto& [key, node] : table) {
    SettingsError origin{file.string(), static_cast<int>(key.source().begin.line), {}};
    const Field* field = findField(key.str());
    if (field == nullptr) {
      origin.reason = "unknown setting '" + std::string(key.str()) + "'";
      return std::unexpected(origin);
    }
    auto raw = rawFromToml(node);
    if (!raw) {
      origin.reason = std::string(key.str()) + ": " + raw.error();
      return std::unexpected(origin);
    }
    values.push_back({field, std::move(*raw), origin});
  }
  return applyLayer(settings, std::move(values), SettingsError{file.string(), 0, {}});
}

}  // namespace

std::string settingVariableName(std::string_view settingName) {
  std::string name = "TESSARY_";
  for (char c : settingName)
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

namespace {

std::expected<void, SettingsError> applyEnvironment(Settings& settings,
                                                    const Environment& environment) {
  std::vector<SourcedValue> values;
  // Walks the known settings rather than the environment, so a misspelt TESSARY_ variable goes
  // unnoticed, whereas an unknown name in the file or on the command line is an error.
  for (const Field& field : kFields) {
    std::string name = settingVariableName(field.name);
    // A variable set to empty text still counts as given: it clears consumer_key, but fails for a
    // time limit.
    if (auto value = environment(name)) {
      settings.origin.environmentVariables.push_back(name);
      values.push_back(
          {&field, RawValue{*value}, SettingsError{"environment variable " + name, 0, {}}});
    }
  }
  return applyLayer(settings, std::move(values), SettingsError{"environment", 0, {}});
}

std::expected<void, SettingsError> applyOverrides(
    Settings& settings, const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<SourcedValue> values;
  // The given order is kept, so when a flag is repeated the last one wins.
  for (const auto& [name, value] : overrides) {
    // The origin carries the name but not the value, which may be the secret.
    SettingsError origin{"command-line value " + name, 0, {}};
    const Field* field = findField(name);
    if (field == nullptr) {
      origin.reason = "unknown setting";
      return std::unexpected(origin);
    }
    values.push_back({field, RawValue{value}, origin});
    settings.origin.commandLineSettings.push_back(name);
  }
  return applyLayer(settings, std::move(values), SettingsError{"command line", 0, {}});
}

std::filesystem::path fromEnvironmentOr(const Environment& environment, const std::string& name,
                                        std::string_view fallbackUnderHome) {
  // A relative or empty value is treated as unset and the lookup falls through to HOME. With
  // HOME=/home/a and the fallback ".config" the result is /home/a/.config.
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
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
      return std::nullopt;
    // Copied at once, because the buffer behind getenv may change when the environment is
    // modified. A variable set to nothing yields an empty string, distinct from nullopt.
    return std::string(value);
  };
}

std::filesystem::path dataHome(const Environment& environment) {
  return fromEnvironmentOr(environment, "XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configHome(const Environment& environment) {
  return fromEnvironmentOr(environment, "XDG_CONFIG_HOME", ".config");
}

std::filesystem::path defaultAppGroupRoot(const Environment& environment) {
  auto home = dataHome(environment);
  // An empty home has to stay empty. Appending to it would give the relative path
  // tessary/app-groups, and the check for a missing data folder in loadSettings would no longer
  // trigger.
  return home.empty() ? home : home / "tessary" / "app-groups";
}

std::filesystem::path defaultStandardDefaultsFile(const Environment& environment) {
  auto home = dataHome(environment);
  return home.empty() ? home : home / "tessary" / "standard-defaults.json";
}

std::string SettingsError::text() const {
  std::string result = source;
  // Without a line the result reads "environment: reason"; with one, the number follows the source
  // after a colon.
  if (line > 0)
    result += ":" + std::to_string(line);
  return result + ": " + reason;
}

std::string Settings::redactedDescription() const {
  // Returns fixed text only, so no part or length of the secret reaches the output.
  auto presence = [](const std::string& secret) { return secret.empty() ? "(not set)" : "(set)"; };
  auto seconds = [](std::chrono::milliseconds limit) {
    std::ostringstream text;
    // Dividing by a double keeps fractions: 1500 ms prints as "1.5 s", and the default reload
    // interval of 900000 ms as "900 s".
    text << static_cast<double>(limit.count()) / 1000.0 << " s";
    return text.str();
  };
  auto size = [](WidgetSize value) {
    return std::to_string(value.width) + "x" + std::to_string(value.height);
  };
  std::string groups;
  for (const auto& group : entitledGroups)
    groups += (groups.empty() ? "" : ", ") + group;

  std::ostringstream text;
  // There is no line for consumer_secret_file, because its content has already become
  // consumerSecret by this point.
  text << "consumer_key = " << presence(consumerKey) << '\n'
       << "consumer_secret = " << presence(consumerSecret) << '\n'
       << "api_base_address = " << apiBaseAddress << '\n'
       << "oauth_base_address = " << oauthBaseAddress << '\n'
       << "service_web_address = " << serviceWebAddress << '\n'
       << "placeholder_picture_address = " << placeholderPictureAddress << '\n'
       << "app_group_root = " << appGroupRoot.string() << '\n'
       << "entitled_groups = " << groups << '\n'
       << "standard_defaults_file = " << standardDefaultsFile.string() << '\n'
       << "request_time_limit = " << seconds(requestTimeLimit) << '\n'
       << "picture_time_limit = " << seconds(pictureTimeLimit) << '\n'
       << "medium_size = " << size(mediumSize) << '\n'
       << "large_size = " << size(largeSize) << '\n'
       << "reload_interval = " << seconds(reloadInterval) << '\n'
       << "serve_port = " << servePort << '\n';
  return text.str();
}

std::expected<Settings, SettingsError> loadSettings(const SettingsSources& sources) {
  Settings settings;
  const Environment& environment = sources.environment;

  std::filesystem::path file = sources.file;
  // Set for a file named by the caller or by TESSARY_CONFIG_FILE, and left false for the standard
  // location, where absence is normal.
  bool mustExist = !file.empty();
  if (file.empty()) {
    // An empty variable is ignored, so it cannot be used to switch the settings file off.
    if (auto named = environment("TESSARY_CONFIG_FILE"); named && !named->empty()) {
      settings.origin.environmentVariables.push_back("TESSARY_CONFIG_FILE");
      file = *named;
      mustExist = true;
    } else if (auto home = configHome(environment); !home.empty()) {
      file = home / "tessary" / "widget.toml";
    }
  }
  // Recorded before reading, so the origin shows which file was looked for even when it turns out
  // to be absent. If no location was found the path stays empty and the file layer is skipped
  // without an error.
  settings.origin.file = file;
  if (!file.empty()) {
    if (auto applied = applyFile(settings, file, mustExist); !applied) {
      return std::unexpected(applied.error());
    }
  }
  if (auto applied = applyEnvironment(settings, environment); !applied) {
    return std::unexpected(applied.error());
  }
  if (auto applied = applyOverrides(settings, sources.overrides); !applied) {
    return std::unexpected(applied.error());
  }

  // Runs after all the layers, so HOME and XDG_DATA_HOME are not needed when both paths are given.
  // Sources cannot set an empty path, since pathFrom refuses one, so empty here means that none
  // was given.
  if (settings.appGroupRoot.empty())
    settings.appGroupRoot = defaultAppGroupRoot(environment);
  if (settings.standardDefaultsFile.empty()) {
    settings.standardDefaultsFile = defaultStandardDefaultsFile(environment);
  }
  if (settings.appGroupRoot.empty() || settings.standardDefaultsFile.empty()) {
    return std::unexpected(
        SettingsError{"environment", 0,
                      "no data folder: set XDG_DATA_HOME or HOME, or app_group_root and "
                      "standard_defaults_file"});
  }
  return settings;
}

}  // namespace tessary
