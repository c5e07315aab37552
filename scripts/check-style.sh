#!/usr/bin/env bash
# Guards run before the build: every C++ file matches .clang-format, no translated text is used as a
# printf format (translations are filled by LoadResStringFormat, which cannot be misled by them), and
# no function of a product folder is over 80 lines but the text and registration tables
# scripts/function-length-allowed.txt names.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
status=0
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-style: clang-format is not installed (scripts/deps.txt lists it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.h' '*.cpp')
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 || true)
unformatted=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)
if [ -n "$unformatted" ]; then
  echo "check-style: these files do not match .clang-format (run clang-format -i on them):" >&2
  echo "$unformatted" >&2
  status=1
fi
# A translated text (LoadResString, the Q/Tr helpers over it) handed to a printf-style formatter.
formats=$(git grep -n -E '\b(Format|snprintf|sprintf|printf|asprintf)\(\s*(LoadResString|Tr)\(' -- '*.h' '*.cpp' || true)
if [ -n "$formats" ]; then
  echo "check-style: a translated text is used as a format string (fill it with LoadResStringFormat):" >&2
  echo "$formats" >&2
  status=1
fi
# Every product folder reads as short functions; keep it so. The product folders are the top-level
# ones with C++ files but the tests, benchmarks, fuzz targets and build helpers.
mapfile -t products < <(git ls-files '*.h' '*.cpp' | sed -n 's|^\([^/]*\)/.*|\1|p' | sort -u |
  grep -vx -e tests -e bench -e fuzz -e cmake -e examples)
if ! long=$(python3 scripts/function-length.py --allow scripts/function-length-allowed.txt 80 "${products[@]}"); then
  echo "check-style: functions over 80 lines (split them; only text and registration tables go into" >&2
  echo "scripts/function-length-allowed.txt), or stale entries of that list:" >&2
  echo "$long" >&2
  status=1
fi
# Qt belongs to shell/ and the ui/ folders; the headless libraries (and the service) stay without it.
qt=$(git grep -l -E '#include <Q[A-Za-z]*>' -- '*.h' '*.cpp' ':!shell/' ':!tests/' ':!bench/' ':!tools/' ':!fuzz/' ':!examples/' | grep -v '/ui/' || true)
if [ -n "$qt" ]; then
  echo "check-style: Qt included outside shell/ and the ui/ folders (move the widget code to ui/):" >&2
  echo "$qt" >&2
  status=1
fi
exit $status
