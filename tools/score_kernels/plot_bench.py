#!/usr/bin/python3
# The system interpreter, since python3-matplotlib installs for it; a python3
# earlier on PATH (pyenv, a venv) may not have matplotlib.
"""Plots of a `score-kernels bench` result file (JSON).

  plot_bench.py RESULT.json --out FILE.svg|FILE.png [--kind auto|size|threads|box] [--compare NEW.json]
                [--verdicts COMPARISON.json]

size     median time (bars: min to max) against the size axis that varies, log-log,
         one line per scorer and combination of the other axes
threads  speed-up against threads (median at the fewest threads / median at N),
         with the ideal speed-up dashed
box      with --compare NEW.json: box plots of the samples of every point in both
         files, base and new side by side; with --verdicts, the JSON that
         `score-kernels compare RESULT.json NEW.json --json FILE` wrote, each
         panel names its point's verdict and p-value
auto     box with --compare, else threads when the thread count varies, else size

Bad input (a file, its content, an option) gets one line on standard error and
exit status 2.
"""

import argparse
import json
import math
import os
import sys
import textwrap

PROGRAM = "plot_bench.py"
SIZE_AXES = ("spectra", "spectrum_peaks", "peptides", "peptide_peaks")
IDENTITY = ("scorer", *SIZE_AXES, "tolerance", "threads", "spectra_file", "peptides_file")
EXTENSIONS = (".svg", ".png")
AXIS_TITLES = {
    "spectra": "spectra",
    "spectrum_peaks": "peaks per spectrum",
    "peptides": "peptides",
    "peptide_peaks": "peaks per peptide",
}
# Distinct lines need more than colour once there are more than ten.
MARKERS = ("o", "s", "^", "D", "v", "P", "X", "<", ">", "*")
LINE_STYLES = ("-", "--", "-.", ":")


