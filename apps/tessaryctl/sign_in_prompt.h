// The person's side of the PIN sign-in: whether a desktop session can open a browser, asking
// before opening one (the address passed to xdg-open as one argument, never through a shell),
// and reading the PIN without echoing it when it is typed at a terminal.
//
//   if (desktopSessionPresent() && standardInputIsTerminal()) offerToOpen(address);
//   auto pin = readPin();   // nullopt: nothing could be read
//
// Single-threaded; readPin() restores the terminal even when interrupted.
#pragma once

#include <optional>
#include <string>

namespace tessary::ctl {

bool desktopSessionPresent();
bool standardInputIsTerminal();

// Asks on standard error whether to open the address and, unless the answer is no, runs
// `xdg-open ADDRESS`. False when the opener could not be started.
bool offerToOpen(const std::string& address);

// One line from standard input, trimmed. At a terminal the prompt goes to standard error and
// the typed characters are not echoed.
std::optional<std::string> readPin();

}  // namespace tessary::ctl
