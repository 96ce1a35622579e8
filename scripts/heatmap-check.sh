#!/usr/bin/env bash
# The heat map page in a real browser: makes a small demo archive, draws its
# page with `quire-lab heatmap`, and the page of a made-up map of 26,000
# articles (with another file's costs beside) with heat_page_sample, and
# loads both in headless Chromium (Debian's chromium, installed when
# missing), which must show no console error and fetch nothing from outside,
# sort and filter the table within a ceiling, route the hash and open
# PAGE#article=N with that article's page header and text as coloured spans;
# on the made-up page also its hovers and hostile titles.
#   scripts/heatmap-check.sh                 the check (a minute or two)
#   scripts/heatmap-check.sh --screenshot PNG  the same, then a screenshot of the
#                                            demo page opened on its costliest article
# To time any page: scripts/heatmap_check.py "$(command -v chromium)" --measure PAGE
# Builds quire-lab into build/ when needed (QUIRE_BUILD_DIR picks another folder,
# QUIRE_JOBS the parallel jobs). Exit status: 0 when the page passes, 1 when not,
# 2 for a wrong command line.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"
shot=""
case $# in
  0) ;;
  2) [ "$1" = --screenshot ] || { echo "usage: scripts/heatmap-check.sh [--screenshot PNG]" >&2; exit 2; }
     shot="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")" ;;
  *) echo "usage: scripts/heatmap-check.sh [--screenshot PNG]" >&2; exit 2 ;;
esac

install_xxhash heatmap-check
command -v chromium >/dev/null || install_packages heatmap-check chromium
command -v python3 >/dev/null || install_packages heatmap-check python3

build="$(cd "$root" && mkdir -p "${QUIRE_BUILD_DIR:-build}" && cd "${QUIRE_BUILD_DIR:-build}" && pwd)"
start=$SECONDS
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${QUIRE_JOBS:-$(nproc)}" --target quire-lab heat_page_sample >/dev/null
echo "build: $((SECONDS - start)) s"

work="$(mktemp -d "${TMPDIR:-/tmp}/quire-heatmap.XXXXXX")"
trap 'rm -rf "$work"' EXIT
size=300000
start=$SECONDS
"$build/quire-lab" make-demo 7 "$work/demo" --size $size >/dev/null
"$build/quire-lab" heatmap "$work/demo/archive" "$work/page.html" --size $size >"$work/summary.txt"
echo "demo archive and page: $((SECONDS - start)) s ($(wc -c <"$work/page.html") bytes)"

args=()
if [ -n "$shot" ]; then
  costliest="$(python3 -c 'import json, sys
html = open(sys.argv[1], encoding="utf-8").read()
at = html.index("id=\"heatmap-data\">") + len("id=\"heatmap-data\">")
print(json.loads(html[at:html.index("</script>", at)])["costliest"][0])' "$work/page.html")"
  args=(--screenshot "$shot" --article "$costliest")
fi
start=$SECONDS
"$build/heat_page_sample" "$work/sample.html" "$work/sample" 26000 120 --against >/dev/null
echo "made-up page: $((SECONDS - start)) s ($(wc -c <"$work/sample.html") bytes)"
status=0
python3 "$root/scripts/heatmap_check.py" "$(command -v chromium)" "$work/page.html" "$work/demo/document" "${args[@]}" ||
  status=1
python3 "$root/scripts/heatmap_check.py" "$(command -v chromium)" "$work/sample.html" "$work/sample" --sample || status=1
if [ $status -eq 0 ]; then
  echo "heatmap-check: OK"
else
  echo "heatmap-check: FAILED" >&2
  exit 1
fi
