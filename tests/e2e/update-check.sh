#!/usr/bin/env bash
# The update check in the built standalone against a stand-in web service on this machine. The application
# runs in a private mount namespace where /etc/hosts names quillrock.com as 127.0.0.1 and the system's CA
# bundle also holds a test CA made for this run; the stand-in listens on 127.0.0.1:443 with a certificate
# from that CA. Nothing changes outside the namespace, and the run stops unless the name resolves to
# loopback only. Needs root (for the namespace) and a free port 443; otherwise it is skipped (exit 77).
#   update-check.sh <standalone>          (on the X display in $DISPLAY)
set -u
app=$1
here=$(cd "$(dirname "$0")" && pwd)
host=quillrock.com
bundle=/etc/ssl/certs/ca-certificates.crt
skip() { echo "update-check: skipped, $*"; exit 77; }

[ -n "${DISPLAY:-}" ] || { echo "update-check: DISPLAY is not set" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "needs root for a private mount namespace"
[ -f "$bundle" ] || skip "no CA bundle at $bundle"
unshare -m --propagation private true 2>/dev/null || skip "cannot make a mount namespace"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A test CA and a certificate for the service host signed by it.
ssl() { openssl "$@" 2>/dev/null || { echo "update-check: openssl $1 failed" >&2; exit 1; }; }
ssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "/CN=Boomwright test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
  -keyout "$work/ca.key" -out "$work/ca.pem"
ssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$host" \
  -keyout "$work/key.pem" -out "$work/server.csr"
printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$host" > "$work/server.ext"
ssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1 \
  -extfile "$work/server.ext" -out "$work/cert.pem"

{ echo "127.0.0.1 $host"; cat /etc/hosts; } > "$work/hosts"
cat "$bundle" "$work/ca.pem" > "$work/bundle.crt"
export work host bundle app here

# shellcheck disable=SC2016
unshare -m --propagation private bash -c '
  set -u
  mount --bind "$work/hosts" /etc/hosts && mount --bind "$work/bundle.crt" "$bundle" \
    || { echo "update-check: skipped, cannot bind-mount in the namespace"; exit 77; }
  addresses=$(getent ahosts "$host" | awk "{ print \$1 }" | sort -u | tr "\n" " ")
  if [ "$addresses" != "127.0.0.1 " ]; then
    echo "update-check: $host resolves to \"$addresses\", not to 127.0.0.1 only; not starting" >&2
    exit 1
  fi
  echo "update-check: $host resolves to ${addresses% } in the namespace"
  node "$here/update-check.js" "$app" "$work/key.pem" "$work/cert.pem" "$work"
  status=$?
  [ -f "$work/app.log" ] && sed "s/^/app: /" "$work/app.log"
  if [ -n "${BOOMWRIGHT_SHOTS:-}" ]; then mkdir -p "$BOOMWRIGHT_SHOTS" && cp "$work"/*.png "$BOOMWRIGHT_SHOTS"/ 2>/dev/null; fi
  exit $status
'
