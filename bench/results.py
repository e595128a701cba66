#!/usr/bin/env python3
"""Runs the benchmarks of a Release build and writes their tables into bench/RESULTS.md.

scripts/bench calls it once the build is up to date:
    bench/results.py BUILD_DIR [NAMES...]
    bench/results.py --list
With NAMES, only those sections are run again; every other section of RESULTS.md stays as it
was, each stamped with the commit and time it was taken at. The programs' own JSON output (Google
Benchmark's --benchmark_out, or --json FILE of the small timing programs, or callgrind's counts)
is what the tables are made from; everything each program printed is kept in
BUILD_DIR/bench-results/ beside that JSON.
"""

import datetime
import json
import os
import re
import shlex
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESULTS = os.path.join(ROOT, "bench", "RESULTS.md")

# The driver pipeline's goal and floor in MB/s of device data per core of processor time.
PIPELINE_GOAL = 530
# The most a final scan may hold at its peak, as a multiple of the image's bytes.
FINAL_SCAN_PEAK_GOAL = 1.30


class Failed(Exception):
    pass


# ----------------------------------------------------------------------------------------------
# Running


class Context:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.raw = os.path.join(self.build, "bench-results")
        self.core = os.environ.get("LF_BENCH_CORE", str(os.cpu_count() - 1))
        os.makedirs(self.raw, exist_ok=True)

    def program(self, relative):
        path = os.path.join(self.build, "bench", relative)
        if not os.access(path, os.X_OK):
            raise Failed(f"{path} is not built")
        return path

    def file(self, name):
        path = os.path.join(self.raw, name)
        if os.path.exists(path):
            os.remove(path)
        return path


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def load_text(low, high):
    """The load over a case as LoadRange prints it: '3.2', or '3.2-5.8'."""
    low, high = f"{min(low, high):.1f}", f"{max(low, high):.1f}"
    return low if low == high else f"{low}-{high}"


def shown(command, env=None):
    """The command as one would type it in the repository's root."""
    words = [w.replace(ROOT + "/", "") for w in command]
    prefix = " ".join(f"{k}={shlex.quote(v)}" for k, v in (env or {}).items())
    return (prefix + " " if prefix else "") + " ".join(shlex.quote(w) for w in words)


def run(ctx, log_name, command, env=None, commands=None):
    """Runs a command, its output into the raw folder; returns the load before and after it."""
    text = shown(command, env)
    if commands is not None:
        commands.append(text)
    print(f"bench: {text}", flush=True)
    full_env = dict(os.environ)
    full_env.update(env or {})
    before = load_average()
    with open(os.path.join(ctx.raw, log_name), "w") as log:
        status = subprocess.call(command, stdout=log, stderr=subprocess.STDOUT, env=full_env, cwd=ROOT)
    after = load_average()
    if status != 0:
        raise Failed(f"{text} exited with {status}; its output is in {os.path.join(ctx.raw, log_name)}")
    return before, after


def gbench(ctx, name, program, args, commands, pin=False, env=None):
    """Runs a Google Benchmark program with its JSON output; returns the runs that count: the
    medians where repetitions were aggregated, the runs themselves where they were not."""
    out = ctx.file(name + ".json")
    command = (["taskset", "-c", ctx.core] if pin else []) + [ctx.program(program)] + args
    command += ["--benchmark_out=" + out, "--benchmark_out_format=json", "--benchmark_color=false"]
    run(ctx, name + ".txt", command, env=env, commands=commands)
    with open(out) as f:
        runs = json.load(f)["benchmarks"]
    medians = [r for r in runs if r.get("run_type") == "aggregate" and r.get("aggregate_name") == "median"]
    aggregated = {r["run_name"] for r in medians}
    for r in runs:
        if r.get("error_occurred"):
            raise Failed(f"{program}: {r['name']}: {r.get('error_message', 'failed')}")
    return medians + [r for r in runs if r.get("run_type") == "iteration" and r["run_name"] not in aggregated]


def run_name(r):
    """The benchmark's name without the options Google Benchmark adds to it."""
    return re.sub(r"/(min_time|real_time|manual_time|iterations|repeats)(:[^/]*)?", "", r["run_name"])


def run_load(r):
    return load_text(r["load_start"], r["load_end"])


def duration(r, key):
    """A time of a Google Benchmark run in the unit that suits it."""
    seconds = to_ms(r, key) / 1e3
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.4g} {unit}"
    return f"{seconds / 1e-9:.4g} ns"


