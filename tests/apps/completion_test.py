#!/usr/bin/python3
"""The bash completion of both programs, as bash runs it: a table of command lines typed so far
and what <TAB> offers there (commands, options, option values, setting names for --set, file
and folder names where a file or folder is expected).

    completion_test.py COMPLETIONS_DIR
"""
import os
import subprocess
import sys
import tempfile

# (words typed, the last one being completed; what is offered).
CASES = [
    # Commands, at every level.
    (["tessaryctl", ""], ["cache", "decode", "emulator", "login", "logout", "render", "sign",
                          "status"]),
    (["tessaryctl", "log"], ["login", "logout"]),
    (["tessaryctl", "cache", ""], ["dump", "show"]),
    (["tessaryctl", "cache", "sh"], ["show"]),
    (["tessaryctl", "-"], ["--help", "--version"]),
    # A command's own options, also after other options and their values.
    (["tessaryctl", "login", "--to"], ["--token-file"]),
    (["tessaryctl", "render", "--color-scheme", "dark", "--fam"], ["--family"]),
    (["tessaryctl", "render", "--sc"], ["--scale"]),
    (["tessaryctl", "emulator", "--q"], ["--quiet"]),
    # Option values in words.
    (["tessaryctl", "render", "--color-scheme", ""], ["dark", "light"]),
    (["tessaryctl", "render", "--family", "system"], ["systemLarge", "systemMedium"]),
    (["tessaryctl", "render", "--family", "systemL"], ["systemLarge"]),
    (["tessaryctl", "decode", ""], ["lists", "tweets", "user"]),
    (["tessary-widget", "--color-scheme", ""], ["dark", "light"]),
    # --color-scheme=<TAB>: bash splits the word at '='.
    (["tessary-widget", "--color-scheme", "=", ""], ["dark", "light"]),
    (["tessary-widget", "--color-scheme", "=", "d"], ["dark"]),
    # A value nothing completes offers nothing, not the options.
    (["tessary-widget", "--port", ""], []),
    (["tessaryctl", "render", "--scale", ""], []),
    # Setting names for --set, the secret one left out (--set refuses it).
    (["tessary-widget", "--set", "serve"], ["serve_port="]),
    (["tessaryctl", "login", "--set", "consumer"], ["consumer_key=", "consumer_secret_file="]),
    (["tessaryctl", "status", "--set", "desktop_"],
     ["desktop_families=", "desktop_output=", "desktop_position=", "desktop_window_type="]),
    (["tessary-widget", "--set", "color"], ["color_scheme="]),
    (["tessary-widget", "--set", "consumer_secret"], ["consumer_secret_file="]),
    # --set NAME=<TAB>: the setting's values where they form a fixed set (bash splits the word
    # at '='; where it does not, the value follows NAME= in the same word).
    (["tessary-widget", "--set", "color_scheme", "=", ""], ["dark", "light"]),
    (["tessary-widget", "--set", "color_scheme", "=", "d"], ["dark"]),
    (["tessaryctl", "render", "--set", "color_scheme", "=", "l"], ["light"]),
    (["tessary-widget", "--set", "color_scheme", "="], ["dark", "light"]),
    (["tessary-widget", "--set", "color_scheme=da"], ["color_scheme=dark"]),
    (["tessary-widget", "--set", "desktop_window_type", "=", ""], ["desktop", "dock", "normal"]),
    (["tessary-widget", "--set", "desktop_families", "=", "systemM"],
     ["systemMedium", "systemMedium,systemLarge"]),
    # A corner alone does not read: each comes with the default margins, one word for the line.
    (["tessary-widget", "--set", "desktop_position", "=", "top"],
     ["top-left\\ 24\\ 48", "top-right\\ 24\\ 48"]),
    (["tessary-widget", "--set", "desktop_position", "=", "bottom-r"], ["bottom-right\\ 24\\ 48"]),
    # Files and folders where the setting names one; nothing for numbers, addresses, text.
    (["tessary-widget", "--set", "standard_defaults_file", "=", "re"], ["reply.json"]),
    (["tessaryctl", "login", "--set", "app_group_root", "=", ""], ["pictures"]),
    (["tessary-widget", "--set", "serve_port", "=", ""], []),
    (["tessary-widget", "--set", "api_base_address", "=", "h"], []),
    (["tessary-widget", "--set", "consumer_key", "=", ""], []),
    (["tessary-widget", "--set", "nosuch", "=", ""], []),
    # After --set NAME=VALUE (split at '=' as bash does), the options again.
    (["tessary-widget", "--set", "serve_port", "=", "8080", "--ser"], ["--serve"]),
    # File names where a file is expected, folder names where a folder is.
    (["tessaryctl", "cache", "show", ""], ["notes.txt", "pictures", "reply.json"]),
    (["tessaryctl", "decode", "tweets", "re"], ["reply.json"]),
    (["tessaryctl", "render", "--tweets", ""], ["notes.txt", "pictures", "reply.json"]),
    (["tessaryctl", "login", "--token-file", "no"], ["notes.txt"]),
    (["tessaryctl", "emulator", "--sign-ins", "pic"], ["pictures"]),
    (["tessary-widget", "--config", "r"], ["reply.json"]),
    (["tessary-widget", "--state", ""], ["pictures"]),
    (["tessary-widget", "--out", "p"], ["pictures"]),
    (["tessaryctl", "login", "--app-group-root", ""], ["pictures"]),
    # A command's argument after the last one it takes: its options.
    (["tessaryctl", "cache", "show", "reply.json", "--h"], ["--help"]),
    # The widget's options.
    (["tessary-widget", "--se"], ["--serve", "--set"]),
    (["tessary-widget", "--dem"], ["--demo", "--demo-fail-while", "--demo-hour"]),
]

SCRIPT = r'''
source "$1"; shift
program=$1; shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
"_${program//-/_}" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


def offered(completions, words, folder):
    program = words[0]
    result = subprocess.run(
        ["bash", "--norc", "--noprofile", "-c", SCRIPT, "bash",
         os.path.join(completions, program), program, *words],
        capture_output=True, text=True, cwd=folder, timeout=30)
    if result.returncode != 0 or result.stderr:
        return None, result.stderr
    return sorted(line for line in result.stdout.splitlines() if line), ""


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    completions = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for name in ("reply.json", "notes.txt"):
            open(os.path.join(folder, name), "w").close()
        os.mkdir(os.path.join(folder, "pictures"))
        for words, expected in CASES:
            got, error = offered(completions, words, folder)
            if got != sorted(expected):
                failures += 1
                shown = " ".join(repr(word) if not word or " " in word else word
                                 for word in words)
                print(f"FAIL {shown}<TAB>: offered {got}, expected {sorted(expected)} {error}")
    print(f"{len(CASES) - failures} of {len(CASES)} completions as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
