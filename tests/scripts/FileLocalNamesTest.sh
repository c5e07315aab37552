#!/usr/bin/env bash
# scripts/check-file-local-names.py over a small tree: file-local functions that share a name in one
# target fail it, whether in anonymous namespaces or static; names that cannot meet in a batch
# (other targets, other namespaces, members, macros, overloads by design) do not.
set -uo pipefail
check="$1/scripts/check-file-local-names.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

mkdir -p src
cat >src/menus.cpp <<'EOF'
namespace km {
namespace {
int Idle(bool aPolled) { return aPolled ? 0 : 1; }
struct TRow { int Width() const { return 1; } };
void PrintTo(const TRow&, int*) {}
}  // namespace
TEST(Menus, Idle) { Idle(true); }
}  // namespace km
EOF
cat >src/nodes.cpp <<'EOF'
namespace km {
namespace {
struct TNode { int Width() const { return 2; } };
void PrintTo(const TNode&, int*) {}
}  // namespace
static long Idle(long aFacts) { return aFacts; }
TEST(Nodes, Idle) { Idle(1L); }
}  // namespace km
EOF
cat >src/tests.cpp <<'EOF'
namespace km::test {
namespace {
int Idle(int aValue) { return aValue; }
}  // namespace
}  // namespace km::test
EOF
cat >src/other.cpp <<'EOF'
namespace km {
namespace {
int Idle(char aValue) { return aValue; }
}  // namespace
}  // namespace km
EOF

# Each case, its fields apart by ";": the files of target one and of target two (apart by ","),
# the exit status wanted, and the texts the output must hold (apart by "|"; "-" for none).
cases=(
  "menus.cpp,nodes.cpp;;1;one: km::Idle is file-local in $work/src/menus.cpp, $work/src/nodes.cpp|fold each helper"
  "menus.cpp,tests.cpp;;0;-"
  "menus.cpp;nodes.cpp;0;-"
  "menus.cpp,other.cpp;nodes.cpp,tests.cpp;1;one: km::Idle|fold each helper"
)
for case in "${cases[@]}"; do
  IFS=';' read -r one two wanted texts <<<"$case"
  build="$work/build"
  mkdir -p "$build"
  : >"$build/batch-sources.txt"
  for target in one two; do
    IFS=',' read -r -a files <<<"${!target}"
    for file in "${files[@]}"; do printf '%s\t%s\n' "$target" "$work/src/$file" >>"$build/batch-sources.txt"; done
  done
  output="$(python3 "$check" "$build" 2>&1)"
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
  grep -q "two:" <<<"$output" && fail "[$case] a target of files that cannot meet failed: $output"
done

# Only the files under the part given are looked at.
printf 'one\t%s\none\t%s\n' "$work/src/menus.cpp" "$work/src/nodes.cpp" >"$work/build/batch-sources.txt"
python3 "$check" "$work/build" menus >/dev/null || fail "files outside the part given were looked at"
exit $((failures > 0))
