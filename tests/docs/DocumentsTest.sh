#!/usr/bin/env bash
# README: at most 160 lines before its differences section (which holds every departure, however
# many), every top-level folder of the tree named in its layout, none of the
# statements that stopped being true; its differences section gives each departure a reason and
# names each known departure once. The manual: a Russian part, then after "---" an English part
# with as many sections; the manual.pdf made from it holds both.
set -uo pipefail
# Bytes, whatever the locale: Cyrillic letters start with the byte D0 or D1 in UTF-8.
export LC_ALL=C
cyrillic=$'[\xd0\xd1]'
root="$1"
pdf="$2"
readme="$root/README.md"
manual="$root/help/manual.txt"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

lines=$(sed -n '/^## Differences from/q;p' "$readme" | wc -l)
[ "$lines" -le 160 ] || fail "README.md has $lines lines before its differences section, more than 160"

for folder in "$root"/* "$root"/.ci; do
  [ -d "$folder" ] || continue
  name="$(basename "$folder")"
  case "$name" in build*) continue ;; esac
  grep -Eq "^ +$name/ " "$readme" || fail "README.md's layout does not name $name/"
done

for stale in "plug in later" "No window kind runs autoreports" "No instrument class reads them" \
  "more than 200000 rows is refused" "more than 200,000 rows is refused" "four lines or more"; do
  grep -Fqi "$stale" "$readme" && fail "README.md still says \"$stale\""
done

# The differences section: one entry per "- " line and the indented lines after it. Each entry says
# why (a colon or a "so", "since", "because", "would" or "instead" clause), and each departure
# below is named by exactly one entry: gone or told twice, the section no longer tells it whole.
differences="$(sed -n "/^## Differences from the Windows system's behaviour/,/^## /p" "$readme" | sed '1d;/^## /d')"
[ -n "$differences" ] || fail "README.md has no section \"Differences from the Windows system's behaviour\""
entries="$(awk '/^- /{if (e) print e; e=$0; next} /^  /{e=e " " substr($0, 3); next} {if (e) print e; e=""} END{if (e) print e}' <<<"$differences")"
while IFS= read -r entry; do
  [ -n "$entry" ] || continue
  grep -Eq ': | so |, so | since | because | would | instead' <<<"$entry" ||
    fail "README.md's difference without a reason: ${entry:0:100}"
done <<<"$entries"
for departure in "no \".exe\"" "exits with status 16" "xdg-open" "asked by the system (SIGTERM" "title bar shows" \
  "detached windows come up after" "resource strings" "single-instance lock" \
  "Shift-drag" "splash fades" "in milliseconds" "OPC historical reads" "cooldown is edited as days" \
  "rules after it still run" "runs without errors again" "STARTTLS only" "test SMS number" \
  "callbacks to the main thread" "Не удалось загрузить файл прибора" "on worker threads" ".damaged-" \
  "A restore replaces only what a backup holds" \
  "without a valid time" "status 500" "escape every text" "one picture at a time" "200,000-row cap" \
  "stored NULL" "3 seconds from the stop request" "OPC server's settings before" "8192 pixels" \
  "44 and 45" "Outside input is bounded" "at most 16 MiB" "Secrets are stored encrypted" \
  "TLS 1.2 or newer" "monotonic clock" "one transaction" "summary's slices" "TAB or line break" \
  "five lines or more" "halo" "Add remote devices" "damaged view section" "one window identifier" \
  "time span read from a window file" "folder copy on its own turn" ".tmp-" "stored rows piece by piece" \
  "largest picture shows" "may not write its configuration folder" "-installservice"; do
  count=$(grep -cF -- "$departure" <<<"$entries")
  [ "$count" -eq 1 ] || fail "README.md's differences name \"$departure\" in $count entries, not in one"
done

# Every departure has its key phrase in departures.txt beside this test, and each phrase names
# exactly one entry and each entry exactly one phrase: a departure dropped from the section, told
# twice, or added without its line there (so that it cannot later go unnoticed) fails.
phrases="$root/tests/docs/departures.txt"
if [ ! -s "$phrases" ]; then
  fail "$phrases is missing"
else
  while IFS= read -r problem; do
    fail "$problem"
  done < <(awk -v list="$phrases" '
    BEGIN {
      while ((getline line < list) > 0)
        if (line != "" && substr(line, 1, 1) != "#") phrase[++n] = line
    }
    $0 == "" { next }
    {
      named = 0
      for (i = 1; i <= n; i++)
        if (index($0, phrase[i])) { named++; hits[i]++ }
      if (named != 1)
        printf "README.md difference named by %d phrases of departures.txt, not one: %s\n", named, substr($0, 1, 100)
    }
    END {
      for (i = 1; i <= n; i++)
        if (hits[i] != 1)
          printf "departures.txt phrase \"%s\" names %d entries of README.md, not one\n", phrase[i], hits[i] + 0
    }' <<<"$entries")
fi

# The two parts of the manual: the same number of sections, Russian headings in Cyrillic.
breaks=$(grep -cx -- "---" "$manual")
[ "$breaks" -ge 1 ] || fail "help/manual.txt has no page break between its Russian and English parts"
russian="$(sed '/^---$/q' "$manual")"
english="$(sed '1,/^---$/d' "$manual")"
ru_sections=$(grep -c "^# " <<<"$russian")
en_sections=$(grep -c "^# " <<<"$english")
[ "$ru_sections" -ge 10 ] || fail "the manual's Russian part has only $ru_sections sections"
[ "$ru_sections" -eq "$en_sections" ] ||
  fail "the manual has $ru_sections Russian sections and $en_sections English ones"
while IFS= read -r heading; do
  grep -q "$cyrillic" <<<"$heading" || fail "Russian part's heading without Russian: $heading"
done < <(grep "^# " <<<"$russian" | tail -n +2)
while IFS= read -r heading; do
  grep -q "$cyrillic" <<<"$heading" && fail "English part's heading in Russian: $heading"
done < <(grep "^# " <<<"$english")

if [ ! -s "$pdf" ]; then
  fail "$pdf was not made"
else
  [ "$manual" -nt "$pdf" ] && fail "$pdf is older than help/manual.txt"
  text="$(pdftotext -q "$pdf" - | tr '\n' ' ')"
  grep -Fq "Kavex Merovia — руководство пользователя" <<<"$text" || fail "manual.pdf lacks its Russian title"
  grep -Fq "Kavex Merovia — user manual" <<<"$text" || fail "manual.pdf lacks its English title"
  last_ru="$(grep "^# " <<<"$russian" | tail -1 | cut -c3-)"
  last_en="$(grep "^# " <<<"$english" | tail -1 | cut -c3-)"
  grep -Fq "$last_ru" <<<"$text" || fail "manual.pdf lacks the section \"$last_ru\""
  grep -Fq "$last_en" <<<"$text" || fail "manual.pdf lacks the section \"$last_en\""
fi

[ "$failures" -eq 0 ] || exit 1
echo "README: $lines lines, $(grep -c . <<<"$entries") differences; manual: $ru_sections sections in each language"
