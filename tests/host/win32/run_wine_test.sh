#!/bin/sh
# Runs one Windows test program under wine, in the prefix of this build tree.
#   run_wine_test.sh setup   <wine> <wineserver> <prefix>
#   run_wine_test.sh run     <wine> <wineserver> <prefix> <display|nodisplay> <program.exe>
set -u
mode=$1 wine=$2 wineserver=$3
export WINEPREFIX=$4
export WINEDEBUG=-all
# No Mono or Gecko installers: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# Qt writes test results and warnings to the debugger's channel when no console window exists (as under
# wine); wine passes QT_* variables to Windows programs only under a WINE prefix.
export WINEQT_FORCE_STDERR_LOGGING=1

if [ "$mode" = setup ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    unset DISPLAY
    "$wine" wineboot --init >/dev/null 2>&1 || exit 1
    # Without a window manager, managed windows wait for one on every show and hide.
    # Windows' interface fonts are not installed here, and wine would stand a serif face in for them:
    # the sans face the native rendering uses takes their place, so the two look alike.
    settings="$WINEPREFIX/test-settings.reg"
    cat >"$settings" <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Tahoma"="Noto Sans"
"Segoe UI"="Noto Sans"
"MS Shell Dlg"="Noto Sans"
"MS Shell Dlg 2"="Noto Sans"
EOF
    "$wine" reg import "Z:$(printf '%s' "$settings" | tr '/' '\\')" >/dev/null 2>&1 || exit 1
    "$wineserver" -w
    echo "wine prefix ready: $WINEPREFIX"
    exit 0
fi

display=$5 program=$6
# Folders of the DLLs a test program needs (Qt's, the mingw runtime's), as wine's search path.
if [ -n "${OSTREL_WINE_DLL_DIRS:-}" ]; then
    WINEPATH=$(printf '%s' "$OSTREL_WINE_DLL_DIRS" | tr ':' '\n' | sed 's|/|\\|g; s|^|Z:|' | paste -sd ';')
    export WINEPATH
fi
cd "$(dirname "$program")" || exit 1
if [ "$display" = display ]; then
    # Start the search for a free display away from other test runs' to keep -a from racing them.
    xvfb-run -a -n $((200 + $$ % 600)) -s "-screen 0 1920x1080x24" "$wine" "$program"
else
    unset DISPLAY
    "$wine" "$program"
fi
status=$?
# The next test starts with a fresh server (and, where it needs one, its own display).
"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
exit $status
