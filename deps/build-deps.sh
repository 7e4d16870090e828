#!/usr/bin/env bash
# Cross-builds the third-party libraries for x86_64 Windows from Debian's source
# packages into a prefix cached outside the checkout, and prints that prefix.
# The cache key covers this script, the toolchain file and the Debian package
# versions, so a second run only checks the stamp. A build reads the versions
# again after its own apt-get update, so the prefix is named by the versions
# whose sources it was built from.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
. "$top/scripts/env.sh"
cache_root=$VORN_CACHE
jobs=$(nproc)
log() { echo "[deps] $*" >&2; }

# source package -> binary package whose version keys the cache
declare -A binary_of=(
  [zlib]=zlib1g [libpng1.6]=libpng16-16 [libogg]=libogg0 [libvorbis]=libvorbis0a
  [opus]=libopus0 [opusfile]=libopusfile0 [libsndfile]=libsndfile1 [mpg123]=libmpg123-0
  [libebur128]=libebur128-1 [cjson]=libcjson1 [sqlite3]=libsqlite3-0
  [soundtouch]=libsoundtouch1 [libsoxr]=libsoxr0
)
sources=(zlib libpng1.6 libogg libvorbis opus opusfile libsndfile mpg123 libebur128 cjson sqlite3 soundtouch
  libsoxr)

# Sets versions, key and prefix from the package lists as they are now.
read_versions() {
  versions=""
  local s
  for s in "${sources[@]}" ; do
    versions+="$s=$(apt-cache policy "${binary_of[$s]}" 2>/dev/null | awk '/Candidate:/{print $2}')\n"
  done
  versions+="googletest=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo none)\n"
  key=$( { cat "$here/build-deps.sh" "$top/cmake/mingw-w64.cmake"; printf "$versions"; } | sha1sum | cut -c1-16)
  prefix="$cache_root/deps-$key"
}

# ---- a deb-src entry derived from the configured binary entries ----
src_list=/etc/apt/sources.list.d/vorn-deb-src.sources
src_legacy=/etc/apt/sources.list.d/vorn-deb-src.list
remove_source_entries() { rm -f "$src_list" "$src_legacy"; }

# Adds the entry (under the lock) and removes it again on every exit, failed
# or not: left behind, it would make every later apt-get update on this
# machine fetch source indexes too.
add_source_entries() {
  trap remove_source_entries EXIT
  : > "$src_list"; : > "$src_legacy"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    [ "$f" = "$src_list" ] && continue
    sed -n '/^Types:.*\bdeb\b/,/^$/p' "$f" | sed 's/^Types:.*/Types: deb-src/' >> "$src_list"
    echo >> "$src_list"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >> "$src_legacy" || true
  fi
}

read_versions
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache_root"
# One build at a time: a second caller waits here and then finds the stamp.
exec 9>"$cache_root/.deps.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# apt-get update, failing on any index it could not fetch (a source index
# missing would fetch old sources or none). No apt option waits for the lists
# lock that another apt-get holds: wait here, up to ten minutes.
apt_update() {
  local output
  for _ in $(seq 1 60); do
    if output=$(apt-get update -q --error-on=any 2>&1); then
      echo "$output" >&2
      return 0
    fi
    echo "$output" >&2
    grep -q 'Could not get lock' <<<"$output" || return 1
    log "another apt holds the package lists: waiting"
    sleep 10
  done
  return 1
}

# /etc/apt belongs to the machine: whatever their cache folders, one build at
# a time adds the entry, fetches with it and removes it again.
exec 8>/tmp/vorn-deb-src.lock
flock 8
add_source_entries
log "apt-get update with source entries"
if ! apt_update; then
  log "apt-get update failed: no sources to build from"
  exit 1
fi
# The lists may now name newer versions: those are what apt-get source fetches.
read_versions
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$cache_root/build-$key"
# Downloaded sources survive a failed build; everything else starts clean.
rm -rf "$prefix"
[ -d "$work" ] && find "$work" -mindepth 1 -maxdepth 1 ! -name src -exec rm -rf {} +
mkdir -p "$work/src" "$prefix"
# The toolchain file adds this prefix to the find root.
export VORN_DEPS_PREFIX="$prefix"

