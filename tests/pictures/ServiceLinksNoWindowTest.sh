#!/usr/bin/env bash
# The service program links the picture routines and the headless libraries only: no symbol of a
# class declared in shell/ or a ui/ folder (the main window, forms, dialogs, frames, views). The
# desktop program, which does hold them, shows that the search finds them.
#   ServiceLinksNoWindowTest.sh <source root> <XMVService> <KavexMerovia>
set -euo pipefail
root="$1" service="$2" desktop="$3"
cd "$root"
# Classes defined (not only declared ahead) in the desktop's Qt folders.
mapfile -t classes < <(grep -hE '^(class|struct) T[A-Za-z0-9_]+' shell/*.h navigation/ui/*.h statistics/ui/*.h dialogs/ui/*.h |
  grep -v ';[[:space:]]*$' | awk '{print $2}' | sort -u)
[ "${#classes[@]}" -gt 50 ] || { echo "FAIL: only ${#classes[@]} window classes found in the sources"; exit 1; }
pattern="km::($(IFS='|'; echo "${classes[*]}"))::"
count() { nm -C "$1" | grep -cE "$pattern" || true; }
in_desktop=$(count "$desktop")
in_service=$(count "$service")
echo "window classes: ${#classes[@]}; their symbols: $in_desktop in KavexMerovia, $in_service in XMVService"
[ "$in_desktop" -gt 1000 ] || { echo "FAIL: the search finds too few symbols in the desktop program"; exit 1; }
if [ "$in_service" -ne 0 ]; then
  echo "FAIL: XMVService holds symbols of window classes:"
  nm -C "$service" | grep -E "$pattern" | cut -c20- | sort -u | head -40
  exit 1
fi
echo "ok"
