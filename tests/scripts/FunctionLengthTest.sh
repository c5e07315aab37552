#!/usr/bin/env bash
# scripts/function-length.py over a small tree: which functions it lists (with their names, as the
# allow list writes them), what the allow list excuses, and which allow entries fail as stale.
set -uo pipefail
guard="$1/scripts/function-length.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A function of aLines lines from its opening to its closing brace, the head given.
function_of() {
  local head="$1" lines="$2"
  echo "$head {"
  for ((i = 2; i < lines; ++i)); do echo "  Step($i);"; done
  echo "}"
}
mkdir -p src/ui other
{
  function_of "void TLong::Body(int aValue) const" 83
  # Braces in comments and texts are not the function's.
  echo '// }'
  function_of 'int Short() { const char* t = "}}"; return 1; } int AlsoShort()' 3
} >src/long.cpp
function_of "void RegisterTexts()" 85 >src/ui/texts.cpp
function_of "void Boundary()" 80 >src/boundary.cpp
{
  echo "#include <functional>"
  function_of "TFrame::TFrame(QWidget* aParent) : QWidget(aParent), FLayout(new QVBoxLayout(this))" 90
  function_of "std::function<void()> MakeCommand(const std::vector<std::pair<int, int>>& aPairs = {}, int aStep = {})" 90
  function_of "TPage& TPage::operator<<(std::string aLine)" 90
  echo "TBraced::TBraced() : FFirst{1}, FSecond{2}"
  function_of "" 90
} >src/names.cpp
function_of "void Elsewhere()" 90 >other/elsewhere.cpp

# Each case, its fields apart by ";": the allow file's lines (apart by "|"), the folder given, the
# exit status wanted, and the texts the output must hold (apart by "|"; "-" for an empty output).
cases=(
  ";src;1;src/long.cpp:1: 83 lines (TLong::Body)|src/ui/texts.cpp:1: 85 lines (RegisterTexts)"
  ";src;1;(TFrame::TFrame)|(MakeCommand)|(TPage::operator<<)|(TBraced::TBraced)"
  "src/long.cpp:TLong::Body a reason|src/ui/texts.cpp:RegisterTexts a text table;src;1;(TFrame::TFrame)"
  "# a comment||src/ui/texts.cpp:RegisterTexts the texts   # and its comment;src/ui;0;-"
  "src/boundary.cpp:Boundary eighty lines are allowed anyway;src;1;stale entry, src/boundary.cpp:Boundary"
  "src/long.cpp:Short a short one|src/long.cpp:TLong::Body long;src;1;stale entry, src/long.cpp:Short"
  "src/ui/gone.cpp:Removed the file is gone|src/ui/texts.cpp:RegisterTexts texts;src/ui;1;stale entry, src/ui/gone.cpp"
  "src/long.cpp:TLong::Body an entry of a folder not given;other;1;other/elsewhere.cpp:1: 90 lines (Elsewhere)"
  "src/ui/texts.cpp:RegisterTexts;src/ui;1;not \"path:function reason\""
)
for case in "${cases[@]}"; do
  IFS=';' read -r allow folder wanted texts <<<"$case"
  tr '|' '\n' <<<"$allow" >allowed.txt
  output="$(python3 "$guard" --allow allowed.txt 80 "$folder" 2>&1)"
  status=$?
  [ "$status" = "$wanted" ] || fail "[$case] exit status $status, wanted $wanted: $output"
  IFS='|' read -r -a expected <<<"$texts"
  for text in "${expected[@]}"; do
    if [ "$text" = "-" ]; then
      [ -z "$output" ] || fail "[$case] printed: $output"
    elif ! grep -Fq -- "$text" <<<"$output"; then
      fail "[$case] does not print \"$text\": $output"
    fi
  done
done
# The case "other" holds no stale entry: src/ was not looked at.
grep -q stale <<<"$(python3 "$guard" --allow <(echo "src/long.cpp:TLong::Body long") 80 other)" &&
  fail "an entry of a folder not given was called stale"

# Without an allow list every long function is listed; an 80-line one is not.
output="$(python3 "$guard" 80 src)"
[ $? = 1 ] || fail "no allow list: a long function did not fail"
grep -q boundary <<<"$output" && fail "an 80-line function was listed: $output"

[ "$failures" = 0 ] && echo "function-length guard: every case passed"
exit $((failures > 0))