def to_ms(r, key):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[r["time_unit"]]
    return r[key] * scale


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def callgrind(ctx, name, command, commands):
    """Runs a command under callgrind; returns callgrind_annotate's inclusive counts by symbol."""
    out = ctx.file(name + ".cg")
    run(ctx, name + ".txt", ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
        env={"VIPSHOME": "/nonexistent"}, commands=commands)
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                               capture_output=True, text=True, check=True).stdout
    commands.append(f"callgrind_annotate --inclusive=yes --threshold=100 {shlex.quote(os.path.basename(out))}")
    counts = {}
    for line in annotated.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+\S*?:(.+?)(?: \[[^\]]*\])?$", line)
        if m:
            counts.setdefault(m.group(2), int(m.group(1).replace(",", "")))
    return counts


def count_of(counts, function):
    """The inclusive count of a function by its name, without its arguments and with as much of its
    namespace or class as it takes to tell it from others ("LineSource::read")."""
    pattern = re.compile(r"(?:^|[\s:])" + re.escape(function) + r"(?:\(|$)")
    found = [n for symbol, n in counts.items() if pattern.search(symbol)]
    if not found:
        raise Failed(f"callgrind counted no function {function}: has it been renamed?")
    return max(found)


def grouped(n):
    return f"{n:,}"


# ----------------------------------------------------------------------------------------------
# Sections: each runs its programs and returns (commands, Markdown).

WRITER_CASES = [
    ("png", "PNG"),
    ("tiff_lzw_srgb", "TIFF, LZW"),
    ("tiff_zip_srgb", "TIFF, ZIP"),
    ("jpeg_q75", "JPEG, quality 75"),
    ("tiff_none_srgb", "TIFF, no compression"),
]


def writer(ctx):
    commands, rows = [], []
    for case, label in WRITER_CASES:
        (r,) = gbench(ctx, "writer-" + case, "app_imaging/bench_image_writer",
                      [f"--benchmark_filter=^write/{case}/"], commands)
        c = r
        rows.append([label, f"{c['cpu_ratio']:.3f}", f"{c['cpu_s']:.2f}", f"{c['libvips_cpu_s']:.2f}",
                     f"{c['file_MB']:.1f}", f"{c['libvips_file_MB']:.1f}", f"{c['peak_MB']:.0f}",
                     f"{c['libvips_peak_MB']:.0f}", f"{c['ratio']:.3f}", f"{to_ms(c, 'real_time') / 1e3:.2f}",
                     f"{c['libvips_s']:.2f}", run_load(c)])
    text = (
        "A 10000 × 10000 chart processed and written in each format, beside stock libvips doing the "
        "same in the same run; each case in a process of its own, medians of 3. `cpu ratio` and `wall "
        "ratio` are ours over libvips (medians of each run's own ratio); `cpu s` is the processor time "
        "of all threads; `peak MB` the memory each write added.\n\n"
        + table(["10000 × 10000, processed and written", "cpu ratio", "ours cpu s", "libvips cpu s", "ours MB",
                 "libvips MB", "ours peak MB", "libvips peak MB", "wall ratio", "ours s", "libvips s", "load"],
                rows))
    return commands, text


def deflate(ctx):
    commands = []
    out = ctx.file("deflate.json")
    run(ctx, "deflate.txt", [ctx.program("app_imaging/bench_deflate_search"), "--json", out], commands=commands)
    with open(out) as f:
        charts = json.load(f)
    rows = []
    for c in charts:
        rows.append([c["chart"], f"{c['zlib6_cpu_s'] / c['ours_cpu_s']:.2f}", f"{c['zlib6_cpu_s']:.2f}",
                     f"{c['ours_cpu_s']:.2f}", f"{c['zlib6_MB']:.2f}", f"{c['ours_MB']:.2f}",
                     f"{100 * (c['ours_MB'] / c['zlib6_MB'] - 1):.1f} %", c["load"]])
    rows_in = charts[0]["rows"] if charts else 0
    text = (
        f"The writers' deflate beside zlib's level 6 on the same differenced strips of a ZIP TIFF "
        f"(10000 × {rows_in} pixels, 128 rows a strip), one thread, medians of {charts[0]['repeats']} "
        f"(processor time of the thread).\n\n"
        + table(["chart", "zlib 6 over ours, cpu", "zlib 6 cpu s", "ours cpu s", "zlib 6 MB", "ours MB",
                 "ours larger by", "load"], rows))
    return commands, text


DEFLATE_INSTRUCTION_ROWS = 512


