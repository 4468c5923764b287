#!/usr/bin/env bash
# Keeps the client's QML clean under Qt's linter: any warning fails, unused
# imports included (app/.qmllint.ini raises them to warnings).
#
# Every Text, Label, TextEdit and TextArea says how its text is read, and
# reads it as plain text outside the few files check-plain-text.py lists.
#
# It also holds the files that bind their components to the file's scope
# ("pragma ComponentBehavior: Bound", which lets delegates use the ids around
# them) to what Qt 6.4 can build that way: delegates of a Repeater or a view.
# Qt 6.4 refuses to build a bound component that a Loader, a StackView, a
# list's section, header, footer or highlight, or a popup's overlay asks for,
# and says so only at run time.
set -euo pipefail
build_dir=$1
source_dir=$2

fail=0
if ! output=$(cmake --build "$build_dir" --target all_qmllint 2>&1); then
    echo "$output"
    echo "FAIL: qmllint reported warnings (above)" >&2
    fail=1
elif grep -q '^Warning:' <<<"$output"; then
    echo "$output"
    echo "FAIL: qmllint printed warnings (above)" >&2
    fail=1
fi

# Text from outside is plain text: every text item sets its format.
if ! python3 "$source_dir/tests/qml/check-plain-text.py" "$source_dir/app"; then
    echo "FAIL: text items that would read HTML as rich text (above)" >&2
    fail=1
fi

unbindable='\b(Loader|LazySheet|LazyTab|StackView|Component|Menu|Instantiator)[[:space:]]*\{|\b(sourceComponent|initialItem|header|footer|highlight|section\.delegate|Overlay\.modal|Overlay\.modeless)[[:space:]]*:'
while IFS= read -r file; do
    if found=$(grep -nE "$unbindable" "$file"); then
        echo "FAIL: $file binds its components to its scope, which Qt 6.4 cannot do for:" >&2
        echo "$found" >&2
        fail=1
    fi
done < <(grep -rlE --include='*.qml' '^pragma[[:space:]]+ComponentBehavior:[[:space:]]*Bound' "$source_dir/app")

exit $fail
