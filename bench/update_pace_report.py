#!/usr/bin/env python3
"""The reading side of bench/update_pace.sh.

   update_pace_report.py update-log LOG   prints "UPDATE_MS MODELLED_MS" of a corvane-update
                                          --log-json file: the update from the last "File Ver:"
                                          line before the success text to that text, and the
                                          module_time the run ended with
   update_pace_report.py modelled LOG     prints the module_time of a run (an --info run)
   update_pace_report.py table RESULTS    prints the tables and the goals from the runs'
                                          lines (tab-separated: preset, model, image bytes,
                                          notice in minutes, N, front end, model's ms,
                                          measured ms); exit status 1 when a goal is missed

How the host's share at the real pace is derived is said in update_pace.sh's header."""
import sys

sys.dont_write_bytecode = True  # no __pycache__ left in the tree by the import below
from report_common import events, main, modelled, update_span, verdict

BAND = (1.0, 1.5)       # the notice's band: from the notice to half as long again
HOST_GOAL = 0.01        # at the real pace the host adds at most 1 % to the model's time
WINDOW_GOAL = 0.01      # and the window at most 1 % more than corvane-update
BAND_SCALE = 100        # the scale at which time x N must lie in the notice's band


def update_log(path):
    evs = events(path)
    started, ended = update_span(evs)
    times = [e["modelled_ms"] for e in evs if e["event"] == "module_time"]
    if started is None or ended is None or not times:
        sys.exit("update_pace_report: %s holds no whole update with its module_time" % path)
    print(ended - started, times[-1])


def minutes(seconds):
    return "%d min %02d s" % divmod(round(seconds), 60)


def size(nbytes):
    return "%d MiB" % (nbytes // (1 << 20)) if nbytes % (1 << 20) == 0 else "%d bytes" % nbytes


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2.0


def table(path):
    runs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            preset, model, image, notice, n, front, model_ms, measured_ms = line.rstrip("\n").split("\t")
            runs.append(dict(preset=preset, model=model, image=int(image), notice=float(notice) * 60.0,
                             n=float(n), front=front, model_s=float(model_ms) / 1000.0,
                             measured_s=float(measured_ms) / 1000.0))
    misses = []

    print("Each run (time x N: the real-pace estimate; band: 1.0 to 1.5 x the notice)")
    print()
    print("| preset | model | image | front end | N | model's time | measured | host's share | time x N | notice band |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in runs:
        share = (r["measured_s"] - r["model_s"]) / r["model_s"]
        real = r["measured_s"] * r["n"]
        low, high = BAND[0] * r["notice"], BAND[1] * r["notice"]
        inside = low <= real <= high
        mark = "inside" if inside else ("BELOW" if real < low else "ABOVE")
        print("| %s | %s | %s | %s | %g | %.3f s | %.3f s | %+.1f %% | %s | %s to %s: %s |" % (
            r["preset"], r["model"], size(r["image"]), r["front"], r["n"], r["model_s"], r["measured_s"],
            100.0 * share, minutes(real), minutes(low), minutes(high), mark))
        if r["n"] == BAND_SCALE and not inside:
            misses.append("%s, %s at realistic:%g: %s is %s the band %s to %s"
                          % (r["preset"], r["front"], r["n"], minutes(real), mark.lower(), minutes(low), minutes(high)))

    # The host's own time per update (measured - model; the median of the repeats) at each
    # scale, carried to 1x (see update_pace.sh's header): as measured where a preset ran
    # at 1x; elsewhere its time at its slowest scale times the growth that a preset run
    # at 1x too showed from that scale to 1x (1 when none did).
    host = {}  # (preset, front end) -> {N: the host's time}
    for r in runs:
        host.setdefault((r["preset"], r["front"]), {})
    for key, at in host.items():
        for n in {r["n"] for r in runs if (r["preset"], r["front"]) == key}:
            at[n] = median([r["measured_s"] - r["model_s"] for r in runs
                            if (r["preset"], r["front"]) == key and r["n"] == n])
    growth = {}  # front end -> (factor, what it was measured on)
    for (preset, front), at in host.items():
        slower = sorted(n for n in at if n > 1)
        if 1 in at and slower and at[slower[0]] > 0:
            factor = at[1] / at[slower[0]]
            if front not in growth or factor > growth[front][0]:
                growth[front] = (factor, "%s, %.3f s at %g to %.3f s at 1" % (preset, at[slower[0]], slower[0], at[1]))

    print()
    print("At the real pace: the host's own time (measured - model; the median of the repeats) at each")
    print("scale; at 1x as measured, or else its time at the slowest scale x the growth to 1x measured")
    print("on a preset that also ran at 1x; its share over the model's time at 1x")
    print()
    for front in ("corvane-update", "window"):
        if front in growth:
            print("growth to 1x, %s: x %.2f (%s)" % (front, max(1.0, growth[front][0]), growth[front][1]))
        else:
            print("growth to 1x, %s: none measured (no preset ran at 1x), taken as 1" % front)
    print()
    print("| preset | model's time at 1x | front end | host's time at each N | host's time at 1x | host's share at 1x | window - corvane-update at 1x |")
    print("|---|---|---|---|---|---|---|")
    presets = []
    for r in runs:
        if r["preset"] not in presets:
            presets.append(r["preset"])
    for preset in presets:
        model_1x = max(r["model_s"] * r["n"] for r in runs if r["preset"] == preset)
        real = {}
        for front in ("corvane-update", "window"):
            at = host.get((preset, front))
            if not at:
                continue
            if 1 in at:
                real[front], how = at[1], "measured"
            else:
                slowest = min(at)
                factor = max(1.0, growth[front][0]) if front in growth else 1.0
                real[front], how = max(0.0, at[slowest]) * factor, "%.3f x %.2f" % (at[slowest], factor)
            share = real[front] / model_1x
            each = ", ".join("%.3f s at %g" % (at[n], n) for n in sorted(at, reverse=True))
            extra = ""
            if front == "window" and "corvane-update" in real:
                more = (real["window"] - real["corvane-update"]) / model_1x
                extra = "%+.3f %%" % (100.0 * more)
                if more > WINDOW_GOAL:
                    misses.append("%s: the window adds %.3f %% more than corvane-update at 1x" % (preset, 100.0 * more))
            print("| %s | %s | %s | %s | %.3f s (%s) | %.3f %% | %s |" % (
                preset, minutes(model_1x), front, each, real[front], how, 100.0 * share, extra))
            if share > HOST_GOAL:
                misses.append("%s, %s: the host adds %.3f %% at 1x" % (preset, front, 100.0 * share))

    print()
    print("Goals: at 1x the host adds at most %g %% to the model's time, the window at most %g %% more than"
          " corvane-update; at realistic:%d time x %d lies in the notice's band."
          % (100 * HOST_GOAL, 100 * WINDOW_GOAL, BAND_SCALE, BAND_SCALE))
    if not any(r["n"] == BAND_SCALE for r in runs):
        print("(no run at realistic:%d: the band was not checked)" % BAND_SCALE)
    return verdict(misses)


if __name__ == "__main__":
    main(__doc__, {"update-log": update_log, "modelled": lambda log: modelled(log, "update_pace_report"),
                   "table": table})
