#include "settings/settings_command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <map>
#include <type_traits>
#include <variant>

namespace tessary {
namespace {

// The colour scheme as the flag takes it: either word in any case.
enum class SchemeFlag { light, dark };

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
    const auto equals = item.find('=');
    if (equals == std::string::npos || equals == 0)
      return std::unexpected(SettingAssignmentError{index, item.substr(0, equals)});
    assignments.emplace_back(item.substr(0, equals), item.substr(equals + 1));
  }
  return assignments;
}

struct SettingFlags::Slot {
  const SettingRow* row = nullptr;
  // Noted while parsing: the parser and its options are gone by the time given() is asked.
  bool given = false;
  // The flag's value in the type CLI11 checks and names in the help.
  std::variant<std::string, int, double, SchemeFlag> value;
};

SettingFlags::SettingFlags() = default;
SettingFlags::~SettingFlags() = default;

void SettingFlags::add(CLI::App& app, FlagProgram program) {
  for (const SettingRow& row : settingRows()) {
    if (row.flag.program != program || row.flag.name.empty())
      continue;
    Slot& slot = slots_.emplace_back();
    slot.row = &row;
    CLI::Option* option = nullptr;
    const std::string name(row.flag.name);
    const std::string help(row.flag.help);
    const std::string shownDefault = settingDefaultText(row, processEnvironment());
    switch (row.kind) {
      case SettingKind::port:
        option = app.add_option(name, slot.value.emplace<int>(), help)->check(CLI::Range(0, 65535));
        break;
      case SettingKind::scale:
        option = app.add_option(name, slot.value.emplace<double>(std::stod(shownDefault)), help)
                     ->check(CLI::Range(0.5, 8.0));
        break;
      case SettingKind::waitSeconds:
        option = app.add_option(name, slot.value.emplace<double>(std::stod(shownDefault)), help)
                     ->check(CLI::PositiveNumber);
        break;
      case SettingKind::colorScheme: {
        const std::map<std::string, SchemeFlag> schemes{{"light", SchemeFlag::light},
                                                        {"dark", SchemeFlag::dark}};
        option = app.add_option(name, slot.value.emplace<SchemeFlag>(), help)
                     ->transform(CLI::CheckedTransformer(schemes, CLI::ignore_case));
        break;
      }
      default:
        option = app.add_option(name, slot.value.emplace<std::string>(shownDefault), help);
        break;
    }
    if (row.flag.showsDefault)
      option->capture_default_str();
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
          else if constexpr (std::is_same_v<Value, double>)
            return textOf(value);
          else
            return value == SchemeFlag::dark ? "dark" : "light";
        },
        slot.value);
    // An empty value given on purpose (--out '') is the flag's value too, and its row says
    // whether it can be empty: it does not silently mean the default.
    given.emplace_back(std::string(slot.row->name), std::move(text));
  }
  return given;
}

}  // namespace tessary