def deflate_instructions(ctx):
    commands, rows = [], []
    for chart in ("writer", "photo"):
        counts = callgrind(ctx, f"deflate-{chart}", [
            ctx.program("app_imaging/bench_deflate_search"), "--rows", str(DEFLATE_INSTRUCTION_ROWS), "--repeats",
            "1", "--chart", chart], commands)
        level6, ours = count_of(counts, "deflateLevel6"), count_of(counts, "deflateOurs")
        rows.append([f"{chart} chart", grouped(level6), grouped(ours), f"{level6 / ours:.3f}"])
    text = (
        f"Instructions counted by callgrind, which the load does not change: the first "
        f"{DEFLATE_INSTRUCTION_ROWS} rows of each chart (a slice of the 10000 the timed run takes), once "
        f"each way; inclusive counts of `deflateLevel6` (zlib's level 6) and `deflateOurs`.\n\n"
        + table(["chart", "zlib 6 instructions", "ours instructions", "zlib 6 over ours"], rows))
    return commands, text


PIPELINE_STAGES = [("scan", "read"), ("bqm", "bqm"), ("corr", "correction"), ("resize", "resize"),
                   ("gamma", "gamma"), ("mirror", "mirror"), ("lineart", "line art")]


def pipeline(ctx):
    commands = []
    runs = gbench(ctx, "pipeline", "driver_pipeline/bench_pipeline", [], commands, pin=True)
    rows, split = [], []
    for r in runs:
        name = run_name(r)
        per_core, goal = r["cpu_MB/s"], r["goal_MB/s"]
        rows.append([name.replace("_", " "), f"{per_core:.1f}", f"{r['libvips_cpu_MB/s']:.1f}",
                     f"{per_core / r['libvips_cpu_MB/s']:.2f}", f"{goal:.0f}", "meets" if per_core >= goal else "BELOW",
                     f"{r['dev_MB/s']:.1f}", f"{r['libvips_MB/s']:.1f}", f"{r['dev_MB/s'] / r['libvips_MB/s']:.2f}",
                     run_load(r)])
        shares = []
        for key, label in PIPELINE_STAGES:
            if r.get(key):
                shares.append(f"{label} {100 * per_core / r[key]:.1f} %")
        split.append([name.split("_")[0], ", ".join(shares), f"{100 * (r['outside'] - r['setup']):.1f} %",
                      f"{100 * r['setup']:.1f} %"])
    text = (
        "The driver's whole pipeline (`ip_initial`, `ip_read`, `ip_release`) pinned to one core, fed "
        "by a stand-in line source; beside it libvips on one thread doing the stages it has on the same "
        "lines; medians of 5. `per core` is MB/s of device data over the process's processor time, "
        f"`x cpu` our speed over libvips' in processor time, `x vips` in wall time. The goal is "
        f"{PIPELINE_GOAL} MB/s per core for A, B, D and E (ten times USB 2.0's 53 MB/s), 53 for the rest.\n\n"
        + table(["case", "per core MB/s", "libvips per core", "x cpu", "goal", "", "wall MB/s", "libvips wall",
                 "x vips", "load"], rows)
        + "\n\nWhere the processor time goes, as shares of it: each stage by its own timer (mirrored "
        "lines go into the caller's buffer through the gamma tables in one pass, counted as gamma), "
        "`ip_read` outside the stages, and setting up and releasing the pipeline.\n\n"
        + table(["case", "stages", "ip_read outside the stages", "set-up and release"], split))
    return commands, text


# What the instructions of case D are spent on: rows of (what, function). Each is an inclusive
# count; the rest of ip_read is what is left of it once the rows within it are taken off.
PIPELINE_FUNCTIONS = [
    ("magnification correction", "MagnificationCorrectionProcess"),
    ("resize", "interpolate_block"),
    ("gamma and mirror into the caller's buffer", "mirror_through_lookup_table"),
    ("the stand-in device's copy of the scan lines", "LineSource::read"),
]


