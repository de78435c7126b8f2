#!/usr/bin/env python3
"""Prints the table of `make bench` from the JSON that the benchmark programs
wrote (--benchmark_out=FILE --benchmark_out_format=json).

    report.py RESULTS.json [RESULTS.json ...]

Each row gives objstore's figure, the peers' figures for the same operation
(SQLite, LMDB, LevelDB), the ratio objstore speed / the peer's speed that its
goal names, the goal and whether it is met. When the results hold sizes ten
times apart (`make bench BENCH_GROWTH=1`), a second table gives, for every
operation, the cost per item at the larger size divided by the cost at the
smaller one: 1 when the cost grows linearly with the data.
Exit code 0 when every file could be read (goals not met are figures, not
failures), 1 otherwise.
"""
import json
import re
import sys

# Name parts that Google Benchmark adds to a benchmark's own name.
_ADDED = re.compile(r"^(manual_time|real_time|iterations:\d+|min_time:.*|repeats:\d+|threads:\d+)$")

PEERS = ["sqlite", "lmdb", "leveldb"]
PEER_LABEL = {"sqlite": "SQLite", "lmdb": "LMDB", "leveldb": "LevelDB"}
# Cost per item at ten times the size over the cost at the size, at most.
GROWTH_GOAL = 2.0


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
    def __init__(self, header):
        self.header = header
        self.rows = []

    def add(self, *cells):
        self.rows.append([str(c) for c in cells] + [""] * (len(self.header) - len(cells)))

    def print(self):
        widths = [max(len(r[i]) for r in self.rows + [self.header]) for i in range(len(self.header))]

        def line(cells):
            return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
        print(line(self.header))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for row in self.rows:
            print(line(row))


def microseconds(run):
    rate = per_second(run, "items_per_second")
    if run is None:
        return ""
    return error_of(run) if rate is None else "%.2f us" % (1e6 / rate)


def ratio_cells(ours, theirs, peer, goal):
    """(ratio text, goal text, met text) of objstore's rate over a peer's."""
    if peer is None:
        return "", "-", ""
    goal_text = ">= %.1fx %s" % (goal, PEER_LABEL[peer])
    if ours and theirs:
        return "%.2f" % (ours / theirs), goal_text, "yes" if ours / theirs >= goal else "no"
    return "", goal_text, "no" if theirs is not None or ours is None else "no"


def add_record_rows(table, runs):
    # (operation label, engine benchmark, peer the goal names, lowest ratio)
    operations = [
        ("insert, no duplicate check", "insert", "sqlite", 1.0),
        ("random point lookup after reopen", "lookup", "lmdb", 1.0),
        ("ordered scan, per record", "scan", "leveldb", 1.0),
        ("lookup, scrambling on", "scrambled_lookup", None, None),
        ("insert, scrambling on", "scrambled_insert", None, None),
    ]
    for size in sizes_of(runs, "engine"):
        for label, name, goal_peer, goal in operations:
            ours = runs.get("engine/%s/%d" % (name, size))
            peer_name = name.replace("scrambled_", "")
            peers = [runs.get("%s/%s/%d" % (p, peer_name, size)) if name == peer_name else None for p in PEERS]
            a = per_second(ours, "items_per_second")
            b = per_second(runs.get("%s/%s/%d" % (goal_peer, name, size)), "items_per_second") if goal_peer else None
            ratio, goal_text, met = ratio_cells(a, b, goal_peer, goal)
            table.add("engine: %s, %s records" % (label, "{:,}".format(size)), microseconds(ours),
                      *[microseconds(p) for p in peers], ratio, goal_text, met)


def rate_text(value, unit):
    return "%.2f %s" % (value, unit)


def add_store_rows(table, runs):
    for size in sizes_of(runs, "store"):
        count = "{:,}".format(size)

        def rate_row(label, name, field, scale, unit, goal):
            run = runs.get("store/%s/%d" % (name, size))
            value = per_second(run, field)
            goal_text = ">= %g %s" % (goal, unit) if goal else "-"
            if value is None:
                table.add(label, error_of(run), "", "", "", "", goal_text, "no" if goal else "")
                return None
            value /= scale
            table.add(label, rate_text(value, unit), "", "", "", "", goal_text,
                      ("yes" if value >= goal else "no") if goal else "")
            return value

        lmdb = per_second(runs.get("store_peer/lmdb_read/%d" % size), "items_per_second")
        sqlite = per_second(runs.get("store_peer/sqlite_memory_read/%d" % size), "items_per_second")
        for built, suffix in (("built through the exports", ""), ("freshly loaded", "_loaded")):
            run = runs.get("store/direct_read%s/%d" % (suffix, size))
            value = per_second(run, "items_per_second")
            label = "current store: direct reads, %s objects, %s" % (count, built)
            shown = error_of(run) if value is None else rate_text(value / 1e6, "M/s")
            table.add(label, shown, rate_text(sqlite / 1e6, "M/s") if sqlite else "",
                      rate_text(lmdb / 1e6, "M/s") if lmdb else "", "", "", ">= 3 M/s",
                      "yes" if value and value >= 3e6 else "no")
            ratio, goal_text, met = ratio_cells(value, lmdb, "lmdb", 1.6)
            table.add("  the same reads beside LMDB (object, slot) keys", "", "", "", "", ratio, goal_text, met)
            rate_row("current store: inherited reads, 1 parent level, %s" % built, "inherited_read_1" + suffix,
                     "items_per_second", 1e6, "M/s", None)
            rate_row("current store: inherited reads, 2 parent levels, %s" % built, "inherited_read_2" + suffix,
                     "items_per_second", 1e6, "M/s", 2)
        rate_row("current store: commit (l_obj_commit), payload", "commit", "bytes_per_second", 1e6, "MB/s", 150)
        rate_row("current store: reload (l_obj_file_reload), payload", "reload", "bytes_per_second", 1e6,
                 "MB/s", 200)
        heap = runs.get("store/heap/%d" % size)
        value = per_second(heap, "heap_per_payload_byte")
        if value is None or value == 0:
            shown = error_of(heap) or "not measured (allocator gives no figures)"
            table.add("current store: heap bytes per byte of data", shown, "", "", "", "", "<= 4", "no")
        else:
            table.add("current store: heap bytes per byte of data", "%.2f" % value, "", "", "", "", "<= 4",
                      "yes" if value <= 4 else "no")


