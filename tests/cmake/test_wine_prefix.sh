#!/usr/bin/env bash
# scripts/wine-prefix.sh with stand-ins for Wine's programs: a prefix is made
# with the real HOME even under tests/with-alsa-file.sh, which moves HOME;
# links of an older prefix that lead nowhere are pointed at the real HOME;
# two runs that find the prefix unmade make it once.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home"
# wineboot makes the user's folder with its links into the HOME it runs
# under, as Wine does where the user has no XDG folders of their own, and
# counts its runs; wine and wineserver only succeed.
cat >"$work/bin/wineboot" <<'STANDIN'
#!/usr/bin/env bash
echo "$HOME" >>"$WORK/wineboot-homes"
sleep 0.5
user="$WINEPREFIX/drive_c/users/someone"
mkdir -p "$user"
for name in Desktop Documents Downloads Music Pictures Videos; do ln -s "$HOME" "$user/$name"; done
STANDIN
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/wine"
cp "$work/bin/wine" "$work/bin/wineserver"
chmod +x "$work/bin/"*
run() { WORK="$work" PATH="$work/bin:$PATH" VORN_REAL_HOME="$work/home" "$@"; }

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

# Made first under the wrapper that moves HOME: made with the real one, and
# every link still leads somewhere once the wrapper's folder is gone.
prefix="$work/made-under-alsa-file"
run env VORN_WINEPREFIX="$prefix" bash "$top/tests/with-alsa-file.sh" \
  bash -c 'echo "$HOME" >"$WORK/moved-home"; bash "$0/tests/wine-run.sh" program.exe' "$top"
[ "$(cat "$work/wineboot-homes" 2>/dev/null)" = "$work/home" ] ||
  fail "under with-alsa-file.sh wineboot ran with HOME $(cat "$work/wineboot-homes" 2>/dev/null), not $work/home"
[ "$(cat "$work/moved-home")" != "$work/home" ] || fail "with-alsa-file.sh did not move HOME"
for link in "$prefix"/drive_c/users/someone/*; do
  [ -e "$link" ] || fail "$link leads to $(readlink "$link"), which is gone"
done
[ -f "$prefix/.vorn-ready" ] && [ -f "$prefix/.vorn-fonts" ] && [ -f "$prefix/.vorn-font-links" ] ||
  fail "the prefix made under with-alsa-file.sh lacks a stamp"

# A prefix made before under a HOME that is gone: its dead links lead to the
# real HOME again; a link that leads somewhere stays as it is; nothing of
# Wine runs.
prefix="$work/older"
user="$prefix/drive_c/users/someone"
mkdir -p "$user" "$work/music"
touch "$prefix/.vorn-ready" "$prefix/.vorn-fonts" "$prefix/.vorn-font-links"
ln -s "$work/gone" "$user/Desktop"
ln -s "$work/gone" "$user/Documents"
ln -s "$work/gone" "$user/Downloads"
ln -s "$work/music" "$user/Music"
: >"$work/wineboot-homes"
run env VORN_WINEPREFIX="$prefix" bash "$top/scripts/wine-prefix.sh" 2>"$work/said"
for name in Desktop Documents Downloads; do
  [ "$(readlink "$user/$name")" = "$work/home" ] || fail "$name leads to $(readlink "$user/$name"), not $work/home"
done
[ "$(readlink "$user/Music")" = "$work/music" ] || fail "a link that led somewhere was changed"
[ "$(grep -c 'which is gone' "$work/said")" = 3 ] || fail "the repairs were not told: $(cat "$work/said")"
[ ! -s "$work/wineboot-homes" ] || fail "wineboot ran for a prefix that was ready"

# A prefix that exists but was not set up here (a case's own new prefix,
# whose persistent wineserver runs): tests/wine-run.sh only checks it, and
# runs the program alone.
prefix="$work/not-ours"
mkdir -p "$prefix/dosdevices"
: >"$work/wineboot-homes"
printf '#!/usr/bin/env bash\necho "$*" >>"$WORK/wine-calls"\n' >"$work/bin/wine"
run env VORN_WINEPREFIX="$prefix" bash "$top/tests/wine-run.sh" program.exe
[ ! -s "$work/wineboot-homes" ] && [ "$(cat "$work/wine-calls")" = program.exe ] ||
  fail "wine-run.sh set up a prefix that was not its own: wine ran $(cat "$work/wine-calls")"
[ ! -f "$prefix/.vorn-fonts" ] || fail "wine-run.sh set up a prefix that was not its own"

# Two runs side by side on an unmade prefix: one wineboot.
prefix="$work/side-by-side"
: >"$work/wineboot-homes"
run env VORN_WINEPREFIX="$prefix" bash "$top/scripts/wine-prefix.sh" &
run env VORN_WINEPREFIX="$prefix" bash "$top/scripts/wine-prefix.sh"
wait
[ "$(wc -l <"$work/wineboot-homes")" = 1 ] || fail "wineboot ran $(wc -l <"$work/wineboot-homes") times for one prefix"

[ "$failures" = 0 ] || exit 1
echo "wine-prefix: every case as expected"
