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
import json
import math
import sys

SUCCESS = "Your firmware has been updated"
BAND = (1.0, 1.5)       # the notice's band: from the notice to half as long again
HOST_GOAL = 0.01        # at the real pace the host adds at most 1 % to the model's time
WINDOW_GOAL = 0.01      # and the window at most 1 % more than corvane-update
BAND_SCALE = 100        # the scale at which time x N must lie in the notice's band


def events(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def update_log(path):
    started = ended = modelled = None
    for e in events(path):
        if e["event"] == "line" and e["text"].startswith("File Ver:") and ended is None:
            started = e["ms"]
        elif e["event"] == "line" and e["text"].startswith(SUCCESS) and ended is None:
            ended = e["ms"]
        elif e["event"] == "module_time":
            modelled = e["modelled_ms"]
    if started is None or ended is None or modelled is None:
        sys.exit("update_pace_report: %s holds no whole update with its module_time" % path)
    print(ended - started, modelled)


def modelled(path):
    found = [e["modelled_ms"] for e in events(path) if e["event"] == "module_time"]
    if not found:
        sys.exit("update_pace_report: %s holds no module_time" % path)
    print(found[-1])


def minutes(seconds):
    return "%d min %02d s" % divmod(round(seconds), 60)


def size(nbytes):
    return "%d MiB" % (nbytes // (1 << 20)) if nbytes % (1 << 20) == 0 else "%d bytes" % nbytes


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2.0


def at_real_pace(host_at):
    """(k, the host's time at 1x) from {N: the host's time at N}; k is None when it was
    measured at 1x itself or at one scale only (then the time is taken as it is)."""
    if 1 in host_at:
        return None, host_at[1]
    scales = sorted(host_at)[:2]  # the slowest two, nearest to 1x
    if len(scales) == 1:
        return None, host_at[scales[0]]
    slow, fast = scales
    k = 0.0
    if host_at[slow] > 0 and host_at[fast] > 0:
        k = math.log(host_at[slow] / host_at[fast]) / math.log(fast / slow)
    k = min(1.0, max(0.0, k))
    return k, max(host_at[slow], 0.0) * slow ** k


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

    # The host's own time per update (measured - model) at each scale, carried to 1x
    # (see update_pace.sh's header): through the two slowest scales as host(N) ~ N^-k,
    # k between 0 (the same time at every pace) and 1 (a time that grows with the run's).
    print()
    print("At the real pace: the host's own time (measured - model; the median of the repeats) at each")
    print("scale, carried to 1x as host(N) ~ N^-k through the two slowest scales (0 <= k <= 1), over the")
    print("model's time at 1x")
    print()
    print("| preset | model's time at 1x | front end | host's time at each N | k | host's time at 1x | host's share at 1x | window - corvane-update at 1x |")
    print("|---|---|---|---|---|---|---|---|")
    presets = []
    for r in runs:
        if r["preset"] not in presets:
            presets.append(r["preset"])
    for preset in presets:
        mine = [r for r in runs if r["preset"] == preset]
        model_1x = max(r["model_s"] * r["n"] for r in mine)
        host = {}
        for front in ("corvane-update", "window"):
            at = {}
            for n in sorted({r["n"] for r in mine if r["front"] == front}):
                # The median of the repeats at this scale.
                at[n] = median([r["measured_s"] - r["model_s"] for r in mine if r["front"] == front and r["n"] == n])
            if at:
                host[front] = (at,) + at_real_pace(at)
        for front, (at, k, real) in host.items():
            share = real / model_1x
            each = ", ".join("%.3f s at %g" % (at[n], n) for n in sorted(at, reverse=True))
            extra = ""
            if front == "window" and "corvane-update" in host:
                more = (real - host["corvane-update"][2]) / model_1x
                extra = "%+.3f %%" % (100.0 * more)
                if more > WINDOW_GOAL:
                    misses.append("%s: the window adds %.3f %% more than corvane-update at 1x" % (preset, 100.0 * more))
            print("| %s | %s | %s | %s | %s | %.3f s | %.3f %% | %s |" % (
                preset, minutes(model_1x), front, each, "%.2f" % k if k is not None else "-", real, 100.0 * share, extra))
            if share > HOST_GOAL:
                misses.append("%s, %s: the host adds %.3f %% at 1x" % (preset, front, 100.0 * share))

    print()
    print("Goals: at 1x the host adds at most %g %% to the model's time, the window at most %g %% more than"
          " corvane-update; at realistic:%d time x %d lies in the notice's band."
          % (100 * HOST_GOAL, 100 * WINDOW_GOAL, BAND_SCALE, BAND_SCALE))
    if not any(r["n"] == BAND_SCALE for r in runs):
        print("(no run at realistic:%d: the band was not checked)" % BAND_SCALE)
    if misses:
        for m in misses:
            print("MISSED: " + m)
        return 1
    print("All met.")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("update-log", "modelled", "table"):
        sys.exit(__doc__)
    command, argument = sys.argv[1], sys.argv[2]
    if command == "update-log":
        update_log(argument)
    elif command == "modelled":
        modelled(argument)
    else:
        sys.exit(table(argument))
