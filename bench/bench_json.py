"""What the benchmark tables read from the JSON of a benchmark binary: the
median of the repetitions of each benchmark, in milliseconds."""
import json


def medians(path):
    """The run's context and, by name, the median row of each benchmark (its
    one row where it ran without repetitions)."""
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median" or (b.get("run_type") == "iteration" and b["name"] not in rows):
            rows[b.get("run_name", b["name"])] = b
    return data["context"], rows


def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
