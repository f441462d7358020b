"""What the bench reports (time_left_report.py, update_pace_report.py) read and print alike:
corvane-update's --log-json, the span of its update, the goals' verdict and the command line."""
import json
import sys

SUCCESS = "Your firmware has been updated"


def events(path):
    """The events of a --log-json file, one JSON object a line."""
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def update_span(evs):
    """(start, end) in ms of the update: the last "File Ver:" line before the success text, and
    that text; either is None where the log lacks it. Both reports time the same span."""
    start = end = None
    for e in evs:
        if e["event"] == "line" and e["text"].startswith("File Ver:") and end is None:
            start = e["ms"]
        elif e["event"] == "line" and e["text"].startswith(SUCCESS) and end is None:
            end = e["ms"]
    return start, end


def modelled(path, name):
    """Prints the module_time a run ended with (ms); NAME is the report's, for its error."""
    found = [e["modelled_ms"] for e in events(path) if e["event"] == "module_time"]
    if not found:
        sys.exit("%s: %s holds no module_time" % (name, path))
    print(found[-1])


def verdict(misses):
    """Prints each goal missed, or that all were met; the exit status of a table."""
    if misses:
        for m in misses:
            print("MISSED: " + m)
        return 1
    print("All met.")
    return 0


def main(doc, commands):
    """COMMAND ARGUMENT from the command line to commands[COMMAND](ARGUMENT), whose return is
    the exit status (None: 0); anything else prints DOC and exits 1."""
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        sys.exit(doc)
    sys.exit(commands[sys.argv[1]](sys.argv[2]))
