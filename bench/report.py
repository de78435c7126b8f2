#!/usr/bin/env python3
"""Prints the table of `make bench` from the JSON that the benchmark programs
wrote (--benchmark_out=FILE --benchmark_out_format=json).

    report.py RESULTS.json [RESULTS.json ...]

Ratios are objstore speed / SQLite speed, that is SQLite's time per record
divided by objstore's. The goals are those set for this round of speed work.
Exit code 0 when every file could be read (goals not met are figures, not
failures), 1 otherwise.
"""
import json
import re
import sys

# Name parts that Google Benchmark adds to a benchmark's own name.
_ADDED = re.compile(r"^(manual_time|real_time|iterations:\d+|min_time:.*|repeats:\d+|threads:\d+)$")


def own_name(name):
    return "/".join(part for part in name.split("/") if not _ADDED.match(part))


def load(paths):
    """Benchmark runs by own name (a median when there were repetitions) and
    the merged context of the files."""
    runs, context = {}, {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        context.update(data.get("context", {}))
        for run in data.get("benchmarks", []):
            name = own_name(run.get("run_name", run["name"]))
            if run.get("run_type") == "aggregate":
                if run.get("aggregate_name") == "median":
                    runs[name] = run
            elif name not in runs or runs[name].get("run_type") != "aggregate":
                runs[name] = run
    return runs, context


def sizes_of(runs, prefix):
    sizes = set()
    for name in runs:
        parts = name.split("/")
        if len(parts) == 3 and parts[0] == prefix and parts[2].isdigit():
            sizes.add(int(parts[2]))
    return sorted(sizes)


def error_of(run):
    if run is None:
        return "not run"
    if run.get("error_occurred"):
        return "error: " + run.get("error_message", "?")
    return None


def per_second(run, field):
    return None if error_of(run) else run.get(field)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, operation, ours, reference="", ratio="", goal="", met=""):
        self.rows.append([operation, ours, reference, ratio, goal, met])

    def print(self):
        header = ["operation", "objstore", "SQLite", "objstore/SQLite", "goal", "met"]
        widths = [max(len(str(r[i])) for r in self.rows + [header]) for i in range(len(header))]
        def line(cells):
            return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
        print(line(header))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for row in self.rows:
            print(line(row))


def microseconds(run):
    rate = per_second(run, "items_per_second")
    return error_of(run) if rate is None else "%.2f us" % (1e6 / rate)


def add_record_rows(table, runs):
    # (operation label, engine benchmark, SQLite benchmark, lowest ratio or None)
    operations = [
        ("insert, no duplicate check", "insert", "insert", 1.0),
        ("random point lookup after reopen", "lookup", "lookup", 2.0),
        ("ordered scan, per record", "scan", "scan", 1.5),
        ("lookup, scrambling on", "scrambled_lookup", "lookup", 1.5),
        ("insert, scrambling on", "scrambled_insert", "insert", None),
    ]
    for size in sizes_of(runs, "engine"):
        for label, ours_name, theirs_name, goal in operations:
            ours = runs.get("engine/%s/%d" % (ours_name, size))
            theirs = runs.get("sqlite/%s/%d" % (theirs_name, size))
            ratio, met = "", ""
            a, b = per_second(ours, "items_per_second"), per_second(theirs, "items_per_second")
            if a and b:
                ratio = "%.2f" % (a / b)
                if goal is not None:
                    met = "yes" if a / b >= goal else "no"
            elif goal is not None:
                met = "no"
            table.add("engine: %s, %s records" % (label, "{:,}".format(size)), microseconds(ours),
                      microseconds(theirs), ratio, ">= %.1f" % goal if goal is not None else "-", met)


