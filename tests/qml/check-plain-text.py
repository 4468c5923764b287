#!/usr/bin/env python3
"""Every text item of the client's QML says how its text is read.

Qt reads a Text's or a Label's text as rich text as soon as it looks like
HTML (Text.AutoText, the default), and rich or styled text loads the images
its <img> tags name. A server's city, a plan's name or an error message that
carries such a tag would then be fetched from wherever it points. So each
Text, Label, TextEdit and TextArea sets its textFormat, and any format other
than Text.PlainText is a fault, except in the files listed below.

Usage: check-plain-text.py DIR...   (every *.qml file under each DIR)
"""
import os
import re
import sys

# Files left out of the check, and why. Keys are paths relative to the
# folder given on the command line.
ALLOWED = {
    # The chat's messages are rich text that our own markdown renderer makes
    # from escaped input; its other labels show our own fixed strings (title,
    # "Copy", suggestions). The chat's rendering is worked on in its own
    # right, and the engine's network access refuses any image it might
    # still name.
    "features/chat/ChatBubble.qml": "chat markdown rendered from escaped input",
    "features/chat/ChatScreen.qml": "own fixed strings",
    "features/chat/SuggestionChip.qml": "own fixed strings",
}

TEXT_TYPES = ("Text", "Label", "TextEdit", "TextArea")
# Also under a module's qualifier ("T.Label {").
OBJECT_START = re.compile(r"(?<![\w.])(?:[A-Za-z_]\w*\.)?(" + "|".join(TEXT_TYPES) + r")\s*\{")
FORMAT_BINDING = re.compile(r"(?<![\w.])textFormat\s*:\s*([^;\n}]*)")
PLAIN = "Text.PlainText"


def blank_comments_and_strings(source):
    """The source with comments and string contents turned into spaces, so
    that braces and words inside them count for nothing; lines stay put."""
    out = []
    i, n = 0, len(source)
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", source[i:end]))
            i = end
        elif c in "\"'`":
            j = i + 1
            while j < n and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", source[i + 1:j - 1]) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def own_properties(clean, open_brace):
    """The text of an object's block at its own level: nested objects and
    script blocks left out."""
    depth, i, own = 0, open_brace, []
    while i < len(clean):
        c = clean[i]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                break
        elif depth == 1:
            own.append(c)
        i += 1
    return "".join(own)


def problems_in(path, relative):
    with open(path, encoding="utf-8") as f:
        clean = blank_comments_and_strings(f.read())
    line_of = lambda offset: clean.count("\n", 0, offset) + 1
    found = []
    if relative in ALLOWED:
        return found
    for match in OBJECT_START.finditer(clean):
        if not FORMAT_BINDING.search(own_properties(clean, match.end() - 1)):
            found.append("%s:%d: %s without textFormat (Qt would read HTML in its text as rich text)"
                         % (relative, line_of(match.start()), match.group(1)))
    for match in FORMAT_BINDING.finditer(clean):
        value = match.group(1).strip()
        if value != PLAIN:
            found.append("%s:%d: textFormat: %s (only Text.PlainText; rich text loads the images it names)"
                         % (relative, line_of(match.start()), value))
    return found


def main(roots):
    problems = []
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if name.endswith(".qml"):
                    path = os.path.join(folder, name)
                    problems += problems_in(path, os.path.relpath(path, root))
    for problem in problems:
        print("FAIL: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