class PlotError(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # argparse's default prints the usage too; one line is the rule here.
        raise PlotError(message)


def shown(value):
    text = json.dumps(value)
    return text if len(text) <= 40 else text[:37] + "..."


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def is_whole(value):
    return isinstance(value, int) and not isinstance(value, bool)


def check_point(path, index, point):
    where = f"{path}: points[{index}]"
    if not isinstance(point, dict):
        raise PlotError(f"{where} is {shown(point)}, not an object")

    def field(key, accepts, expected):
        if key not in point:
            raise PlotError(f'{where}: "{key}" is missing')
        if not accepts(point[key]):
            raise PlotError(f'{where}: "{key}" is {shown(point[key])}, not {expected}')

    field("scorer", lambda v: isinstance(v, str) and v != "", "a scorer name")
    for axis in SIZE_AXES:
        field(axis, lambda v: is_whole(v) and v >= 0, "a count")
    field("tolerance", lambda v: v is None or is_number(v), "a number or null")
    field("threads", lambda v: v is None or (is_whole(v) and v >= 1), "a thread count or null")
    for key in ("spectra_file", "peptides_file"):
        field(key, lambda v: v is None or isinstance(v, str), "a path or null")
    for key in ("min_ms", "median_ms", "max_ms"):
        field(key, lambda v: is_number(v) and v >= 0, "a time in milliseconds")
    field("samples_ms", lambda v: isinstance(v, list) and v != [] and all(is_number(s) and s >= 0 for s in v),
          "a list of times in milliseconds")
    if not point["min_ms"] <= point["median_ms"] <= point["max_ms"]:
        raise PlotError(f"{where}: min_ms, median_ms and max_ms are not in ascending order")


def identity(point):
    return tuple(point[key] for key in IDENTITY)


def load_json(path):
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError as error:
        raise PlotError(f"cannot read {path}: {error.strerror}") from None
    except UnicodeDecodeError:
        raise PlotError(f"{path} is not JSON: it is not UTF-8 text") from None

    def refuse_constant(name):
        raise PlotError(f"{path} is not JSON: {name} is not a JSON number")

    try:
        result = json.loads(text, parse_constant=refuse_constant)
    except json.JSONDecodeError as error:
        raise PlotError(f"{path} is not JSON: {error.msg} at line {error.lineno} column {error.colno}") from None
    if not isinstance(result, dict):
        raise PlotError(f"{path}: the top level is {shown(result)}, not an object")
    return result


def load(path):
    result = load_json(path)
    for key, kind, name in (("context", dict, "an object"), ("points", list, "a list")):
        if key not in result:
            raise PlotError(f'{path}: "{key}" is missing')
        if not isinstance(result[key], kind):
            raise PlotError(f'{path}: "{key}" is {shown(result[key])}, not {name}')
    if not result["points"]:
        raise PlotError(f"{path}: there are no points")
    seen = {}
    for index, point in enumerate(result["points"]):
        check_point(path, index, point)
        earlier = seen.setdefault(identity(point), index)
        if earlier != index:
            raise PlotError(f"{path}: points[{index}] is the same point as points[{earlier}]")
    result["path"] = path
    return result


VERDICTS = ("SAME", "FASTER", "SLOWER", "NOISY", "only in base", "only in new")


def load_verdicts(path):
    """The verdict, p-value and note of each point of a `compare --json` file, by identity."""
    comparison = load_json(path)
    if not isinstance(comparison.get("points"), list):
        raise PlotError(f'{path}: "points" is {shown(comparison.get("points"))}, not a list')
    verdicts = {}
    for index, entry in enumerate(comparison["points"]):
        where = f"{path}: points[{index}]"
        if not isinstance(entry, dict) or not isinstance(entry.get("identity"), dict):
            raise PlotError(f'{where} has no "identity" object')
        if entry.get("verdict") not in VERDICTS:
            raise PlotError(f'{where}: "verdict" is {shown(entry.get("verdict"))}, not one of {", ".join(VERDICTS)}')
        p_value = entry.get("p_value")
        if p_value is not None and not (is_number(p_value) and 0 <= p_value <= 1):
            raise PlotError(f'{where}: "p_value" is {shown(p_value)}, not null or a number from 0 to 1')
        verdicts[tuple(entry["identity"].get(key) for key in IDENTITY)] = entry
    noisy = comparison.get("noisy_reason")
    return {"path": path, "points": verdicts, "noisy_reason": noisy if isinstance(noisy, str) else None}


def p_text(p_value):
    """As the comparison table writes it."""
    return f"p = {p_value:.4f}" if p_value >= 0.001 else f"p = {p_value:.1e}"


def verdict_text(verdicts, key):
    entry = verdicts["points"].get(key)
    if entry is None:
        named = " ".join([key[0]] + [f"{n}={v}" for n, v in zip(IDENTITY[1:], key[1:]) if v is not None])
        raise PlotError(f"{verdicts['path']} holds no verdict for {named}: compare the same two files")
    text = entry["verdict"]
    if entry.get("p_value") is not None:
        text += ", " + p_text(entry["p_value"])
    return text


def order(value):
    """Sort key that puts null first and keeps numbers and strings apart."""
    if value is None:
        return (0, 0, "")
    if isinstance(value, str):
        return (2, 0, value)
    return (1, value, "")


def group(points, axis):
    """Points by everything in their identity but `axis`, each group ascending in `axis`."""
    groups = {}
    for point in points:
        key = tuple((name, point[name]) for name in IDENTITY if name != axis)
        groups.setdefault(key, []).append(point)
    keys = sorted(groups, key=lambda key: [order(value) for _, value in key])
    return [(dict(key), sorted(groups[key], key=lambda p: order(p[axis]))) for key in keys]


def widest(points, axis):
    """The most values `axis` takes with every other identity field fixed."""
    return max(len({p[axis] for p in members}) for _, members in group(points, axis))


def described(name, value):
    if name == "scorer":
        return value
    if name == "tolerance":
        return "no tolerance" if value is None else f"tolerance {value:g}"
    if name == "threads":
        return "GPU" if value is None else f"{value} thread" + ("" if value == 1 else "s")
    if name in ("spectra_file", "peptides_file"):
        noun = name.split("_")[0]
        return f"generated {noun}" if value is None else f"{noun} from {os.path.basename(value)}"
    return f"{value} {AXIS_TITLES[name]}"


def split_fields(keys, names):
    """The fields that tell the keys apart (for labels) and those all share (for the title)."""
    differing = [n for n in names if len({order(k[n]) for k in keys}) > 1]
    shared = [n for n in names if n not in differing]
    if "scorer" in shared:
        differing.insert(0, "scorer")
        shared.remove("scorer")
    return differing, shared


def label(key, names):
    return ", ".join(described(n, key[n]) for n in names)


def context_line(result):
    context = result["context"]

    def get(name):
        value = context.get(name)
        return "?" if value is None or value == "" else str(value)

    backend = get("backend")
    gpu = context.get("gpu")
    if isinstance(gpu, dict) and gpu.get("name"):
        backend += f" ({gpu['name']})"
    return (f"{get('host_name')}, {get('cpu_model')}; backend {backend}, {get('threads')} OpenMP threads; "
            f"git {get('git_revision')}; {get('date')}; seed {get('seed')}")


def caption(ax, lines):
    """Small print under the x axis label, wrapped to the figure's width."""
    width = int(ax.figure.get_figwidth() * 72 / (7 * 0.55))
    text = "\n".join(textwrap.fill(line, width) for line in lines)
    ax.annotate(text, xy=(0, 0), xycoords=("axes fraction", ax.xaxis.label), xytext=(0, -8),
                textcoords="offset points", ha="left", va="top", fontsize=7, color="0.3")


def shared_label(key, names):
    # Generated data is the usual case, not worth a word in the title.
    return label(key, [n for n in names if not (n.endswith("_file") and key[n] is None)])


def title(ax, heading, shared_text):
    width = int(ax.figure.get_figwidth() * 72 / (10 * 0.6))
    ax.set_title(heading + ("\n" + textwrap.fill(shared_text, width) if shared_text else ""), fontsize=10)


def legend(ax):
    # Beside the axes, where it cannot hide a point or its bars.
    ax.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.02, 1), borderaxespad=0)


