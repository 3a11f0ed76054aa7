#!/usr/bin/env python3
# Writes kavel/core/KUnicodeCP949Data.inc: the Korean code page 949 mapping
# (Microsoft's published table, as carried by Python's "cp949" codec) as the
# runs of assigned two-byte codes and the UTF-16 value of each code in order.
# Run from the repository root: python3 tools/make_cp949_table.py
import sys

pairs = []
for lead in range(0x81, 0xFF):
    for trail in range(0x00, 0x100):
        try:
            text = bytes([lead, trail]).decode("cp949")
        except UnicodeDecodeError:
            continue
        if len(text) == 1:
            pairs.append((lead * 256 + trail, ord(text)))

runs = []
for code, _ in pairs:
    if runs and runs[-1][0] + runs[-1][1] == code:
        runs[-1][1] += 1
    else:
        runs.append([code, 1])

out = ["// Made by tools/make_cp949_table.py from the published code page 949 mapping.",
       "// Runs of assigned two-byte codes: {first code, count}.",
       "constexpr CodeRun kCp949Runs[] = {"]
line = "   "
for first, count in runs:
    item = " {0x%04X, %d}," % (first, count)
    if len(line) + len(item) > 108:
        out.append(line)
        line = "   "
    line += item
out.append(line)
out.append("};")
out.append("")
out.append("// The UTF-16 value of every code of the runs above, in code order (%d)." % len(pairs))
out.append("constexpr uint16_t kCp949Values[] = {")
for i in range(0, len(pairs), 13):
    out.append("    " + " ".join("0x%04X," % u for _, u in pairs[i:i + 13]))
out.append("};")
open("kavel/core/KUnicodeCP949Data.inc", "w").write("\n".join(out) + "\n")
print(len(runs), "runs,", len(pairs), "codes", file=sys.stderr)