fetch_sources() {
  local codename; codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-stable}")
  (cd "$work/src"
   for s in "${sources[@]}"; do
     apt-get source --download-only -o APT::Sandbox::User=root "$s" >&2 || true
     if ! ls "${s}"_*.orig.tar.* >/dev/null 2>&1; then
       apt-get source --download-only -o APT::Sandbox::User=root "$s/$codename" >&2 || true
     fi
     ls "${s}"_*.orig.tar.* >/dev/null 2>&1 || { log "no source tarball for $s"; exit 1; }
   done)
}

# Unpacks one source package into $work/<name>, with Debian's patches where the
# .dsc arrived, else from the upstream tarball alone.
unpack() {
  local s=$1 dir="$work/$1"
  rm -rf "$dir"
  local dsc; dsc=$(ls "$work/src/${s}"_*.dsc 2>/dev/null | head -n1 || true)
  if [ -n "$dsc" ] && dpkg-source -x --no-check "$dsc" "$dir" >/dev/null 2>&1; then
    :
  else
    rm -rf "$dir"; mkdir -p "$dir"
    local tarball; tarball=$(ls "$work/src/${s}"_*.orig.tar.* | head -n1)
    tar -xf "$tarball" -C "$dir" --strip-components=1
  fi
  echo "$dir"
}

