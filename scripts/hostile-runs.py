#!/usr/bin/env python3
"""Runs corvane-update against the virtual module many times, as a careful but hostile
user would: every mode, every preset, faults at many positions, odd paths. Not part of
the test suite (it takes minutes); a summary of how the runs ended is printed.

A run ends clean when: it exits by itself (no signal, no hang), it does not claim a
success it did not have (the flash written holds the image, a save holds the flash,
an agreeing verify compares equal bytes), and its JSON log parses line by line and
ends with its outcome.

usage: scripts/hostile-runs.py BUILD_DIR [--runs N] [--seed S] [--jobs J]
"""
import argparse, concurrent.futures, json, os, random, shutil, subprocess, sys, tempfile

PRESETS = {  # preset: model
    "qzt242": "Kp800", "qzt242-kp3800": "Kp3400", "qzt205": "Kp500", "full-size": "Kp800",
    "plain-blocks": "Kp800", "km52": "Zenit 70", "regular-ping": "Kp300", "regular-listed": "Kp800",
}
FAULTS = ["drop-packet", "bad-checksum", "silence", "status-03", "status-02", "bitflip", "unplug",
          "reject-drivers", "second-module", "late-reply", "bad-block"]
MODES = ["update", "update", "verify", "save", "backup", "info"]
ODD = ["plain", "space name", b"x\xff\xfe".decode("utf-8", "surrogateescape"), "deep/a/b/c"]


def sh(args, cwd, timeout):
    try:
        p = subprocess.run(args, cwd=cwd, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return None, "", "timeout"


def make_demo(tool, folder, preset, size):
    rc, out, err = sh([tool, "--make-demo", folder, "--virtual-module", preset, "--image-size", str(size)], None, 60)
    if rc != 0:
        raise RuntimeError(f"--make-demo {preset}: {err}")
    return dict(l.split("=", 1) for l in out.splitlines() if "=" in l)["image"]  # a plain path: decodes whole


def check_log(path):
    """The log parses line by line and its last line is the outcome."""
    try:
        lines = open(path, "rb").read().decode("utf-8").splitlines()
        events = [json.loads(l) for l in lines]
        return bool(events) and events[-1].get("event") == "outcome"
    except (OSError, ValueError):
        return False


def holds(flash, image, upto):
    try:
        with open(flash, "rb") as f, open(image, "rb") as i:
            return f.read(upto) == i.read(upto)
    except OSError:
        return False


def one_run(tool, base, n, rnd):
    preset = rnd.choice(list(PRESETS))
    model = PRESETS[preset]
    mode = rnd.choice(MODES)
    size = rnd.choice([0x1000, 0x40000, 0x50000, 0x100000, 0x70100])
    odd = rnd.choice(ODD)
    folder = os.path.join(base, f"r{n}", odd)
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    # The demo is made under a plain name and moved to the odd one: the run is what is tried.
    plain = os.path.join(base, f"r{n}", "demo")
    image = make_demo(tool, plain, preset, size).replace(plain, folder, 1)
    os.renames(plain, folder)
    faults = [f"{rnd.choice(FAULTS)}@{rnd.randint(1, 280)}" for _ in range(rnd.choice([0, 1, 1, 2]))]
    flash_out = os.path.join(folder, "flash-out.bin")
    log = os.path.join(folder, "log.jsonl")
    args = [tool, "--workdir", folder, "--virtual-module", preset, "--log-json", log, "--flash-out", flash_out]
    if faults:
        args += ["--fault", ",".join(faults)]
    saved = os.path.join(folder, "saved.bin")
    if mode == "update":
        args += ["--model", model, "--file", image]
    elif mode == "verify":
        args += ["--verify-only", "--model", model, "--file", image]
    elif mode == "save":
        args += ["--save", saved, "--length", hex(rnd.choice([0x20000, 0x100000]))]
    elif mode == "backup":
        args += ["--model", model, "--file", image, "--backup", os.path.join(folder, model + "_backup.bin")]
    else:
        args += ["--info"]
    rc, out, err = sh(args, base, 400)
    problems = []
    if rc is None:
        problems.append("hang")
    elif rc < 0 or rc >= 128:
        problems.append(f"signal/crash rc={rc}")
    if rc is not None and not check_log(log):
        problems.append("log")
    if rc == 0 and mode in ("update", "backup") and "Your firmware has been updated" in out:
        # A success must have left the image in the flash, as far as the route writes it.
        written = min(os.path.getsize(image), 0x40000 if size <= 0x60000 else os.path.getsize(image))
        if preset != "full-size" and not holds(flash_out, image, written):
            problems.append("false success")
    if rc == 0 and mode == "save" and os.path.exists(saved):
        # The module starts with its factory flash: the save must be what --flash-out holds.
        if not holds(flash_out, saved, os.path.getsize(saved)):
            problems.append("false save")
    if rc == 0 and mode == "verify" and "agrees" in out:
        problems.append("false agree")  # the demo's module holds the factory flash, not the image
    shutil.rmtree(os.path.join(base, f"r{n}"), ignore_errors=True)
    return dict(n=n, preset=preset, mode=mode, size=size, faults=faults, odd=odd, rc=rc, problems=problems,
                err=err.strip().splitlines()[:2])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=300)
    ap.add_argument("--seed", type=int, default=21)
    ap.add_argument("--jobs", type=int, default=2)
    a = ap.parse_args()
    tool = os.path.abspath(os.path.join(a.build, "corvane-update"))
    base = tempfile.mkdtemp(prefix="hostile-")
    results = []
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = [pool.submit(one_run, tool, base, n, random.Random(a.seed * 100003 + n)) for n in range(a.runs)]
        for f in concurrent.futures.as_completed(futures):
            results.append(f.result())
    shutil.rmtree(base, ignore_errors=True)
    bad = [r for r in results if r["problems"]]
    by_rc = {}
    for r in results:
        by_rc[r["rc"]] = by_rc.get(r["rc"], 0) + 1
    print(f"runs: {len(results)}  clean: {len(results) - len(bad)}  exit statuses: {dict(sorted(by_rc.items(), key=str))}")
    for r in bad:
        print("NOT CLEAN:", json.dumps(r))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
