#!/usr/bin/env bash
# Installs every system package the build and tests need, and the JUCE 8 source tree.
# Idempotent: steps whose result is already present are skipped.
set -euo pipefail

JUCE_VERSION=8.0.6+ds-2
JUCE_ROOT=${JUCE_ROOT:-/opt/boomwright}
JUCE_DIR=$JUCE_ROOT/juce-8.0.6+ds

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev
  libjpeg-dev libpng-dev zlib1g-dev xvfb xauth x11-utils
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  chromium python3-mido
)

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

fetchJuce() {
  [ -f "$JUCE_DIR/CMakeLists.txt" ] && return 0
  local a=$JUCE_ROOT/apt mirror
  mirror=$(debianMirror)
  mkdir -p "$a/parts" "$a/lists/partial" "$a/cache/archives/partial"
  printf 'Types: deb-src\nURIs: %s\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" > "$a/parts/trixie-src.sources"
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$a/parts"
              -o "Dir::State::Lists=$a/lists" -o "Dir::Cache=$a/cache")
  apt-get "${opts[@]}" update -qq
  (cd "$JUCE_ROOT" && apt-get "${opts[@]}" source -qq "juce=$JUCE_VERSION")
  [ -f "$JUCE_DIR/CMakeLists.txt" ] || { echo "setup: JUCE source tree missing after download" >&2; exit 1; }
}

installPackages
fetchJuce
