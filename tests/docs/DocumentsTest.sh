#!/usr/bin/env bash
# README: at most 250 lines, every top-level folder of the tree named in its layout, none of the
# statements that stopped being true. The manual: a Russian part, then after "---" an English part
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

lines=$(wc -l <"$readme")
[ "$lines" -le 250 ] || fail "README.md has $lines lines, more than 250"

for folder in "$root"/* "$root"/.ci; do
  [ -d "$folder" ] || continue
  name="$(basename "$folder")"
  case "$name" in build*) continue ;; esac
  grep -Eq "^ +$name/ " "$readme" || fail "README.md's layout does not name $name/"
done

for stale in "plug in later" "No window kind runs autoreports" "No instrument class reads them" \
  "more than 200000 rows is refused" "more than 200,000 rows is refused"; do
  grep -Fqi "$stale" "$readme" && fail "README.md still says \"$stale\""
done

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
echo "README: $lines lines; manual: $ru_sections sections in each language"
