#!/usr/bin/env bash
# Fails when the application's layers leak, and prints each leak:
# - the base library (app/core, app/config, app/l10n, app/services) uses a symbol that Qt Widgets or Qt Gui
#   defines (read from the built library with nm);
# - a base source includes a Qt Widgets or Qt Gui header, the engine's widget-facing headers (qt/) or a
#   header of the UI folders (theme, widgets, screens);
# - a base folder includes a folder above it: core < config < l10n < services;
# - a service folder includes a folder above it: stores < platform < launcher < backend < features. The
#   entry points at the root of services/ stand with the layer they front: windows_io and
#   system_controller with platform/, ostrel_api with backend/.
set -euo pipefail
usage="usage: check_layers.sh <source root> <base library> <Qt include dir> <Qt Widgets library> <Qt Gui library>"
root=${1:?$usage}
base_library=${2:?$usage}
qt_include=${3:?$usage}
widgets_library=${4:?$usage}
gui_library=${5:?$usage}
cd "$root"

failures=()

# ---- Symbols of the built base library -----------------------------------------------------------------
# The libraries' symbols carry a version ("@@Qt_6"); the base library's references do not.
for library in "$widgets_library" "$gui_library"; do
  while IFS= read -r symbol; do
    failures+=("$(basename "$base_library") uses $(basename "$library"): $(c++filt "$symbol")")
  done < <(comm -12 <(nm -u --format=just-symbols "$base_library" 2>/dev/null | sort -u) \
                    <(nm -D --defined-only --format=just-symbols "$library" | sed 's/@.*//' | sort -u))
done

# ---- Includes of the base sources ------------------------------------------------------------------------
base_rank() {
  case $1 in
    core) echo 0 ;; config) echo 1 ;; l10n) echo 2 ;; services) echo 3 ;; *) echo "" ;;
  esac
}
# The layer of a path below services/ ("stores/x.h", "ostrel_api.h").
service_rank() {
  case $1 in
    stores/*) echo 0 ;;
    platform/* | windows_io.* | system_controller.*) echo 1 ;;
    launcher/*) echo 2 ;;
    backend/* | ostrel_api.*) echo 3 ;;
    features/*) echo 4 ;;
    *) echo "" ;;
  esac
}

while IFS= read -r file; do
  rel=${file#app/}
  folder=${rel%%/*}
  rank=$(base_rank "$folder")
  service_own=""
  [ "$folder" = services ] && service_own=$(service_rank "${rel#services/}")
  while IFS=: read -r line text; do
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $header == QtWidgets/* || $header == QtGui/* || -e $qt_include/QtWidgets/$header \
            || -e $qt_include/QtGui/$header ]]; then
        failures+=("$file:$line includes a Qt Widgets or Qt Gui header: <$header>")
      fi
    elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      target=${header%%/*}
      case $target in
        qt | theme | widgets | screens)
          failures+=("$file:$line includes a widget-facing header: \"$header\"")
          continue ;;
      esac
      [[ $header == */* ]] || continue
      target_rank=$(base_rank "$target")
      if [ -n "$target_rank" ] && [ "$target_rank" -gt "$rank" ]; then
        failures+=("$file:$line: $folder/ includes $target/ above it: \"$header\"")
      elif [ -n "$service_own" ] && [ "$target" = services ]; then
        target_service=$(service_rank "${header#services/}")
        if [ -n "$target_service" ] && [ "$target_service" -gt "$service_own" ]; then
          failures+=("$file:$line: a lower service layer includes a higher one: \"$header\"")
        fi
      fi
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find app/core app/config app/l10n app/services -name '*.cpp' -o -name '*.h' | sort)

if [ ${#failures[@]} -gt 0 ]; then
  printf '%s\n' "${failures[@]}" >&2
  exit 1
fi
echo "layers hold"
