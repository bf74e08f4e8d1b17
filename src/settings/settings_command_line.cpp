/*
 * Turns what a command line says about settings into name and text pairs, the form a settings load
 * takes in as overrides and flags. Two routes lead there: --set items are checked while CLI11
 * parses and split afterwards, and flags built from table rows write into slots that are read back
 * once parsing is over. Both follow the rows of the settings table, so names, kinds, defaults and
 * help come from one place. Flags must be added before the parse and asked for after it.
 */
#include "settings/settings_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <type_traits>
#include <variant>

#include "base/closest_word.h"
#include "base/option_values.h"

namespace tessary {
namespace {

// Writes the shortest text that reads back as the same double: 1.5 gives "1.5", where
// std::to_string would give "1.500000" and round a small value to six decimals. That form never
// needs more than 24 characters, so the buffer cannot run out and the error code goes unchecked.
std::string textOf(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

}  // namespace

std::expected<SettingAssignments, SettingAssignmentError> parseSettingAssignments(
    const std::vector<std::string>& items) {
  SettingAssignments assignments;
  for (std::size_t index = 0; index < items.size(); ++index) {
    const std::string& item = items[index];
    // Only the first '=' splits, so a value may hold more of them: "a=b=c" gives name "a" and
    // value "b=c". "a=" is accepted with an empty value, while "=b" and "b" end the whole parse
    // with an error.
    const auto equals = item.find('=');
    if (equals == std::string::npos || equals == 0)
      return std::unexpected(SettingAssignmentError{index, item.substr(0, equals)});
    assignments.emplace_back(item.substr(0, equals), item.substr(equals + 1));
  }
  return assignments;
}

std::vector<std::string> settableNames() {
  std::vector<std::string> names;
  for (const SettingRow& row : settingRows()) {
    if (row.reach == SettingReach::everywhere)
      names.emplace_back(row.name);
  }
  return names;
}

namespace {

// Why `item` is no --set value; empty when it is one.
std::string setRefusal(const std::string& item) {
  // The same test as in parseSettingAssignments, so an item that passes here also splits there.
  const auto equals = item.find('=');
  if (equals == std::string::npos || equals == 0)
    return "takes NAME=VALUE (a setting's name, '=' and its value)";
  const std::string name = item.substr(0, equals);
  const std::vector<std::string> names = settableNames();
  if (std::ranges::find(names, name) != names.end())
    return {};
  // The name is in the table but --set does not give it, so the answer points to its flag.
  if (const SettingRow* row = findSettingRow(name); row != nullptr && !row->flag.name.empty())
    return "'" + name + "' is given with " + std::string(row->flag.name) + " only";
  // A setting's name is repeated; anything else before '=' may be a secret.
  const bool nameLike = name.size() <= 40 && std::ranges::all_of(name, [](char c) {
                          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                        });
  std::string line = nameLike ? "unknown setting '" + name + "'" : "unknown setting (not shown)";
  if (auto close = closestWord(name, names))
    return line + " (did you mean '" + *close + "'?)";
  // The secret ones are not offered: --set refuses them, saying what to use instead.
  std::vector<std::string> offered;
  for (const std::string& known : names) {
    if (findSettingRow(known)->secrecy != SettingSecrecy::secret)
      offered.push_back(known);
  }
  return line + "; the settings are " + wordList(offered, "and");
}

}  // namespace

CLI::Option* addSetOption(CLI::App& app, std::vector<std::string>& values,
                          const std::string& help) {
  // CLI11 takes an empty string from a validator as acceptance and other text as the error to
  // show.
  CLI::Validator check([](std::string& item) { return setRefusal(item); }, "", "setting");
  // Without allow_extra_args(false), a vector option would also swallow the arguments after its
  // value; here each --set takes exactly one.
  return app.add_option("--set", values, help)
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->check(check);
}

struct SettingFlags::Slot {
  const SettingRow* row = nullptr;
  // Noted while parsing: the parser and its options are gone by the time given() is asked.
  bool given = false;
  // The flag's value in the type CLI11 checks and names in the help.
  std::variant<std::string, int, double> value;
};

// Defined here, where Slot is complete: the list of slots cannot be built or destroyed from the
// header's forward declaration.
SettingFlags::SettingFlags() = default;
SettingFlags::~SettingFlags() = default;

void SettingFlags::add(CLI::App& app, FlagProgram program) {
  for (const SettingRow& row : settingRows()) {
    if (row.flag.program != program || row.flag.name.empty())
      continue;
    // CLI11 and the callback below keep references into this slot, so it must stay put while later
    // rows add theirs, and its variant must keep the type chosen in the switch.
    Slot& slot = slots_.emplace_back();
    slot.row = &row;
    CLI::Option* option = nullptr;
    const std::string name(row.flag.name);
    const std::string help(row.flag.help);
    const std::string shownDefault = settingDefaultText(row, processEnvironment());
    switch (row.kind) {
      case SettingKind::port:
        option =
            takes(app.add_option(name, slot.value.emplace<int>(), help), wholeNumberFrom(0, 65535));
        break;
      case SettingKind::scale:
        option =
            takes(app.add_option(name, slot.value.emplace<double>(std::stod(shownDefault)), help),
                  numberFrom(0.5, 8.0));
        break;
      case SettingKind::waitSeconds:
        option =
            takes(app.add_option(name, slot.value.emplace<double>(std::stod(shownDefault)), help),
                  numberFrom(0.001, 1e9, "SECONDS"));
        break;
      case SettingKind::colorScheme:
        option = takes(app.add_option(name, slot.value.emplace<std::string>(), help),
                       oneOf({"light", "dark"}, true));
        break;
      default:
        option = app.add_option(name, slot.value.emplace<std::string>(shownDefault), help)
                     ->type_name(row.kind == SettingKind::file ? "FILE"
                                 : row.kind == SettingKind::folder || row.kind == SettingKind::path
                                     ? "DIR"
                                     : "TEXT");
        break;
    }
    // Copies the bound value as it stands now into the help, so it has to follow the switch that
    // fills it.
    if (row.flag.showsDefault)
      option->capture_default_str();
    // Runs when the parse meets a value for the flag, which tells a default typed out by the user
    // from a flag left off.
    option->each([&slot](const std::string&) { slot.given = true; });
  }
}

SettingAssignments SettingFlags::given() const {
  SettingAssignments given;
  for (const Slot& slot : slots_) {
    if (!slot.given)
      continue;
    std::string text = std::visit(
        [](const auto& value) -> std::string {
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::string>)
            return value;
          else if constexpr (std::is_same_v<Value, int>)
            return std::to_string(value);
          else
            return textOf(value);
        },
        slot.value);
    // An empty value given on purpose (--out '') is the flag's value too, and its row says
    // whether it can be empty: it does not silently mean the default.
    given.emplace_back(std::string(slot.row->name), std::move(text));
  }
  return given;
}

}  // namespace tessary
