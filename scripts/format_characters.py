#!/usr/bin/env python3
"""Writes the range table of the characters that the kit escapes beside the
control bytes: every format character (general category Cf: the bidi
controls, the zero-width characters, the soft hyphen, the tags) and the line
and paragraph separators (Zl, Zp), from the Unicode Character Database's
UnicodeData.txt (Debian: package unicode-data).

    python3 scripts/format_characters.py            # prints the table
    python3 scripts/format_characters.py --check kit/text.cpp

--check exits 0 when the file holds the table as printed, 1 when it does
not, and 77 when UnicodeData.txt is not there to compare with.
"""

import argparse
import re
import sys

CATEGORIES = {"Cf", "Zl", "Zp"}
BEGIN = "// Begin of the generated table"
END = "// End of the generated table"


def unicode_version(data_path):
    """The version named in the ReadMe.txt beside the data, or None."""
    readme = data_path.rsplit("/", 1)[0] + "/ReadMe.txt" if "/" in data_path else "ReadMe.txt"
    try:
        with open(readme, encoding="utf-8") as text:
            found = re.search(r"Version (\d+\.\d+\.\d+) of the Unicode Standard", text.read())
    except OSError:
        return None
    return found.group(1) if found else None


def ranges(data_path):
    codes = []
    with open(data_path, encoding="utf-8") as data:
        for line in data:
            fields = line.split(";")
            if len(fields) > 2 and fields[2] in CATEGORIES:
                codes.append(int(fields[0], 16))
    merged = []
    for code in sorted(codes):
        if merged and merged[-1][1] + 1 == code:
            merged[-1][1] = code
        else:
            merged.append([code, code])
    return merged


def table(data_path):
    version = unicode_version(data_path) or "of the data given"
    lines = [BEGIN + " (scripts/format_characters.py, Unicode " + version + ").",
             "constexpr CodeRange escaped_characters[] = {"]
    row = "   "
    for first, last in ranges(data_path):
        entry = " {0x%04X, 0x%04X}," % (first, last)
        if len(row) + len(entry) > 100:
            lines.append(row)
            row = "   "
        row += entry
    lines.append(row)
    lines.append("};")
    lines.append(END + ".")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", default="/usr/share/unicode/UnicodeData.txt")
    parser.add_argument("--check", metavar="FILE")
    arguments = parser.parse_args()
    try:
        made = table(arguments.data)
    except OSError as error:
        print("format_characters.py: " + str(error), file=sys.stderr)
        return 77 if arguments.check else 2
    if not arguments.check:
        sys.stdout.write(made)
        return 0
    with open(arguments.check, encoding="utf-8") as source:
        text = source.read()
    start = text.find(BEGIN)
    end = text.find(END, start)
    held = text[start:text.find("\n", end) + 1] if start >= 0 and end >= 0 else ""
    if held == made:
        return 0
    print("format_characters.py: " + arguments.check + " does not hold the table of " + arguments.data +
          "; write it anew with: python3 scripts/format_characters.py", file=sys.stderr)
    sys.stdout.write(made)
    return 1


if __name__ == "__main__":
    sys.exit(main())
