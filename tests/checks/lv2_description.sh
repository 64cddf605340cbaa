#!/usr/bin/env bash
# Validates the LV2 bundle's generated description with sord_validate against LV2's standard
# bundles installed on the machine (those that define LV2's vocabulary, not other plug-ins, with
# the schemas they rest on): the bundle must add no error to what the standard bundles alone
# report.
set -euo pipefail
bundle="${1:?usage: lv2_description.sh <Velmorra.lv2> [lv2 folder]}"
lv2dir="${2:-/usr/lib/lv2}"
command -v sord_validate >/dev/null || { echo "sord_validate is missing (Debian package sordi)"; exit 1; }

standard=("$lv2dir"/schemas.lv2/*.ttl) # RDF, RDFS, OWL, XSD, DOAP, FOAF
for manifest in "$lv2dir"/*/manifest.ttl; do
    grep -q "lv2:Specification" "$manifest" || continue # LV2's own name for such a bundle
    for ttl in "$(dirname "$manifest")"/*.ttl; do standard+=("$ttl"); done
done
[ "${#standard[@]}" -gt 20 ] || { echo "only ${#standard[@]} standard LV2 files in $lv2dir: is lv2-dev installed?"; exit 1; }
ours=("$bundle"/*.ttl)
[ "${#ours[@]}" -ge 3 ] || { echo "no description in $bundle"; exit 1; }

# A validator that crashed has said nothing, which must not read as "no errors".
validate() {
    local status=0 out
    out=$(sord_validate "$@" 2>&1) || status=$?
    [ "$status" -lt 128 ] || { echo "sord_validate crashed (status $status)" >&2; return 1; }
    printf '%s\n' "$out"
}
before=$(validate "${standard[@]}" | grep -a -c '^error' || true)
report=$(validate "${standard[@]}" "${ours[@]}") || exit 1
after=$(grep -a -c '^error' <<<"$report" || true)
if [ "$after" -gt "$before" ]; then
    echo "the bundle's description adds $((after - before)) sord_validate errors:"
    grep -a -A3 '^error' <<<"$report" | head -60
    exit 1
fi
echo "sord_validate: ${#ours[@]} description files, no error of their own (${#standard[@]} standard LV2 files)"