cross_cmake() {
  local src=$1 build=$2; shift 2
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_POLICY_DEFAULT_CMP0077=NEW "$@"
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

cross_configure() {
  local src=$1; shift
  (cd "$src" && PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= \
     CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
     AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
     ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" \
       --enable-static --disable-shared "$@" &&
   make -j "$jobs" && make install)
}

build_zlib() {
  local d; d=$(unpack zlib)
  cmake -S "$d" -B "$d/_b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build "$d/_b" --target zlibstatic -j "$jobs"
  mkdir -p "$prefix/lib" "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$d/_b/libzlibstatic.a" "$prefix/lib/libz.a" 2>/dev/null || cp "$d/_b"/libzlib*.a "$prefix/lib/libz.a"
  cp "$d/zlib.h" "$d/_b/zconf.h" "$prefix/include/"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\nName: zlib\nDescription: zlib\nVersion: 1\nLibs: -L${libdir} -lz\nCflags: -I${includedir}\n' "$prefix" > "$prefix/lib/pkgconfig/zlib.pc"
}
build_libpng() {
  local d; d=$(unpack libpng1.6)
  cross_cmake "$d" "$d/_b" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_TOOLS=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
}
build_libogg() {
  local d; d=$(unpack libogg)
  cross_cmake "$d" "$d/_b" -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF
}
build_libvorbis() {
  local d; d=$(unpack libvorbis)
  cross_cmake "$d" "$d/_b"
}
# opus's configure turns on the stack protector and _FORTIFY_SOURCE=2 by
# default. With mingw-w64 both call into libssp (__stack_chk_fail,
# __memcpy_chk), which opus.pc does not name and nothing of ours links: the
# program and the plug-ins would not link. opusfile gets _FORTIFY_SOURCE=0
# for the same reason. -O3: the decoder runs about 12 % faster than at -O2
# (a track's load spends most of its time in it); its SSE4.1 and AVX paths
# are chosen at run time either way. No float approximations: they cost
# bit-exactness against Debian's opusdec --float for about 4 % of a load.
build_opus() {
  local d; d=$(unpack opus)
  cross_configure "$d" --disable-doc --disable-extra-programs --disable-stack-protector \
    CFLAGS="-O3 -D_FORTIFY_SOURCE=0"
}
build_opusfile() {
  local d; d=$(unpack opusfile)
  cross_configure "$d" --disable-http --disable-examples --disable-doc CFLAGS="-O2 -D_FORTIFY_SOURCE=0"
}
build_libsndfile() {
  local d; d=$(unpack libsndfile)
  cross_cmake "$d" "$d/_b" -DBUILD_SHARED_LIBS=ON -DENABLE_COMPATIBLE_LIBSNDFILE_NAME=ON \
    -DENABLE_STATIC_RUNTIME=ON -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF \
    -DBUILD_REGTEST=OFF -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=OFF
}
build_mpg123() {
  local d; d=$(unpack mpg123)
  cross_cmake "$d/ports/cmake" "$d/_b" -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF -DNETWORK=OFF
}
build_libebur128() {
  local d; d=$(unpack libebur128)
  cross_cmake "$d" "$d/_b" -DENABLE_TESTS=OFF
}
build_cjson() {
  local d; d=$(unpack cjson)
  cross_cmake "$d" "$d/_b" -DENABLE_CJSON_TEST=OFF -DENABLE_CJSON_UTILS=OFF \
    -DENABLE_CUSTOM_COMPILER_FLAGS=OFF -DENABLE_PUBLIC_SYMBOLS=OFF -DENABLE_HIDDEN_SYMBOLS=ON \
    -DBUILD_SHARED_AND_STATIC_LIBS=OFF -DENABLE_TARGET_EXPORT=OFF
}
build_sqlite3() {
  local d; d=$(unpack sqlite3)
  if [ ! -f "$d/sqlite3.c" ]; then
    (cd "$d" && mkdir -p _native && cd _native && ../configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
    cp "$d/_native/sqlite3.c" "$d/_native/sqlite3.h" "$d/"
    cp "$d/_native/sqlite3ext.h" "$d/" 2>/dev/null || cp "$d/src/sqlite3ext.h" "$d/"
  fi
  mkdir -p "$prefix/lib" "$prefix/include"
  # Serialized mode: the library's connection is used from two threads. FTS5
  # holds the trigram index of the library search.
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -c "$d/sqlite3.c" -o "$d/sqlite3.o"
  grep -q 'fts5_tokenizer' "$d/sqlite3.c" || { echo "sqlite3.c lacks FTS5" >&2; exit 1; }
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$d/sqlite3.o"
  cp "$d/sqlite3.h" "$d/sqlite3ext.h" "$prefix/include/"
}
build_soundtouch() {
  local d; d=$(unpack soundtouch)
  cross_cmake "$d" "$d/_b" -DSOUNDSTRETCH=OFF -DSOUNDTOUCH_DLL=OFF -DOPENMP=OFF
}
# The resampler's engine: no OpenMP (one decoder thread each) and no
# libsamplerate bindings; its SIMD paths pick the CPU's at run time.
build_libsoxr() {
  local d; d=$(unpack libsoxr)
  cross_cmake "$d" "$d/_b" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF \
    -DWITH_LSR_BINDINGS=OFF -DWITH_DEV_TRACE=OFF
}
build_googletest() {
  cross_cmake /usr/src/googletest "$work/googletest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF
}

run_group() {
  local name=$1; shift
  for lib in "$@"; do
    log "building $lib"
    # A background subshell keeps errexit in force inside the build function.
    ( "build_$lib" ) > "$work/$lib.log" 2>&1 &
    if ! wait $!; then
      log "FAILED: $lib (log: $work/$lib.log)"; tail -n 40 "$work/$lib.log" >&2
      return 1
    fi
  done
}

have_all_sources() {
  for s in "${sources[@]}"; do ls "$work/src/${s}"_*.orig.tar.* >/dev/null 2>&1 || return 1; done
}
have_all_sources || fetch_sources
remove_source_entries
flock -u 8
started=$(date +%s)
pids=()
run_group a zlib libpng & pids+=($!)
run_group b libogg libvorbis opus opusfile & pids+=($!)
run_group c sqlite3 cjson & pids+=($!)
run_group d libsndfile libebur128 libsoxr & pids+=($!)
run_group e mpg123 soundtouch googletest & pids+=($!)
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ "$failed" = 0 ] || { log "dependency build failed"; exit 1; }
log "built in $(( $(date +%s) - started )) s"
printf "$versions" > "$prefix/.versions"
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
