#!/usr/bin/env bash
# Fetches the kit's icon font and mono font from npm into assets/fonts/.
# Each tarball's sha512 must match scripts/assets/fonts.lock before anything
# in it is unpacked; a mismatch stops here (and so stops setup).
#   KEST_FONTS_LOCK      another lock file (tests)
#   KEST_FONTS_TARBALLS  a folder holding the tarballs already (no npm)
#   KEST_FONTS_OUT       where the fonts go (default assets/fonts)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
lock="${KEST_FONTS_LOCK:-$root/scripts/assets/fonts.lock}"
out="${KEST_FONTS_OUT:-$root/assets/fonts}"

# Fetched before from the same lock: nothing to do.
if [ -z "${KEST_FONTS_TARBALLS:-}" ] && cmp -s "$lock" "$out/fonts.lock"; then
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mapfile -t entries < <(sed 's/#.*//' "$lock" | awk 'NF == 2')
for entry in "${entries[@]}"; do
  read -r file expected <<<"$entry"
  if [ -n "${KEST_FONTS_TARBALLS:-}" ]; then
    cp "$KEST_FONTS_TARBALLS/$file" "$work/$file"
  else
    # lucide-static-1.87.0.tgz -> lucide-static@1.87.0
    spec="$(sed -E 's/^(.*)-([0-9][^-]*)\.tgz$/\1@\2/' <<<"$file")"
    (cd "$work" && npm pack --silent "$spec" >/dev/null)
  fi
  actual="sha512-$(openssl dgst -sha512 -binary "$work/$file" | base64 -w0)"
  if [ "$actual" != "$expected" ]; then
    echo "fonts: $file has $actual, the lock expects $expected; refusing it" >&2
    exit 1
  fi
  mkdir -p "$work/${file%.tgz}"
  tar -xzf "$work/$file" -C "$work/${file%.tgz}"
done

mkdir -p "$out"
find "$work" -path '*/font/lucide.ttf' -exec cp {} "$out/" \;
# Static faces only: the variable ones would shadow them by family name.
find "$work" -name 'GeistMono-*.ttf' ! -name '*\[*' ! -name '*Variable*' -exec cp {} "$out/" \;
cp "$lock" "$out/fonts.lock"
echo "fonts: $(ls "$out"/*.ttf | wc -l) fonts in $out"
