// tessary-settings-table: the settings table as the man pages and the bash completion read it,
// one row a line, tab-separated:
//
//   NAME  REACH  SECRECY  FLAG  VALUES  DEFAULT  COMPLETES
//
// REACH is "everywhere" (the file, TESSARY_* variables, --set and the flag) or "flag" (its flag
// only); SECRECY "none", "hidden" or "secret"; FLAG the flag that is another name for it, or
// "-"; VALUES what it takes, in words; DEFAULT the row's own, "-" for none (the folders that
// follow the environment say so in the page itself); COMPLETES what the shell offers for
// --set NAME=<TAB>: "words:" and the whole values, separated by "|" (a value may hold spaces),
// "file", "dir", or "-" for nothing (free text, numbers, addresses). Run by scripts/command-docs
// at build time.
#include <iostream>
#include <string>
#include <string_view>

#include "settings/setting_rows.h"

namespace {

using tessary::SettingKind;

std::string_view valuesInWords(SettingKind kind) {
  switch (kind) {
    case SettingKind::text:
      return "text";
    case SettingKind::address:
      return "an http:// or https:// address";
    case SettingKind::folder:
      return "a folder";
    case SettingKind::file:
      return "a file";
    case SettingKind::path:
      return "a path";
    case SettingKind::secretFile:
      return "a file only you can read, holding the value";
    case SettingKind::list:
      return "names, separated by commas";
    case SettingKind::seconds:
      return "seconds, 0.001 to 86400";
    case SettingKind::waitSeconds:
      return "seconds, 0.001 to 1000000000";
    case SettingKind::interval:
      return "seconds, 0 (off) to 86400";
    case SettingKind::port:
      return "a port, 0 (any free one) to 65535";
    case SettingKind::size:
      return "WIDTHxHEIGHT in points";
    case SettingKind::scale:
      return "pixels per point, 0.5 to 8";
    case SettingKind::colorScheme:
      return "light or dark";
    case SettingKind::windowType:
      return "dock, desktop or normal";
    case SettingKind::position:
      return "a corner (top-left, top-right, bottom-left or bottom-right) and two margins in "
             "points";
    case SettingKind::families:
      return "systemMedium, systemLarge or both, separated by commas";
  }
  return "text";
}

// Only the settings whose values form a short fixed set offer words; a position offers each
// corner with the default margins, since a corner alone does not read.
std::string_view completesOf(SettingKind kind) {
  switch (kind) {
    case SettingKind::colorScheme:
      return "words:light|dark";
    case SettingKind::windowType:
      return "words:dock|desktop|normal";
    case SettingKind::position:
      return "words:top-left 24 48|top-right 24 48|bottom-left 24 48|bottom-right 24 48";
    case SettingKind::families:
      return "words:systemMedium|systemLarge|systemMedium,systemLarge";
    case SettingKind::folder:
      return "dir";
    case SettingKind::file:
    case SettingKind::path:
    case SettingKind::secretFile:
      return "file";
    case SettingKind::text:
    case SettingKind::address:
    case SettingKind::list:
    case SettingKind::seconds:
    case SettingKind::waitSeconds:
    case SettingKind::interval:
    case SettingKind::port:
    case SettingKind::size:
    case SettingKind::scale:
      return "-";
  }
  return "-";
}

std::string_view secrecyName(tessary::SettingSecrecy secrecy) {
  switch (secrecy) {
    case tessary::SettingSecrecy::none:
      return "none";
    case tessary::SettingSecrecy::hidden:
      return "hidden";
    case tessary::SettingSecrecy::secret:
      return "secret";
  }
  return "none";
}

}  // namespace

int main() {
  for (const tessary::SettingRow& row : tessary::settingRows()) {
    std::cout << row.name << '\t'
              << (row.reach == tessary::SettingReach::everywhere ? "everywhere" : "flag") << '\t'
              << secrecyName(row.secrecy) << '\t'
              << (row.flag.name.empty() ? std::string_view("-") : row.flag.name) << '\t'
              << valuesInWords(row.kind) << '\t'
              << (row.defaultText.empty() ? std::string_view("-") : row.defaultText) << '\t'
              << completesOf(row.kind) << '\n';
  }
  return 0;
}
