#!/usr/bin/env bash
# The 192 MiB update of the instant virtual module, this build against an older one, side
# by side in one run, and the paced update's host share, so that a change that slows the
# host shows beside what it was.
#
#   bench/instant_against_older.sh OLD_BUILD NEW_BUILD [ROUNDS]     (default 5 rounds)
#
# OLD_BUILD and NEW_BUILD are build folders holding bench/bench_whole_update and
# corvane-update (an older commit's: git worktree add, then build those two targets;
# docs/developing.md says how). Each round runs, old then new:
#   - bench_whole_update --sizes 192 --repeat 1: the update in one process, from UPDATE to
#     the success text, with the byte work's lower bound measured in the same run;
#   - corvane-update --virtual-module full-size over the same 192 MiB demo image, timed
#     as a whole process (/usr/bin/time: wall, user and system CPU).
# Old and new alternate, so that other work on the machine weighs on both alike; the
# table gives each run and the median (lowest..highest) of each build. Then NEW_BUILD's
# bench_update_ports runs qzt205's 8 MiB update at realistic:PACE (default 100; set
# INSTANT_PACE), and the host's share at the real pace is carried over from it as
# bench/update_pace.sh does: host time x growth / (model's time x PACE), with the growth
# from a slow scale to the real pace that update_pace.sh measured on qzt205 (1.86).
#
# Goals, checked and printed (exit status 1 when one is missed): the new build's median
# whole-update time at most the old build's, at most 3 x the lower bound, and the paced
# update's host share at the real pace under 1 %. The load average is printed at the
# start and the end: quote it with the figures.
set -euo pipefail
old=$(cd "${1:?usage: instant_against_older.sh OLD_BUILD NEW_BUILD [ROUNDS]}" && pwd)
new=$(cd "${2:?usage: instant_against_older.sh OLD_BUILD NEW_BUILD [ROUNDS]}" && pwd)
rounds=${3:-5}
pace=${INSTANT_PACE:-100}
growth=${INSTANT_GROWTH:-1.86}
for b in "$old" "$new"; do
  for p in bench/bench_whole_update corvane-update; do
    [ -x "$b/$p" ] || { echo "instant_against_older.sh: no $b/$p" >&2; exit 2; }
  done
done
[ -x "$new/bench/bench_update_ports" ] || { echo "instant_against_older.sh: no $new/bench/bench_update_ports" >&2; exit 2; }

work=$(mktemp -d /tmp/corvane-instant-XXXXXX)
trap 'rm -rf "$work"' EXIT
results=$work/results
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"

# Each build makes its own demo folder (its drivers and QzDoc files are its own).
for side in old new; do
  build=$old
  [ $side = new ] && build=$new
  "$build/corvane-update" --make-demo "$work/$side" --virtual-module full-size >/dev/null
done

field() { # field LABEL FILE: the median figure bench_whole_update printed after LABEL
  awk -v label="$1" '{ line = $0; sub("^ *", "", line) } index(line, label " ") == 1 { sub(label " *", "", line); split(line, f, " "); print f[1]; exit }' "$2"
}

for round in $(seq "$rounds"); do
  for side in old new; do
    build=$old
    [ $side = new ] && build=$new
    out=$work/bench-$side-$round
    "$build/bench/bench_whole_update" --sizes 192 --repeat 1 >"$out" 2>&1 || { cat "$out" >&2; exit 1; }
    # Records an earlier run kept would change the run (a kept pace, a resume hint).
    rm -f "$work/$side/QzDoc/update-progress.json" "$work/$side/QzDoc/module-pace.json"
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$build/corvane-update" --model Kp700 \
      --file "$work/$side/Kp700_V2.00.bin" --workdir "$work/$side" --virtual-module full-size >/dev/null
    echo "$side $round $(field "wall time" "$out") $(field "CPU time" "$out") $(field "in the system" "$out")" \
      "$(field "lower bound" "$out") $(cat "$work/time")" >>"$results"
    tail -1 "$results"
  done
done

# The paced update: the model's time and the measured one, as bench_update_ports prints them.
mkdir -p "$work/paced"
demo=$("$new/corvane-update" --make-demo "$work/paced" --virtual-module qzt205 --image-size 8388608)
model=$(sed -n 's/^model=//p' <<<"$demo")
image=$(sed -n 's/^image=//p' <<<"$demo")
"$new/bench/bench_update_ports" --model "$model" --file "$image" --workdir "$work/paced" --virtual-module qzt205 \
  --module-timing "realistic:$pace" >"$work/paced.out" 2>&1 || { cat "$work/paced.out" >&2; exit 1; }
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" "$work/paced.out" "$pace" "$growth" <<'EOF'
import re
import statistics
import sys

results, paced, pace, growth = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
rows = [line.split() for line in open(results) if line.strip()]
cols = ["update (s)", "CPU (s)", "system (s)", "lower bound (s)", "update / bound", "corvane-update (s)", "user (s)", "system (s)"]

def figures(r):
    wall, cpu, sysc, bound, pwall, puser, psys = map(float, r[2:9])
    return [wall, cpu, sysc, bound, wall / bound, pwall, puser, psys]

print()
print("| build | round | " + " | ".join(cols) + " |")
print("|---|---|" + "---|" * len(cols))
for r in rows:
    print("| %s | %s | " % (r[0], r[1]) + " | ".join("%.3f" % v if i != 4 else "%.2f" % v for i, v in enumerate(figures(r))) + " |")
print()
print("| build | " + " | ".join(cols) + " |")
print("|---|" + "---|" * len(cols))
med = {}
for side in ("old", "new"):
    f = [figures(r) for r in rows if r[0] == side]
    cells = []
    for i in range(len(cols)):
        v = [x[i] for x in f]
        fmt = "%.2f" if i == 4 else "%.3f"
        cells.append((fmt + " (" + fmt + ".." + fmt + ")") % (statistics.median(v), min(v), max(v)))
    med[side] = [statistics.median([x[i] for x in f]) for i in range(len(cols))]
    print("| %s (median of %d) | " % (side, len(f)) + " | ".join(cells) + " |")

text = open(paced).read()
def seconds(pattern):
    m = re.search(pattern, text)
    return float(m.group(1)) if m else None
model = seconds(r"\): ([0-9.]+) s for the same work")
host = seconds(r"the host added (-?[0-9.]+) s")
misses = []
print()
if host is None or model is None:
    print(text)
    misses.append("the paced run printed no model time and host time")
else:
    measured = model + host
    share_1x = host * growth / (model * pace)
    print("paced: qzt205, 8 MiB at realistic:%g: %.3f s against the model's %.3f s, the host %.3f s (%.1f %%);"
          " at the real pace (growth %.2f) %.3f %%" % (pace, measured, model, host, 100 * host / model, growth, 100 * share_1x))
    if share_1x >= 0.01:
        misses.append("the paced update's host share at the real pace is %.3f %%, not under 1 %%" % (100 * share_1x))
ratio = med["new"][0] / med["old"][0]
print("new / old, update: %.2f; corvane-update: %.2f" % (ratio, med["new"][5] / med["old"][5]))
if med["new"][0] > med["old"][0]:
    misses.append("the new build's median update takes longer than the old build's")
if med["new"][4] > 3.0:
    misses.append("the new build's median update is %.2f x its lower bound, over 3" % med["new"][4])
for m in misses:
    print("MISSED: " + m)
if not misses:
    print("all goals met")
sys.exit(1 if misses else 0)
EOF
