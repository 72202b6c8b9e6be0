# SPDX-License-Identifier: MIT
"""python_bench.py - times the Python module on an image, in one process: opening it and
listing its files, reading all of them, and reading them and writing each to a folder as
rt11vol extract does; each the median of the rounds after a first warm one. Prints the three
medians in milliseconds. Usage: python3 python_bench.py IMAGE FOLDER ROUNDS"""

import os
import shutil
import statistics
import sys
import time

import rt11vol

image, folder, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = {"list": [], "read": [], "write": []}
for round in range(rounds + 1):
    start = time.perf_counter()
    volume = rt11vol.open(image)
    files = volume.files()
    listed = time.perf_counter() - start

    start = time.perf_counter()
    data = [volume.read(file) for file in files]
    read = time.perf_counter() - start

    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    start = time.perf_counter()
    for file in files:
        with open(os.path.join(folder, file.name), "xb") as out:
            out.write(volume.read(file))
    written = time.perf_counter() - start
    volume.close()
    if len(files) != 473 or sum(map(len, data)) != sum(file.blocks for file in files) * 512:
        raise SystemExit(f"read {len(files)} files")
    if round > 0:
        times["list"].append(listed)
        times["read"].append(read)
        times["write"].append(written)
print(" ".join(f"{statistics.median(times[what]) * 1000:.2f}" for what in ("list", "read", "write")))