def pipeline_instructions(ctx):
    commands = []
    counts = callgrind(ctx, "pipeline-D", [
        ctx.program("driver_pipeline/bench_pipeline"), "--benchmark_filter=^D_",
        "--benchmark_repetitions=1"], commands)
    read = count_of(counts, "ip_read")
    setup = count_of(counts, "ip_initial") + count_of(counts, "ip_release")
    total = read + setup
    rows, within = [], 0
    for label, function in PIPELINE_FUNCTIONS:
        n = count_of(counts, function)
        within += n
        rows.append([label, f"`{function}`", grouped(n), f"{100 * n / total:.1f} %"])
    rows.append(["the rest of `ip_read`", "", grouped(read - within), f"{100 * (read - within) / total:.1f} %"])
    rows.append(["setting up and releasing", "`ip_initial`, `ip_release`", grouped(setup),
                 f"{100 * setup / total:.1f} %"])
    rows.append(["all of the pipeline", "", grouped(total), "100.0 %"])
    text = (
        "Instructions of case D (colour 16-bit, 1200 dpi, correction, gamma, mirror) counted by "
        "callgrind, which the load does not change: one repetition (3 images of 1024 scan lines), a fifth "
        "of the timed run; inclusive counts.\n\n"
        + table(["where", "function", "instructions", "share"], rows))
    return commands, text


FINAL_SCAN_CASES = [
    (["--format", "jpeg"], "JPEG"),
    (["--format", "png"], "PNG"),
    (["--format", "tiff", "--compression", "lzw"], "TIFF, LZW"),
    (["--format", "tiff", "--compression", "zip"], "TIFF, ZIP"),
    (["--format", "tiff", "--compression", "jpeg"], "TIFF, JPEG-compressed"),
    (["--format", "tiff", "--compression", "none"], "TIFF, no compression"),
]


def final_scan(ctx):
    commands, rows = [], []
    for args, label in FINAL_SCAN_CASES:
        name = "final-scan-" + "-".join(a for a in args if not a.startswith("--"))
        out = ctx.file(name + ".json")
        run(ctx, name + ".txt", [ctx.program("scanner/bench_final_scan")] + args + ["--json", out],
            env={"TMPDIR": os.environ.get("TMPDIR", "/tmp")}, commands=commands)
        with open(out) as f:
            (c,) = json.load(f)
        peak_x = c["peak_x_image"]
        rows.append([label, f"{peak_x:.3f}", "yes" if peak_x <= FINAL_SCAN_PEAK_GOAL else "NO", f"{c['peak_MB']:.1f}",
                     f"{c['reading_cpu_s']:.2f}", f"{c['processing_cpu_s']:.2f}", f"{c['writing_cpu_s']:.2f}",
                     f"{c['output_MB']:.1f}", f"{c['reading_s']:.2f}", f"{c['processing_s']:.2f}",
                     f"{c['writing_s']:.2f}", load_text(c["load_click"], c["load_saved"])])
    text = (
        "One final scan through the main window's flow on the simulated scanner (in a process of its "
        "own), 10000 × 10000 colour at 1200 dpi, manual adjustments, of the grainy chart; one run each. "
        "The peak is the program's peak resident memory (VmHWM) over the scan and save, as a multiple "
        f"of the image's 300 MB; the goal is at most {FINAL_SCAN_PEAK_GOAL:.2f} × for every format. "
        "Processor time of all the program's threads first, then wall time; the load is the load "
        "average at the click and after the save.\n\n"
        + table(["10000 × 10000 colour", "peak × image", f"≤ {FINAL_SCAN_PEAK_GOAL:.2f} ×", "peak MB",
                 "reading cpu s", "processing cpu s", "writing cpu s", "output MB", "reading s", "processing s",
                 "writing s", "load"], rows))
    return commands, text


APP_IMAGING_CASES = ["manual_colour", "manual_grey_noir", "manual_bw_auto", "manual_colour_negative",
                     "photo_colour", "doc_colour", "raw_colour"]


def app_imaging(ctx):
    commands, rows = [], []
    for case in APP_IMAGING_CASES:
        (r,) = gbench(ctx, "app-imaging-" + case, "app_imaging/bench_app_imaging",
                      [f"--benchmark_filter=^process/{case}/", "--benchmark_report_aggregates_only=true"], commands)
        rows.append([case.replace("_", " "), f"{r['cpu_ratio']:.3f}", f"{r['all_threads_cpu_s']:.2f}",
                     f"{r['libvips_cpu_s']:.2f}", f"{r['ratio']:.3f}", f"{to_ms(r, 'real_time') / 1e3:.2f}",
                     f"{r['libvips_s']:.2f}", f"{r['peak_rss'] / 2 ** 20:.0f}", run_load(r)])
    text = (
        "The post-processing of the 10000 × 10000 chart per adjustment case and one streaming pass of "
        "its sRGB rendering, beside the same steps from stock libvips operations in the same run; each "
        "case in a process of its own, medians of 5; ratios are ours over libvips.\n\n"
        + table(["case", "cpu ratio", "ours cpu s", "libvips cpu s", "wall ratio", "ours s", "libvips s",
                 "peak RSS MiB", "load"], rows))
    return commands, text


