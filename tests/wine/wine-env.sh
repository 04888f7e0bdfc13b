# Sourced by the harness's scripts: the environment of every Wine run of one
# build tree. $1 of the caller is the build directory.
#
# State kept in <build>/wine/: display (the X display used), xvfb.pid (the
# Xvfb this harness started, if any), i386 (present when 32-bit programs can
# start on this machine), out/ (captured output of each run).

varn_wine_env() {
  local build
  build=$(cd "$1" && pwd) || return 1
  VARN_BUILD_DIR=$build
  VARN_WINE_STATE=$build/wine
  export VARN_BUILD_DIR VARN_WINE_STATE
  export WINEPREFIX=$build/wineprefix
  export WINEARCH=win64
  export WINEDEBUG=-all
  export LANG=C.UTF-8
  export LC_ALL=C.UTF-8
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  if [ -s "$VARN_WINE_STATE/display" ]; then
    DISPLAY=$(cat "$VARN_WINE_STATE/display")
    export DISPLAY
  fi
  # The 64-bit loader starts both kinds of program: it hands a 32-bit one to
  # the 32-bit loader itself. The plain `wine` wrapper would pick the 32-bit
  # loader for everything, which fails outright where the kernel cannot run
  # 32-bit code.
  if [ -z "${VARN_WINE:-}" ]; then
    if [ -x /usr/lib/wine/wine64 ]; then
      VARN_WINE=/usr/lib/wine/wine64
    elif command -v wine64 >/dev/null 2>&1; then
      VARN_WINE=$(command -v wine64)
    else
      VARN_WINE=wine
    fi
  fi
  export VARN_WINE
  if [ -z "${VARN_WINESERVER:-}" ]; then
    if [ -x /usr/lib/wine/wineserver64 ]; then
      VARN_WINESERVER=/usr/lib/wine/wineserver64
    else
      VARN_WINESERVER=wineserver
    fi
  fi
  export VARN_WINESERVER
}

# Machine type of a PE file: 014c (i386), 8664 (x86-64), or empty.
varn_pe_machine() {
  od -An -tx1 -j60 -N4 "$1" 2>/dev/null | {
    read -r a b c d || exit 0
    local off=$((0x$d$c$b$a))
    od -An -tx1 -j$((off + 4)) -N2 "$1" | { read -r lo hi; echo "$hi$lo"; }
  }
}
