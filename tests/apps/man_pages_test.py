#!/usr/bin/python3
"""The man pages as a reader meets them: every section a page of a Linux program has, in order;
a NAME line that says what the program is for; every option of every command and every setting
described; a SEE ALSO that names the other page, not itself; and man renders them without a
complaint.

    man_pages_test.py MAN1_DIR BIN_DIR
"""
import os
import re
import shutil
import subprocess
import sys

SECTIONS = {
    "tessary-widget": ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SETTINGS", "FILES",
                       "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "SEE ALSO"],
    "tessaryctl": ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "SETTINGS", "FILES",
                   "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "SEE ALSO"],
}
# What each NAME line must say the program is for.
PURPOSE = {"tessary-widget": ["widget", "desktop"], "tessaryctl": ["sign", "signed in", "tools"]}
OTHER = {"tessary-widget": "tessaryctl", "tessaryctl": "tessary-widget"}


def plain(roff_text):
    text = re.sub(r"\\f[BIR]", "", roff_text).replace("\\-", "-").replace("\\:", "")
    return text.replace("\\e", "\\").replace("\\&", "")


def options_of(program, *words):
    """Every long option in --help of the program and of each of its commands."""
    text = subprocess.run([program, *words, "--help"], capture_output=True, text=True,
                          check=True).stdout
    names = set(re.findall(r"^  (?:-\w,)?(--[a-z][a-z-]*)", text, re.MULTILINE))
    names.discard("--help")
    commands = re.findall(r"^  ([a-z][a-z-]*)\s", text.split("Commands:")[-1], re.MULTILINE) \
        if "Commands:" in text else []
    found = {(words, name) for name in names}
    for command in commands:
        found |= options_of(program, *words, command)
    return found


def check(page_name, man1, bin_dir):
    problems = []
    source = open(os.path.join(man1, page_name + ".1")).read()
    headings = [plain(line[4:]).strip('"') for line in source.splitlines()
                if line.startswith(".SH ")]
    if headings != SECTIONS[page_name]:
        problems.append(f"sections {headings}, expected {SECTIONS[page_name]}")
    text = plain(source)
    name_line = text.split(".SH NAME\n", 1)[-1].split("\n", 1)[0]
    for word in PURPOSE[page_name]:
        if word not in name_line:
            problems.append(f"the NAME line does not say '{word}': {name_line}")
    see_also = text.split(".SH SEE ALSO\n", 1)[-1]
    if page_name + "(1)" in see_also or OTHER[page_name] + "(1)" not in see_also:
        problems.append(f"SEE ALSO: {see_also.strip()}")
    for words, option in sorted(options_of(os.path.join(bin_dir, page_name))):
        if option not in text:
            problems.append(f"{' '.join(words)} {option} is not described")
    table = subprocess.run([os.path.join(bin_dir, "tessary-settings-table")],
                           capture_output=True, text=True, check=True).stdout
    for line in table.splitlines():
        name, reach = line.split("\t")[:2]
        if reach == "everywhere" and f"\n.TP\n{name} (" not in text:
            problems.append(f"the setting {name} is not in the table")
    if shutil.which("man"):
        rendered = subprocess.run(["man", "-l", os.path.join(man1, page_name + ".1")],
                                  capture_output=True, text=True,
                                  env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
        if rendered.returncode != 0 or rendered.stderr.strip():
            problems.append(f"man -l complains: {rendered.stderr.strip()}")
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    man1, bin_dir = sys.argv[1:]
    failed = False
    for page in SECTIONS:
        for problem in check(page, man1, bin_dir):
            failed = True
            print(f"{page}(1): {problem}")
    print("man pages: " + ("problems above" if failed else "every section, option and setting"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