def generic_gbench(ctx, name, program, args, description, pin=False, env=None):
    """A Google Benchmark program's runs as they come: processor time first, then wall time, the
    rate or the counters it gives, and the load."""
    commands = []
    runs = gbench(ctx, name, program, args, commands, pin=pin, env=env)
    rows = []
    for r in runs:
        figures = []
        if "bytes_per_second" in r:
            figures.append(f"{r['bytes_per_second'] / 1e6:.1f} MB/s")
        if "items_per_second" in r:
            figures.append(f"{r['items_per_second'] / 1e6:.1f} M items/s")
        for key, value in r.items():
            if isinstance(value, float) and key not in (
                    "real_time", "cpu_time", "bytes_per_second", "items_per_second", "load_start", "load_end"):
                figures.append(f"{key} {value:.6g}")
        rows.append([run_name(r), duration(r, "cpu_time"), duration(r, "real_time"), ", ".join(figures), run_load(r)])
    return commands, description + "\n\n" + table(["benchmark", "cpu time", "wall time", "figures", "load"], rows)


def driver_imaging(ctx):
    return generic_gbench(ctx, "driver-imaging", "driver_imaging/bench_driver_imaging", [],
                          "Each driver image stage on one core, medians of 5; `MB/s` is stage input over "
                          "the stage's time.", pin=True)


def calibration(ctx):
    return generic_gbench(ctx, "calibration", "calibration/bench_calibration", [],
                          "The dark and white shading reductions of a whole 4800 dpi line (40 800 pixels × 3 "
                          "channels × 256 lines) on one core.", pin=True)


def crc16(ctx):
    return generic_gbench(ctx, "crc16", "crc/bench_crc16", [], "CRC-16 over blocks of 256 bytes, 64 KiB and 1 MiB.",
                          pin=True)


def usb(ctx):
    return generic_gbench(ctx, "usb", "usb/bench_usb", [],
                          "Bulk reads through the virtual USB device and the driver's `usbio_read_bulk`, and "
                          "the cost of setting the virtual scanner up.", env={"TMPDIR": "/tmp"})


def scan(ctx):
    return generic_gbench(ctx, "scan", "scan/bench_scan", [],
                          "The scan data flow: the cached delivery on one core (argument: bytes a line), the "
                          "simulated scanner's line generation (0 ideal, 1 realistic sensor, 2 with a shading "
                          "pair) and whole reads through the virtual device (0 ideal, 1 realistic).",
                          env={"TMPDIR": "/tmp"})


def scan_session(ctx):
    return generic_gbench(ctx, "scan-session", "scanner/bench_scan_session", [],
                          "A scan's 256-line blocks read into the canvas and written as the raw image, "
                          "5000 and 10000 pixels square: seconds of placing and writing, peak memory.")


IDLE_CASES = [
    ("connect screen, no scanner", ["connect"], "offscreen"),
    ("connect screen, no scanner", ["connect"], "xvfb"),
    ("main window, full-area frame", ["full"], "offscreen"),
    ("main window, full-area frame", ["full"], "xvfb"),
]
IDLE_SECONDS = "10"


def idle_window(ctx):
    commands, rows = [], []
    for label, args, platform in IDLE_CASES:
        name = f"idle-{args[0]}-{platform}"
        out = ctx.file(name + ".json")
        command = [ctx.program("shell/bench_idle_window"), IDLE_SECONDS] + args + ["--json", out]
        env = {}
        if platform == "xvfb":
            command = ["xvfb-run", "-a"] + command
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        before, after = run(ctx, name + ".txt", command, env=env, commands=commands)
        with open(out) as f:
            (c,) = json.load(f)
        rows.append([label, c["platform"], f"{c['core_percent']:.2f} %", f"{c['paints_per_s']:.1f}",
                     f"{c['seconds']:.1f}", load_text(before, after)])
    text = (
        "A window left alone: the processor time of the whole process as a share of one core, and "
        "the repaints a second (of the connect screen's widgets, or of the main window's preview).\n\n"
        + table(["window", "platform", "of a core", "paints a second", "seconds", "load"], rows))
    return commands, text


