#!/usr/bin/env bash
# Checks that every include line runs down the layers (docs/architecture.md): a folder includes
# only folders below it, never one beside or above it. Prints each folder's includes; exits 1 on
# the first layer broken, naming the file and the line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$root" <<'PY'
import os, re, sys

root = sys.argv[1]
# Lowest first. A folder may include the folders of lower rank and itself; folders of the same
# rank are peers and include neither the other.
layers = [
    ["text"],
    ["http", "json"],
    ["core/list"],
    ["core/storage"],
    ["core/apply"],
    ["core/platform"],
    ["core/texts"],
    ["core/window_model"],
    ["core/runs"],
    ["core/tags"],
    ["core/workflows"],
    ["window/qt", "window/win32", "cli"],
]
rank = {folder: i for i, row in enumerate(layers) for folder in row}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

def folder_of(path):
    d = os.path.dirname(path)
    while d and d not in rank:
        d = os.path.dirname(d)
    return d or None

broken = []
uses = {folder: {} for folder in rank}
for folder in rank:
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(dirpath, name), root)
            if folder_of(path) != folder:
                continue
            with open(os.path.join(root, path), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if "/" not in target:
                        continue  # beside it, in its own folder
                    to = folder_of(target)
                    if to is None:
                        broken.append(f"{path}:{number}: includes {target}, which is in no layer")
                        continue
                    if to != folder:
                        uses[folder][to] = uses[folder].get(to, 0) + 1
                    if rank[to] > rank[folder] or (rank[to] == rank[folder] and to != folder):
                        broken.append(f"{path}:{number}: {folder} includes {target} ({to} is not below it)")

for folder in sorted(rank, key=lambda f: (rank[f], f)):
    listed = ", ".join(f"{to} ({n})" for to, n in sorted(uses[folder].items(), key=lambda t: (rank[t[0]], t[0])))
    print(f"{folder:18} includes: {listed or '-'}")
if broken:
    print("\nincludes that run back up:")
    print("\n".join(broken))
    sys.exit(1)
print("\nlayers: every include runs down")
PY
