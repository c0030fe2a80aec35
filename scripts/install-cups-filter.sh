#!/usr/bin/env bash
# Installs pagewright-filter on this machine's CUPS server (as root, after
# scripts/build.sh): the filter, the plug-in and the libraries they load go to
# /usr/local/lib/pagewright (owned by root, readable by the server's user lp),
# the filter is linked into the server's filter folder, pagewright.convs goes
# beside the server's own .convs files, and the server is restarted so that it
# reads them. Queues then print scans through Pagewright.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
prefix=${PAGEWRIGHT_PREFIX:-/usr/local/lib/pagewright}
serverbin=${CUPS_SERVERBIN:-/usr/lib/cups}
mimedir=${CUPS_DATADIR:-/usr/share/cups}/mime

if [ "$(id -u)" != 0 ]; then
  echo "install-cups-filter.sh: needs root (the server's folders belong to root)" >&2
  exit 1
fi
for f in pagewright-filter pagewright.dst; do
  [ -f "$build/bin/$f" ] || { echo "install-cups-filter.sh: $build/bin/$f is missing: run scripts/build.sh first" >&2; exit 1; }
done

# The server refuses filters that anyone but root could change.
install -d -o root -g root -m 755 "$prefix"
install -o root -g root -m 755 "$build/bin/pagewright-filter" "$build/bin/pagewright.dst" "$prefix/"
for lib in "$build"/bin/*.so; do install -o root -g root -m 755 "$lib" "$prefix/"; done
ln -sf "$prefix/pagewright-filter" "$serverbin/filter/pagewright-filter"
install -o root -g root -m 644 host/cups/pagewright.convs "$mimedir/pagewright.convs"

if command -v systemctl >/dev/null && systemctl is-active --quiet cups 2>/dev/null; then
  systemctl restart cups
elif command -v service >/dev/null && service cups status >/dev/null 2>&1; then
  service cups restart
else
  echo "install-cups-filter.sh: restart the CUPS server to pick up pagewright.convs" >&2
fi
echo "pagewright-filter installed in $prefix"
