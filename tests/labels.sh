#!/usr/bin/env bash
# Every stressed copy carries the label stress, so that `-LE stress` leaves them all out.
# Usage: labels.sh CTEST BUILD-DIR
set -u
listed=$("$1" --test-dir "$2" -N -LE stress) || exit 1
stressed=$(grep -E '#[0-9]+: (eager-)?stress\.' <<<"$listed")
if [[ -n $stressed ]]; then
    echo "stressed copies without the label stress:"
    head -20 <<<"$stressed"
    exit 1
fi
grep -q '#[0-9]*: lang\.' <<<"$listed" || { echo "no test listed:"; echo "$listed"; exit 1; }
# Every test that runs nuv-run names a home folder of the tests' own, so the console's
# configuration and the download cache it reads and writes are never those of the caller.
"$1" --test-dir "$2" --show-only=json-v1 | python3 -c '
import json, sys
bare = []
for test in json.load(sys.stdin)["tests"]:
    if not any("nuv-run" in part for part in test.get("command", [])):
        continue
    env = next((p["value"] for p in test.get("properties", []) if p["name"] == "ENVIRONMENT"), [])
    if not any(v.startswith("HOME=") for v in env):
        bare.append(test["name"])
if bare:
    print("tests running nuv-run with the caller'"'"'s home folder:", *bare[:20])
    sys.exit(1)
'
