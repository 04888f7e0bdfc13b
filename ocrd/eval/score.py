#!/usr/bin/python3
"""readlet-ocrd's recognition quality on the evaluation set.

    score.py BUILD_DIR [--set DIR | --variants [NAME...]] [--show KIND]
                       [--service-args ARGS]

BUILD_DIR holds bin/readlet-ocrd. The set is rendered afresh into
BUILD_DIR/ocr-eval (ocrd/eval/make_set.py); `--set` scores one rendered
before instead, and `--variants` renders and scores the set and each named
variant (all of make_set.py's when none is named) into BUILD_DIR/ocr-eval-*.
Every picture goes to the service in mode "0", two requests at a time (two
workers). Prints one line per kind and then, for each set,

    ocr-quality clean: strict 0.006 lenient 0.002
    ocr-quality overall: strict 0.030 lenient 0.021 (the first 8 kinds: strict 0.006 lenient 0.002)
    ocr-quality request: median 120 ms (2 workers), 95 ms CPU per capture

(with the set's name after "ocr-quality" for a variant). The CER of a kind
is the edit distance summed over its pictures divided by the length of
their truth, both normalised (see `strict` and `lenient`); "overall" adds
up every kind, and the set's first kinds (FIRST_KINDS) once more
alone, comparable with the figures measured before the other kinds joined.
The request time runs from the request's first byte to its reply (the
picture's form is encoded before); the CPU time per capture is the
service's own, so it can be judged on a busy machine where the wall-clock
median cannot. A kind whose lines have no one reading order (ANY_ORDER: a
vertical title beside horizontal lines) is scored line by line instead,
each truth line against the answer line it differs least from
(`unordered_edits`).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time
import unicodedata
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests"))
sys.path.insert(0, str(HERE.parent.parent / "tests" / "support"))
import ocrd_service as o  # noqa: E402
from varnsupport import Ocrd, edit_distance, two_at_a_time  # noqa: E402


def is_cjk(c):
    n = ord(c)
    return (0x2E80 <= n <= 0x9FFF or 0xF900 <= n <= 0xFAFF or 0xFE30 <= n <= 0xFE4F or 0xFF00 <= n <= 0xFFEF
            or 0x20000 <= n <= 0x3FFFF)


def strict(text):
    """Line ends as "\\n", no blank lines, one space for a run of white space,
    none at a line's edges or between two CJK characters (punctuation and
    full-width forms included); everything else counts."""
    out = []
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        line = re.sub(r"\s+", " ", line).strip()
        if not line:
            continue
        kept = [c for i, c in enumerate(line)
                if not (c == " " and is_cjk(line[i - 1]) and is_cjk(line[i + 1]))]
        out.append("".join(kept))
    return "\n".join(out)


def lenient(text):
    return re.sub(r"\s+", "", unicodedata.normalize("NFKC", text))


# The kinds the set began with (make_set.KINDS), horizontal lines of UI and
# print captures: added up once more alone, their overall figure stays
# comparable with the figures measured before the other kinds joined.
FIRST_KINDS = ["clean", "small-ui", "small-bitmap", "colour", "dark", "headline", "texture", "layout"]
# Kinds whose lines have no one reading order: a vertical title may be read
# before or after the lines beside it, and either is right.
ANY_ORDER = {"mixed-direction"}


def min_assignment(cost):
    """The least total of a square cost matrix with one entry taken from each
    row and each column (the Hungarian method, O(n^3))."""
    n = len(cost)
    u, v, match, way = [0] * (n + 1), [0] * (n + 1), [0] * (n + 1), [0] * (n + 1)
    for row in range(1, n + 1):
        match[0], col = row, 0
        least, used = [float("inf")] * (n + 1), [False] * (n + 1)
        while match[col]:
            used[col], r = True, match[col]
            delta, nxt = float("inf"), 0
            for j in range(1, n + 1):
                if not used[j]:
                    reduced = cost[r - 1][j - 1] - u[r] - v[j]
                    if reduced < least[j]:
                        least[j], way[j] = reduced, col
                    if least[j] < delta:
                        delta, nxt = least[j], j
            for j in range(n + 1):
                if used[j]:
                    u[match[j]] += delta
                    v[j] -= delta
                else:
                    least[j] -= delta
            col = nxt
        while col:
            match[col] = match[way[col]]
            col = way[col]
    return sum(cost[match[j] - 1][j - 1] for j in range(1, n + 1))


def unordered_edits(truth_lines, answer_lines):
    """The edits between two lists of lines taken in any order: each truth
    line matched to at most one answer line so that the edits add up to the
    fewest; a line of either side left unmatched counts in full."""
    n, m = len(truth_lines), len(answer_lines)
    # Rows are the truth lines and then one "unmatched" row per answer
    # line; columns the answer lines and then one "unmatched" column per
    # truth line.
    cost = [[edit_distance(t, a) for a in answer_lines] + [len(t)] * n for t in truth_lines]
    cost += [[len(a) for a in answer_lines] + [0] * n for _ in answer_lines]
    return min_assignment(cost)


def errors(kind, truth, answer):
    """((edits, truth length) strict, (edits, truth length) lenient) of one
    answer: the texts compared whole, or line by line in any order for a
    kind of ANY_ORDER."""
    if kind not in ANY_ORDER:
        s, l = strict(truth), lenient(truth)
        return (edit_distance(s, strict(answer)), len(s)), (edit_distance(l, lenient(answer)), len(l))
    found = []
    for norm in (strict, lenient):
        t = [norm(line) for line in strict(truth).split("\n") if line]
        a = [norm(line) for line in strict(answer).split("\n") if line]
        found.append((unordered_edits(t, a), sum(map(len, t))))
    return tuple(found)


def service_answers(pictures, binary, extra, serial=False):
    """The service's answers (mode "0", 2 workers) to the pictures, two
    requests at a time (one at a time when `serial`), after one that warms
    the engines up; each request's milliseconds, from its first byte sent to
    its reply read; and the service's CPU milliseconds per picture."""
    svc = Ocrd("--workers", "2", *extra, binary=binary)
    took = {}
    try:
        def one(p):
            body = o.baidu_body(p.read_bytes())
            start = time.monotonic()
            status, _, reply = svc.request("POST", "/aidemo", body, {"Content-Type": o.FORM})
            took[p] = 1000 * (time.monotonic() - start)
            if status != 200:
                raise RuntimeError(f"{p.name}: {status} {reply!r}")
            return "\n".join(w["words"] for w in json.loads(reply)["data"]["words_result"])

        def cpu_seconds():
            # utime and stime of the service, in clock ticks: what the
            # requests cost whatever else the machine is running.
            fields = open(f"/proc/{svc.proc.pid}/stat").read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        one(pictures[0])
        start = cpu_seconds()
        answers = {p: one(p) for p in pictures} if serial else two_at_a_time(pictures, one)
        cpu_ms = 1000 * (cpu_seconds() - start) / len(pictures)
        return answers, took, cpu_ms
    finally:
        svc.stop()


