// The settings on a command line, read in one place for both programs: the flags that are
// other names for rows of the settings table (--port for serve_port, --app-group-root for
// app_group_root, ...) and --set NAME=VALUE.
//
//   SettingFlags flags;
//   flags.add(app, FlagProgram::widget);                 // before parsing
//   auto assignments = parseSettingAssignments(setValues);  // after
//   sources.overrides = *assignments;
//   sources.flags = flags.given();
//
// Single-threaded, as a command line is read; a SettingFlags outlives the parsing (and may
// outlive the parser: it keeps what it needs of the parse).
#pragma once

#include <cstddef>
#include <expected>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "settings/setting_rows.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tessary {

// Setting names with their text, in the order given.
using SettingAssignments = std::vector<std::pair<std::string, std::string>>;

// A --set value that is not NAME=VALUE: which one (from 0) and its text before any '=' (all
// of it when there is none), for the program's own line.
struct SettingAssignmentError {
  std::size_t index = 0;
  std::string textBeforeEquals;
};

std::expected<SettingAssignments, SettingAssignmentError> parseSettingAssignments(
    const std::vector<std::string>& items);

// The names --set gives, in the table's order.
std::vector<std::string> settableNames();

// --set NAME=VALUE, repeatable, into `values`. A text that is not NAME=VALUE, or whose name
// --set does not give, is a usage error of the parse: "--set: unknown setting 'serve_prot'
// (did you mean 'serve_port'?)", the settings listed when no name is near, the flag named for
// a row only its flag gives. A value is never repeated, nor a name that may be one.
CLI::Option* addSetOption(CLI::App& app, std::vector<std::string>& values, const std::string& help);

// The flags of the rows a program offers, bound to values of their own until parsing ends.
class SettingFlags {
 public:
  SettingFlags();
  ~SettingFlags();
  SettingFlags(const SettingFlags&) = delete;
  SettingFlags& operator=(const SettingFlags&) = delete;

  // Adds the flag of every row that `program` offers, in the table's order, with the check
  // its kind asks for and, where the row says so, the row's default in the help.
  void add(CLI::App& app, FlagProgram program);
  // The flags that were given, by setting name, in the table's order, as text the row reads;
  // a flag given empty text is left out, so the row keeps what the other sources say.
  SettingAssignments given() const;

 private:
  struct Slot;
  std::list<Slot> slots_;  // stable addresses: CLI11 writes into them
};

}  // namespace tessary
