#!/usr/bin/env bash
# Validates the LV2 bundle's generated description with sord_validate against the LV2
# specifications installed on the machine (the bundles that describe a specification, not other
# plug-ins, with the schemas they rest on): the bundle must add no error to what the
# specifications alone report.
set -euo pipefail
bundle="${1:?usage: lv2_description.sh <Velmorra.lv2> [lv2 folder]}"
lv2dir="${2:-/usr/lib/lv2}"
command -v sord_validate >/dev/null || { echo "sord_validate is missing (Debian package sordi)"; exit 1; }

specs=("$lv2dir"/schemas.lv2/*.ttl) # RDF, RDFS, OWL, XSD, DOAP, FOAF
for manifest in "$lv2dir"/*/manifest.ttl; do
    grep -q "Specification" "$manifest" || continue
    for ttl in "$(dirname "$manifest")"/*.ttl; do specs+=("$ttl"); done
done
[ "${#specs[@]}" -gt 20 ] || { echo "only ${#specs[@]} specification files in $lv2dir: is lv2-dev installed?"; exit 1; }
ours=("$bundle"/*.ttl)
[ "${#ours[@]}" -ge 3 ] || { echo "no description in $bundle"; exit 1; }

before=$(sord_validate "${specs[@]}" 2>&1 | grep -c '^error' || true)
report=$(sord_validate "${specs[@]}" "${ours[@]}" 2>&1 || true)
after=$(grep -c '^error' <<<"$report" || true)
if [ "$after" -gt "$before" ]; then
    echo "the bundle's description adds $((after - before)) sord_validate errors:"
    grep -A3 '^error' <<<"$report" | head -60
    exit 1
fi
echo "sord_validate: ${#ours[@]} description files, no error of their own (${#specs[@]} specification files)"