def kind_of(picture):
    return picture.stem.rsplit("-", 1)[0]


def tally(pictures, answers, show=None, who=""):
    """{kind: [strict edits, strict length, lenient edits, lenient length]},
    summed over each kind's pictures; with `show` (a kind or "all"), prints
    the truth and the answer of each of its pictures read wrong."""
    kinds = {}
    for p in pictures:
        kind, truth = kind_of(p), p.with_suffix(".txt").read_text(encoding="utf-8")
        (d, n), (dl, nl) = errors(kind, truth, answers[p])
        kinds.setdefault(kind, [0, 0, 0, 0])
        kinds[kind] = [a + b for a, b in zip(kinds[kind], (d, n, dl, nl))]
        if show in (kind, "all") and d:
            print(f"--- {who}{p.name} ({d})\n{strict(truth)}\n>>>\n{strict(answers[p])}")
    return kinds


def rates(*counts):
    """The strict and lenient CER of one kind's counts, or of several kinds'
    added up."""
    d, n, dl, nl = (sum(c) for c in zip(*counts))
    return d / n, dl / nl


def score_set(folder, binary, extra, show, label):
    pictures = sorted(folder.glob("*.bmp"))
    answers, took, cpu_ms = service_answers(pictures, binary, extra)
    kinds = tally(pictures, answers, show)
    name = f"ocr-quality {label + ' ' if label else ''}"
    for kind, counts in kinds.items():
        print(f"{name}{kind}: strict %.3f lenient %.3f" % rates(counts))
    overall = "strict %.3f lenient %.3f" % rates(*kinds.values())
    if all(k in kinds for k in FIRST_KINDS):
        first = rates(*(kinds[k] for k in FIRST_KINDS))
        overall += f" (the first {len(FIRST_KINDS)} kinds: strict %.3f lenient %.3f)" % first
    print(f"{name}overall: {overall}")
    print(f"{name}request: median {statistics.median(took.values()):.0f} ms (2 workers), "
          f"{cpu_ms:.0f} ms CPU per capture")


def render(folder, variant=None):
    subprocess.run(["/usr/bin/python3", str(HERE / "make_set.py"), str(folder), *([variant] if variant else [])],
                   check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--set", help="an evaluation set already rendered (default: render one)")
    ap.add_argument("--variants", nargs="*", help="also render and score these variants (none named: all)")
    ap.add_argument("--show", help="print truth and answer for the pictures of this kind (or all)")
    ap.add_argument("--service-args", default="", help="more options for readlet-ocrd, e.g. \"--model-dir DIR\"")
    args = ap.parse_args()
    build = Path(args.build)
    binary = build / "bin" / "readlet-ocrd"
    extra = args.service_args.split()
    if args.set:
        score_set(Path(args.set), binary, extra, args.show, "")
        return
    folder = build / "ocr-eval"
    render(folder)
    score_set(folder, binary, extra, args.show, "")
    if args.variants is None:
        return
    # Imported here: it needs PIL, which scoring alone (the ocrd.eval test) does not.
    import make_set
    for variant in args.variants or make_set.VARIANTS:
        folder = build / f"ocr-eval-{variant}"
        render(folder, variant)
        score_set(folder, binary, extra, args.show, variant)


if __name__ == "__main__":
    main()