def add_store_rows(table, runs):
    for size in sizes_of(runs, "store"):
        count = "{:,}".format(size)
        def rate_row(label, name, field, scale, unit, goal, higher_is_better=True):
            run = runs.get("store/%s/%d" % (name, size))
            value = per_second(run, field)
            if value is None:
                table.add(label, error_of(run), "", "", goal_text(goal, unit, higher_is_better), "no")
                return
            value /= scale
            met = value >= goal if higher_is_better else value <= goal
            table.add(label, "%.2f %s" % (value, unit), "", "", goal_text(goal, unit, higher_is_better),
                      "yes" if met else "no")
        rate_row("current store: direct reads, %s objects" % count, "direct_read", "items_per_second", 1e6,
                 "M/s", 5)
        rate_row("current store: inherited reads, 1 parent level", "inherited_read_1", "items_per_second", 1e6,
                 "M/s", 3)
        rate_row("current store: inherited reads, 2 parent levels", "inherited_read_2", "items_per_second", 1e6,
                 "M/s", 3)
        rate_row("current store: commit (l_obj_commit), payload", "commit", "bytes_per_second", 1e6, "MB/s", 100)
        rate_row("current store: reload (l_obj_file_reload), payload", "reload", "bytes_per_second", 1e6,
                 "MB/s", 100)
        heap = runs.get("store/heap/%d" % size)
        value = per_second(heap, "heap_per_payload_byte")
        if value is None or value == 0:
            shown = error_of(heap) or "not measured (allocator gives no figures)"
            table.add("current store: heap bytes per byte of data", shown, "", "", "<= 4", "no")
        else:
            table.add("current store: heap bytes per byte of data", "%.2f" % value, "", "", "<= 4",
                      "yes" if value <= 4 else "no")


def goal_text(goal, unit, higher_is_better):
    return ("%s %g %s" % (">=" if higher_is_better else "<=", goal, unit)).strip()


def add_parser_rows(table, runs):
    for name in sorted(n for n in runs if n.startswith("parser/translate/")):
        run = runs[name]
        size = name.split("/")[2]
        rate = per_second(run, "bytes_per_second")
        if rate is None:
            table.add("parser (_zq_ld_50), %s text" % size, error_of(run), "", "", ">= 50 MB/s", "no")
            continue
        table.add("parser (_zq_ld_50), %s text" % size, "%.2f MB/s" % (rate / 1e6), "", "", ">= 50 MB/s",
                  "yes" if rate / 1e6 >= 50 else "no")
        held = run.get("heap_per_text_byte")
        if held:
            table.add("parser: heap held per byte of text", "%.2f" % held, "", "", "-", "")


def add_waiting_rows(table, runs):
    waiting = [
        ("legacy store: slot reads with inheritance", "legacy/inherited_slot_read/", "M/s"),
        ("conversion: objects a second", "convert/objects/", "objects/s"),
    ]
    for label, prefix, unit in waiting:
        names = sorted(n for n in runs if n.startswith(prefix))
        if not names:
            table.add(label, "waiting for the legacy store", "", "", "-", "")
        for name in names:
            rate = per_second(runs[name], "items_per_second")
            shown = error_of(runs[name]) if rate is None else (
                "%.3f M/s" % (rate / 1e6) if unit == "M/s" else "%.0f objects/s" % rate)
            table.add("%s, %s objects" % (label, name.split("/")[2]), shown, "", "", "-", "")


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    try:
        runs, context = load(argv[1:])
    except (OSError, ValueError, KeyError) as error:
        print("report.py: cannot read the results: %s" % error, file=sys.stderr)
        return 1
    table = Table()
    add_record_rows(table, runs)
    add_store_rows(table, runs)
    add_parser_rows(table, runs)
    add_waiting_rows(table, runs)
    print()
    print("objstore beside SQLite %s (%s table; synchronous=OFF, journal_mode=OFF, locking_mode=EXCLUSIVE,"
          % (context.get("sqlite_version", "?"), context.get("sqlite_layout", "?")))
    print("256 MB cache, one transaction, prepared statements); %s-byte records, %s lookups a pass; %s, %s CPUs."
          % (context.get("record_bytes", "?"), context.get("lookups_per_pass", "?"), context.get("date", "?"),
             context.get("num_cpus", "?")))
    print("Times are per record; ratio = objstore speed / SQLite speed. MB = 10^6 bytes of payload (names and")
    print("values stored, 8 bytes a number) or of text.")
    print()
    table.print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