def style(index):
    return {"marker": MARKERS[index % len(MARKERS)], "linestyle": LINE_STYLES[(index // 10) % len(LINE_STYLES)]}


def written(value):
    """A tick value as a person writes it: 1048576, not 1.04858e+06."""
    if float(value).is_integer() and abs(value) < 1e15:
        return str(int(value))
    return f"{value:g}"


def plain_log_ticks(axis, ticker):
    """Numbers as written (30, 1024), not 3x10^1, on a log axis; the minor ticks
    are labelled only when the range is too narrow for two major ones."""
    axis.set_major_formatter(ticker.FuncFormatter(lambda value, _: written(value)))
    axis.set_minor_formatter(ticker.LogFormatter(labelOnlyBase=False, minor_thresholds=(1, 0.4)))


def readable_log_ticks(axis, values, ticker):
    """Enough labelled ticks on a log axis to read a value off it: decades when
    the values span many, 1-2-5 steps over one to three, every digit over half
    of one, and evenly spaced round numbers on a narrower range."""
    values = [v for v in values if v > 0 and math.isfinite(v)]
    if not values:
        return
    decades = math.log10(max(values) / min(values))
    if decades < 0.5:
        axis.set_major_locator(ticker.MaxNLocator(nbins=6, steps=[1, 2, 2.5, 5, 10]))
    else:
        subs = (1.0,) if decades >= 3 else (1.0, 2.0, 5.0) if decades >= 1 else tuple(range(1, 10))
        axis.set_major_locator(ticker.LogLocator(base=10, subs=subs, numticks=30))
    axis.set_major_formatter(ticker.FuncFormatter(lambda value, _: written(value)))
    axis.set_minor_formatter(ticker.NullFormatter())


def measured_ticks(axis, values, ticker):
    """Ticks at the measured values, written out, when there are few enough to read."""
    values = sorted(set(values))
    if len(values) > 12:
        return
    axis.set_major_locator(ticker.FixedLocator(values))
    axis.set_major_formatter(ticker.FixedFormatter([written(v) for v in values]))
    axis.set_minor_locator(ticker.NullLocator())


def size_axis(result):
    """The size axis that takes the most values at fixed other fields (the first of a tie), or None."""
    best, best_count = None, 1
    for axis in SIZE_AXES:
        count = widest(result["points"], axis)
        if count > best_count:
            best, best_count = axis, count
    return best


def thread_points(result):
    return [p for p in result["points"] if p["threads"] is not None]


def threads_vary(result):
    points = thread_points(result)
    return bool(points) and widest(points, "threads") > 1


def plot_size(result, plt, ticker):
    axis = size_axis(result)
    if axis is None:
        raise PlotError(f"{result['path']}: nothing to plot against size: no size axis ({', '.join(SIZE_AXES)}) "
                        f"varies with the other fields fixed")
    lines = group(result["points"], axis)
    differing, shared = split_fields([key for key, _ in lines], [n for n in IDENTITY if n != axis])
    fig, ax = plt.subplots(figsize=(8, 5.5))
    for index, (key, members) in enumerate(lines):
        xs = [p[axis] for p in members]
        medians = [p["median_ms"] for p in members]
        below = [p["median_ms"] - p["min_ms"] for p in members]
        above = [p["max_ms"] - p["median_ms"] for p in members]
        bars = ax.errorbar(xs, medians, yerr=[below, above], capsize=3, linewidth=1.5, markersize=5,
                           label=label(key, differing), **style(index))
        bars.lines[0].set_gid(f"series-{index}")
    ax.set_xscale("log")
    ax.set_yscale("log")
    plain_log_ticks(ax.xaxis, ticker)
    readable_log_ticks(ax.yaxis, [p[k] for p in result["points"] for k in ("min_ms", "max_ms")], ticker)
    measured_ticks(ax.xaxis, [p[axis] for p in result["points"]], ticker)
    ax.set_xlabel(f"{AXIS_TITLES[axis]} (count, log scale)")
    ax.set_ylabel("time per run (ms, log scale): median, bars min to max")
    title(ax, f"Time against {AXIS_TITLES[axis]}", shared_label(lines[0][0], shared))
    ax.grid(True, which="major", alpha=0.3)
    legend(ax)
    caption(ax, [context_line(result)])
    return fig


def plot_threads(result, plt, ticker):
    if not thread_points(result):
        raise PlotError(f"{result['path']}: nothing to plot against threads: no point has a thread count "
                        f"(a GPU ran them all)")
    if not threads_vary(result):
        raise PlotError(f"{result['path']}: nothing to plot against threads: the thread count does not vary "
                        f"with the other fields fixed")
    lines = group(thread_points(result), "threads")
    differing, shared = split_fields([key for key, _ in lines], [n for n in IDENTITY if n != "threads"])
    fig, ax = plt.subplots(figsize=(8, 5.5))
    ideals = {}
    for index, (key, members) in enumerate(lines):
        fewest = members[0]
        base = fewest["median_ms"]
        xs = [p["threads"] for p in members]
        speedups = [base / p["median_ms"] if p["median_ms"] > 0 else math.inf for p in members]
        # The base stays the fewest-thread median; the bars are this point's spread.
        below = [s - (base / p["max_ms"] if p["max_ms"] > 0 else math.inf) for s, p in zip(speedups, members)]
        above = [(base / p["min_ms"] if p["min_ms"] > 0 else math.inf) - s for s, p in zip(speedups, members)]
        bars = ax.errorbar(xs, speedups, yerr=[below, above], capsize=3, linewidth=1.5, markersize=5,
                           label=label(key, differing), **style(index))
        bars.lines[0].set_gid(f"series-{index}")
        ideals.setdefault(fewest["threads"], set()).update(xs)
    for fewest, counts in sorted(ideals.items()):
        xs = sorted(counts)
        ideal, = ax.plot(xs, [x / fewest for x in xs], linestyle="--", color="0.5", linewidth=1, zorder=1,
                         label=f"ideal: N / {fewest}")
        ideal.set_gid(f"ideal-{fewest}")
    measured_ticks(ax.xaxis, [p["threads"] for p in thread_points(result)], ticker)
    ax.set_xlim(left=0)
    ax.set_ylim(bottom=0)
    fewest_text = " / ".join(map(str, sorted(ideals)))
    ax.set_xlabel("threads N")
    ax.set_ylabel(f"speed-up: median at {fewest_text} thread{'s' if max(ideals) > 1 else ''} / median at N")
    title(ax, "Speed-up against threads", shared_label(lines[0][0], shared))
    ax.grid(True, alpha=0.3)
    legend(ax)
    caption(ax, [context_line(result), "bars: the speed-up at the point's min and max time"])
    return fig


def plot_box(base, new, plt, ticker, verdicts=None):
    new_points = {identity(p): p for p in new["points"]}
    base_ids = {identity(p) for p in base["points"]}
    pairs = [(p, new_points[identity(p)]) for p in base["points"] if identity(p) in new_points]
    if not pairs:
        raise PlotError(f"no point is in both {base['path']} and {new['path']}")
    keys = [{n: p[n] for n in IDENTITY} for p, _ in pairs]
    differing, shared = split_fields(keys, list(IDENTITY))
    # A panel per point, each on its own linear scale: on one axis, points
    # milliseconds and seconds apart would shrink the fast ones to lines.
    columns = min(len(pairs), 3)
    rows = math.ceil(len(pairs) / columns)
    fig, axes = plt.subplots(rows, columns, figsize=(2.9 * columns + 0.6, 2.5 * rows + 0.9), squeeze=False,
                             constrained_layout=True)
    colours = ("#9ecae1", "#fdae6b")
    for index, ((p, q), key) in enumerate(zip(pairs, keys)):
        ax = axes[index // columns][index % columns]
        drawn = ax.boxplot([p["samples_ms"], q["samples_ms"]], positions=[1, 2], widths=0.55, patch_artist=True,
                           medianprops={"color": "black"}, flierprops={"markersize": 3})
        for side, box, colour in zip(("base", "new"), drawn["boxes"], colours):
            box.set_facecolor(colour)
            box.set_gid(f"box-{side}-{index}")
        ax.set_xticks([1, 2])
        ax.set_xticklabels(["base", "new"])
        change = (q["median_ms"] / p["median_ms"] - 1) * 100 if p["median_ms"] > 0 else math.inf
        heading = textwrap.fill(label(key, differing), 44) + f"\nmedian {change:+.1f} %"
        if verdicts is not None:
            heading += "\n" + verdict_text(verdicts, identity(p))
        ax.set_title(heading, fontsize=8)
        ax.tick_params(labelsize=8)
        ax.grid(True, axis="y", alpha=0.3)
        if index % columns == 0:
            ax.set_ylabel("time per run (ms)", fontsize=8)
    for index in range(len(pairs), rows * columns):
        axes[index // columns][index % columns].set_visible(False)
    heading = "Samples of each point: base and new"
    shared_text = shared_label(keys[0], shared)
    fig.suptitle(heading + ("\n" + textwrap.fill(shared_text, 30 * columns) if shared_text else ""), fontsize=10)
    notes = [f"base ({os.path.basename(base['path'])}): {context_line(base)}",
             f"new ({os.path.basename(new['path'])}): {context_line(new)}"]
    only_base = len(base_ids - set(new_points))
    only_new = len(set(new_points) - base_ids)
    if only_base or only_new:
        notes.append(f"not drawn: {only_base} point(s) only in base, {only_new} only in new")
    if verdicts is not None and verdicts["noisy_reason"]:
        notes.append(f"NOISY: {verdicts['noisy_reason']}")
    width = int(fig.get_figwidth() * 72 / (7 * 0.55))
    fig.text(0.01, -0.01, "\n".join(textwrap.fill(line, width) for line in notes), ha="left", va="top", fontsize=7,
             color="0.3")
    return fig


def parse(argv):
    parser = Parser(prog=PROGRAM, description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("result", metavar="RESULT.json")
    parser.add_argument("--out", required=True, metavar="FILE.svg|FILE.png")
    parser.add_argument("--kind", choices=("auto", "size", "threads", "box"), default="auto")
    parser.add_argument("--compare", metavar="NEW.json")
    parser.add_argument("--verdicts", metavar="COMPARISON.json")
    options = parser.parse_args(argv)
    if os.path.splitext(options.out)[1].lower() not in EXTENSIONS:
        raise PlotError(f"--out {options.out}: the name must end in .svg or .png")
    if options.kind == "box" and options.compare is None:
        raise PlotError("--kind box needs --compare NEW.json")
    if options.kind in ("size", "threads") and options.compare is not None:
        raise PlotError(f"--compare goes with --kind box or auto, not {options.kind}")
    if options.verdicts is not None and options.compare is None:
        raise PlotError("--verdicts goes with --compare NEW.json")
    return options


def main(argv):
    options = parse(argv)
    result = load(options.result)
    new = load(options.compare) if options.compare is not None else None
    verdicts = load_verdicts(options.verdicts) if options.verdicts is not None else None
    try:
        import matplotlib
    except ImportError:
        print(f"{PROGRAM}: matplotlib is missing for {sys.executable}: install python3-matplotlib",
              file=sys.stderr)
        return 1
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker as ticker
    # Text stays text in SVG, so it can be searched and read back.
    plt.rcParams["svg.fonttype"] = "none"
    plt.rcParams["svg.hashsalt"] = PROGRAM
    kind = options.kind
    if kind == "auto":
        if new is not None:
            kind = "box"
        elif threads_vary(result):
            kind = "threads"
        elif size_axis(result) is not None:
            kind = "size"
        else:
            raise PlotError(f"{result['path']}: nothing to plot: neither a size axis nor the thread count varies "
                            f"with the other fields fixed")
    if kind == "box":
        fig = plot_box(result, new, plt, ticker, verdicts)
    elif kind == "threads":
        fig = plot_threads(result, plt, ticker)
    else:
        fig = plot_size(result, plt, ticker)
    extension = os.path.splitext(options.out)[1].lower()
    metadata = {"Date": None} if extension == ".svg" else {}
    try:
        fig.savefig(options.out, format=extension[1:], dpi=150, bbox_inches="tight", metadata=metadata)
    except OSError as error:
        raise PlotError(f"cannot write {options.out}: {error.strerror}") from None
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except PlotError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        sys.exit(2)
