#!/usr/bin/env python3
"""The reading side of bench/time_left.sh.

   time_left_report.py modelled LOG         prints the module_time of a run (ms)
   time_left_report.py run LOG              prints one tab-separated line of figures of an
                                            update's --log-json (see FIELDS)
   time_left_report.py table RESULTS        prints the table from the runs' lines (preset,
                                            model, image bytes, N, then the figures); exit
                                            status 1 when a preset misses the goal

What is measured: the update runs from the last "File Ver:" line to the success text.
At each progress event the log's remaining_s (the time left the run shows) is held against
the time that was really left then, end - event. The error of an event is
|shown - actually left| / actually left; the goal holds for every event from 5 % of the
update's time on while at least 10 s are left: the time is shown in whole seconds, which
alone are up to 5 % off at 10 s and more below. Beside it, the largest error beyond that
rounding (|shown - left| less half a second, over left) is the estimate's own. The last
10 s are reported apart, as the largest difference in seconds."""
import sys

sys.dont_write_bytecode = True  # no __pycache__ left in the tree by the import below
from report_common import events, main, modelled, update_span, verdict

FROM_SHARE = 0.05   # the error counts from this share of the update's time on
FLOOR_S = 10.0      # ... while at least this many seconds are left
GOAL = 0.10         # the largest error allowed

FIELDS = ("update_s", "first_estimate_share", "checked", "max_error", "max_error_at_share", "mean_error",
          "max_error_beyond_rounding", "missing", "tail_max_diff_s")


def figures(path):
    evs = events(path)
    start, end = update_span(evs)
    if start is None or end is None:
        sys.exit("time_left_report: %s holds no whole update" % path)
    total = end - start
    first = None
    errors = []        # (error, share of the time) of the events checked
    beyond = []        # the same less what whole seconds alone can be off (half a second)
    missing = 0        # events checked that showed no time although one had been shown before
    tail = 0.0         # the largest |shown - left| in seconds while under FLOOR_S left
    for e in evs:
        if e["event"] != "progress" or not start <= e["ms"] < end:
            continue
        share = (e["ms"] - start) / total
        left = (end - e["ms"]) / 1000.0
        shown = e.get("remaining_s")
        if shown is not None and first is None:
            first = share
        if share < FROM_SHARE:
            continue
        if left < FLOOR_S:
            if shown is not None:
                tail = max(tail, abs(shown - left))
            continue
        if shown is None:
            missing += first is not None
            continue
        errors.append((abs(shown - left) / left, share))
        beyond.append(max(0.0, abs(shown - left) - 0.5) / left)
    worst = max(errors) if errors else (float("nan"), float("nan"))
    mean = sum(e for e, _ in errors) / len(errors) if errors else float("nan")
    values = (total / 1000.0, first if first is not None else float("nan"), len(errors), worst[0], worst[1], mean,
              max(beyond) if beyond else float("nan"), missing, tail)
    print("\t".join("%g" % v for v in values))


def table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                parts = line.rstrip("\n").split("\t")
                row = dict(preset=parts[0], model=parts[1], image=int(parts[2]), n=float(parts[3]))
                row.update({k: float(v) for k, v in zip(FIELDS, parts[4:])})
                rows.append(row)
    print("The time left that corvane-update shows (remaining_s), against the time really left")
    print("(error: |shown - left| / left, from %d %% of the update's time on while at least %g s are left)"
          % (100 * FROM_SHARE, FLOOR_S))
    print()
    print("| preset | model | image | N | update | at the real pace | first shown at | events checked "
          "| largest error | at | mean error | largest beyond the rounding | none shown "
          "| last %g s: largest difference |" % FLOOR_S)
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    misses = []
    for r in rows:
        real = r["update_s"] * r["n"]
        print("| %s | %s | %d MiB | %g | %.1f s | %d min %02d s | %.0f %% | %d | %.1f %% | %.0f %% | %.1f %% | %.1f %% "
              "| %d | %.1f s |" % (
                  r["preset"], r["model"], r["image"] // (1 << 20), r["n"], r["update_s"], *divmod(round(real), 60),
                  100 * r["first_estimate_share"], r["checked"], 100 * r["max_error"], 100 * r["max_error_at_share"],
                  100 * r["mean_error"], 100 * r["max_error_beyond_rounding"], r["missing"], r["tail_max_diff_s"]))
        if r["checked"] == 0:
            misses.append("%s: no event to check (the update is too short at this N)" % r["preset"])
        elif not r["max_error"] <= GOAL:
            misses.append("%s: the shown time is %.1f %% off at %.0f %% of the update"
                          % (r["preset"], 100 * r["max_error"], 100 * r["max_error_at_share"]))
        if r["missing"] > 0:
            misses.append("%s: %d events showed no time after one had been shown" % (r["preset"], r["missing"]))
    print()
    print("Goal: every event checked within %d %% of the time really left." % (100 * GOAL))
    return verdict(misses)


if __name__ == "__main__":
    main(__doc__, {"modelled": lambda log: modelled(log, "time_left_report"), "run": figures, "table": table})