def add_parser_rows(table, runs):
    for name in sorted(n for n in runs if n.startswith("parser/translate/")):
        run = runs[name]
        size = name.split("/")[2]
        rate = per_second(run, "bytes_per_second")
        if rate is None:
            table.add("parser (_zq_ld_50), %s text" % size, error_of(run), "", "", "", "", ">= 50 MB/s", "no")
            continue
        table.add("parser (_zq_ld_50), %s text" % size, "%.2f MB/s" % (rate / 1e6), "", "", "", "", ">= 50 MB/s",
                  "yes" if rate / 1e6 >= 50 else "no")
        held = run.get("heap_per_text_byte")
        if held:
            table.add("parser: heap held per byte of text", "%.2f" % held, "", "", "", "", "-", "")


def add_waiting_rows(table, runs):
    waiting = [
        ("legacy store: slot reads with inheritance", "legacy/inherited_slot_read/", "M/s"),
        ("conversion: objects a second", "convert/objects/", "objects/s"),
    ]
    for label, prefix, unit in waiting:
        names = sorted(n for n in runs if n.startswith(prefix))
        if not names:
            table.add(label, "not measured", "", "", "", "", "-", "")
        for name in names:
            rate = per_second(runs[name], "items_per_second")
            shown = error_of(runs[name]) if rate is None else (
                "%.3f M/s" % (rate / 1e6) if unit == "M/s" else "%.0f objects/s" % rate)
            table.add("%s, %s objects" % (label, name.split("/")[2]), shown, "", "", "", "", "-", "")


def cost_per_item(run):
    """Seconds per item (or per byte) of a run, or None."""
    for field in ("items_per_second", "bytes_per_second"):
        rate = per_second(run, field)
        if rate:
            return 1.0 / rate
    heap = per_second(run, "heap_per_payload_byte")
    return heap if heap else None


def growth_table(runs):
    """Rows of operations measured at sizes n and 10 n."""
    table = Table(["operation", "size", "10x size", "cost per item at 10x / at size", "goal", "met"])
    by_operation = {}
    for name in runs:
        parts = name.split("/")
        if len(parts) == 3 and parts[2].isdigit():
            by_operation.setdefault((parts[0], parts[1]), []).append(int(parts[2]))
    for (store, operation), sizes in sorted(by_operation.items()):
        for size in sorted(sizes):
            if size * 10 not in sizes:
                continue
            small = cost_per_item(runs["%s/%s/%d" % (store, operation, size)])
            large = cost_per_item(runs["%s/%s/%d" % (store, operation, size * 10)])
            if small is None or large is None:
                table.add("%s/%s" % (store, operation), "{:,}".format(size), "{:,}".format(size * 10), "error")
                continue
            growth = large / small
            ours = store in ("engine", "store")
            table.add("%s/%s" % (store, operation), "{:,}".format(size), "{:,}".format(size * 10),
                      "%.2f" % growth, "<= %.1f" % GROWTH_GOAL if ours else "-",
                      ("yes" if growth <= GROWTH_GOAL else "no") if ours else "")
    return table


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    try:
        runs, context = load(argv[1:])
    except (OSError, ValueError, KeyError) as error:
        print("report.py: cannot read the results: %s" % error, file=sys.stderr)
        return 1
    table = Table(["operation", "objstore", "SQLite", "LMDB", "LevelDB", "ratio", "goal", "met"])
    add_record_rows(table, runs)
    add_store_rows(table, runs)
    add_parser_rows(table, runs)
    add_waiting_rows(table, runs)
    print()
    print("objstore beside SQLite %s (%s table; synchronous=OFF, journal_mode=OFF, locking_mode=EXCLUSIVE,"
          % (context.get("sqlite_version", "?"), context.get("sqlite_layout", "?")))
    print("256 MB cache, one transaction, prepared statements), LMDB (MDB_NOSYNC, one write transaction) and")
    print("LevelDB (no sync, default options); %s-byte records, %s lookups a pass; %s, %s CPUs."
          % (context.get("record_bytes", "?"), context.get("lookups_per_pass", "?"), context.get("date", "?"),
             context.get("num_cpus", "?")))
    print("Engine times are per record; ratio = objstore speed / the speed of the peer the goal names.")
    print("The current store's peers serve the same (object, slot) reads: an in-memory SQLite table and")
    print("an LMDB database. MB = 10^6 bytes of payload (names and values stored, 8 bytes a number) or of text.")
    missing = [PEER_LABEL[p] for p in ("lmdb", "leveldb") if not any(n.startswith(p + "/") for n in runs)]
    if missing:
        print("Not measured (not found by the build): %s." % ", ".join(missing))
    print()
    table.print()
    growth = growth_table(runs)
    if growth.rows:
        print()
        print("Growth: cost per item (time per record, object read or payload byte; heap per byte) at ten times")
        print("the size, over the cost at the size.")
        print()
        growth.print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
