#!/usr/bin/env bash
# Fails when the product's sources (not the tests or benchmarks) call something that reaches
# /bin/sh on Linux: the framework's browser launcher, its "reveal", "open document" and "start as
# process", or system()/popen(). Outside programs start from an argument list (platform/Launch).
set -euo pipefail
root="${1:?usage: no_shell_calls.sh <source folder>}"
cd "$root"
pattern='launchInDefaultBrowser|revealToUser|startAsProcess|openDocument|(^|[^A-Za-z_:.>])(std::|::)?(system|popen|execl|execlp)[[:space:]]*\('
found=$(find . \( -path ./tests -o -path ./bench -o -path './build*' -o -path ./.git -o -path ./node_modules \) -prune -o \
            -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.mm' -o -name '*.c' \) -print0 |
        xargs -0 grep -n -E "$pattern" /dev/null | grep -v -E '^[^:]+:[0-9]+:[[:space:]]*//' || true)
if [ -n "$found" ]; then
    echo "These calls start a shell; use Launch::start with an argument list instead:"
    echo "$found"
    exit 1
fi
count=$(find . \( -path ./tests -o -path ./bench -o -path './build*' -o -path ./.git \) -prune -o -type f \
            \( -name '*.cpp' -o -name '*.h' -o -name '*.mm' \) -print | wc -l)
[ "$count" -gt 50 ] || { echo "only $count sources found under $root: wrong folder?"; exit 1; }
echo "no shell-reaching call in $count sources"
