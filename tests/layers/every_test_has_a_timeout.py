#!/usr/bin/python3
"""Every test ctest knows in BUILD_DIR has a TIMEOUT, so a hang fails the
test instead of stalling the suite; names those that have none.

    every_test_has_a_timeout.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys

listing = subprocess.run([sys.argv[1], "--show-only=json-v1", "--test-dir", sys.argv[2]],
                         check=True, capture_output=True, text=True).stdout
tests = json.loads(listing)["tests"]
untimed = [t["name"] for t in tests if not any(p["name"] == "TIMEOUT" for p in t.get("properties", []))]
for name in untimed:
    print(f"no TIMEOUT: {name}")
print(f"{len(tests)} tests, {len(untimed)} without a TIMEOUT")
sys.exit(1 if untimed or not tests else 0)
