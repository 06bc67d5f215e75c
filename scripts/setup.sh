#!/usr/bin/env bash
# Installs every system package the build and tests need, and the JUCE 8 source tree.
# Idempotent: steps whose result is already present are skipped.
set -euo pipefail

# JUCE 8.0.x comes from Debian 13's source package, whatever its current revision; the tree is reached
# through the stable link $JUCE_ROOT/juce (the build's default BOOMWRIGHT_JUCE_DIR).
JUCE_SERIES=8.0
JUCE_ROOT=${JUCE_ROOT:-/opt/boomwright}
JUCE_LINK=$JUCE_ROOT/juce

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxtst-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev
  libjpeg-dev libpng-dev zlib1g-dev xvfb xauth x11-utils x11-apps
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  chromium python3-mido openssl
)
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missingPackages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

installPackages() {
  local missing
  missing=$(missingPackages)
  [ -z "$missing" ] && return 0
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
}

# The URIs of the machine's own Debian archive (not the security archive), from its apt sources.
debianMirror() {
  local uri
  uri=$(awk '
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+$/) { print uris; exit } }
  ' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $3 !~ /-/ { print $2; exit }' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian mirror found in the apt sources" >&2; exit 1; }
  echo "$uri"
}

# The JUCE version a source tree holds, as major.minor.patch.
juceVersion() {
  local header=$1/modules/juce_core/system/juce_StandardHeader.h
  [ -f "$header" ] || return 1
  tr -d '\r' < "$header" | awk '/#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER)[ \t]/ { v[$2] = $3 }
       END { if (v["JUCE_MAJOR_VERSION"] != "") print v["JUCE_MAJOR_VERSION"] "." v["JUCE_MINOR_VERSION"] "." v["JUCE_BUILDNUMBER"] }'
}

isJuceSeries() {
  case "$(juceVersion "$1" 2>/dev/null)" in "$JUCE_SERIES".*) return 0 ;; *) return 1 ;; esac
}

fetchJuce() {
  [ -f "$JUCE_LINK/CMakeLists.txt" ] && isJuceSeries "$JUCE_LINK" && return 0
  local a=$JUCE_ROOT/apt mirror revision tree
  mirror=$(debianMirror)
  mkdir -p "$a/parts" "$a/lists/partial" "$a/cache/archives/partial"
  printf 'Types: deb-src\nURIs: %s\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" > "$a/parts/trixie-src.sources"
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$a/parts"
              -o "Dir::State::Lists=$a/lists" -o "Dir::Cache=$a/cache")
  apt-get "${opts[@]}" update -qq
  revision=$(apt-cache "${opts[@]}" showsrc juce | awk '$1 == "Version:" { print $2 }' | sort -V | tail -n 1)
  case "$revision" in
    "$JUCE_SERIES".*) ;;
    *) echo "setup: Debian trixie's juce source package is at '${revision:-nothing}', not JUCE $JUCE_SERIES.x" >&2; exit 1 ;;
  esac
  tree=$JUCE_ROOT/juce-${revision%-*}
  [ -f "$tree/CMakeLists.txt" ] || (cd "$JUCE_ROOT" && apt-get "${opts[@]}" source -qq "juce=$revision")
  if ! isJuceSeries "$tree"; then
    echo "setup: $tree does not hold JUCE $JUCE_SERIES.x (found '$(juceVersion "$tree" 2>/dev/null)')" >&2
    exit 1
  fi
  ln -sfn "$tree" "$JUCE_LINK"
  echo "setup: JUCE $(juceVersion "$tree") from juce $revision in $tree"
}

installPackages
fetchJuce