# In the order of the file: counts the load does not move first, then the processor-time ratios
# against libvips, then the rest.
SECTIONS = [
    ("deflate-instructions", "The writers' deflate against zlib's level 6: instructions", deflate_instructions),
    ("pipeline-instructions", "The driver's pipeline, case D: instructions", pipeline_instructions),
    ("writer", "Writing a file (bench_image_writer)", writer),
    ("pipeline", "The driver's pipeline on one core (bench_pipeline)", pipeline),
    ("deflate", "The writers' deflate against zlib's level 6: processor time (bench_deflate_search)", deflate),
    ("app-imaging", "Post-processing (bench_app_imaging)", app_imaging),
    ("final-scan", "A final scan: memory and time (bench_final_scan)", final_scan),
    ("driver-imaging", "The driver's image stages (bench_driver_imaging)", driver_imaging),
    ("calibration", "Shading reductions (bench_calibration)", calibration),
    ("scan", "The scan data flow (bench_scan)", scan),
    ("scan-session", "Assembling and writing the raw image (bench_scan_session)", scan_session),
    ("usb", "The virtual USB device (bench_usb)", usb),
    ("crc16", "CRC-16 (bench_crc16)", crc16),
    ("idle-window", "An idle window (bench_idle_window)", idle_window),
]

# ----------------------------------------------------------------------------------------------
# The file

HEADER = """# Benchmark results

Generated by `scripts/bench` from the programs' own output: do not edit by hand. `scripts/bench`
runs every section; `scripts/bench NAME...` runs only those and keeps the others, so each section
says the commit, time, processor and load it was taken at. A change that moves a figure runs its
section again in the same commit. How each is measured: `bench/README.md`.
"""


def git(*args):
    return subprocess.run(["git", "-C", ROOT] + list(args), capture_output=True, text=True, check=True).stdout


def provenance():
    commit = git("rev-parse", "--short=12", "HEAD").strip()
    # The results file itself is what this writes; any other change makes the tree dirty.
    changes = [line for line in git("status", "--porcelain", "--untracked-files=no").splitlines()
               if not line.endswith("bench/RESULTS.md")]
    return commit, bool(changes)


def processor():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def read_sections():
    if not os.path.exists(RESULTS):
        return {}
    with open(RESULTS) as f:
        text = f.read()
    return {m.group(1): m.group(0).strip() for m in
            re.finditer(r"<!-- section (\S+) -->\n.*?<!-- end \1 -->", text, re.S)}


def write_sections(sections):
    parts = [HEADER.strip()] + [sections[name].strip() for name, _, _ in SECTIONS if name in sections]
    with open(RESULTS, "w") as f:
        f.write("\n\n".join(parts) + "\n")


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "--list":
        for name, title, _ in SECTIONS:
            print(f"{name:24} {title}")
        return 0
    ctx = Context(argv[1])
    names = argv[2:] or [name for name, _, _ in SECTIONS]
    known = {name: (title, make) for name, title, make in SECTIONS}
    unknown = [n for n in names if n not in known]
    if unknown:
        print(f"bench: no section {', '.join(unknown)}; the sections are: {', '.join(known)}", file=sys.stderr)
        return 2
    commit, dirty = provenance()
    cpu, cores = processor(), os.cpu_count()
    # A run confined to some of the cores (taskset) says so: our writers start a worker per core
    # the process may run on.
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else cores
    cores_text = f"{usable} of {cores} cores" if usable < cores else f"{cores} cores"
    failed = []
    for name in names:
        title, make = known[name]
        started = time.monotonic()
        taken = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
        try:
            commands, body = make(ctx)
        except (Failed, subprocess.CalledProcessError, OSError, KeyError, IndexError, TypeError, ValueError,
                ZeroDivisionError) as e:
            print(f"bench: {name} failed: {e}", file=sys.stderr)
            failed.append(name)
            continue
        minutes = (time.monotonic() - started) / 60
        stamp = (f"Commit `{commit}`{' (with uncommitted changes)' if dirty else ''}, {taken}, "
                 f"{minutes:.1f} minutes; {cpu}, {cores_text}, shared with other work (the load column is "
                 f"the one-minute load average).")
        run_lines = "\n".join(f"    {c}" for c in commands)
        section = (f"<!-- section {name} -->\n## {title}\n\n{stamp}\n\n{body}\n\nRun by `scripts/bench {name}`:\n\n"
                   f"{run_lines}\n<!-- end {name} -->\n")
        sections = read_sections()
        sections[name] = section
        write_sections(sections)
        print(f"bench: {name} written to bench/RESULTS.md ({minutes:.1f} minutes)", flush=True)
    if failed:
        print(f"bench: failed: {' '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
