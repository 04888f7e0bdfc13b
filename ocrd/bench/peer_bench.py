#!/usr/bin/python3
"""readlet-ocrd beside a peer on the same models: Guten OCR for Node
(@gutenye/ocr-node, PP-OCRv4 through ONNX Runtime 1.31's Node binding),
on every capture of the evaluation set.

    peer_bench.py BUILD_DIR PEER_DIR [--show KIND]

BUILD_DIR holds bin/readlet-ocrd; PEER_DIR is what `scripts/ocrd-deps
--peer` prints. The set (ocrd/eval/make_set.py, all kinds) is rendered into
BUILD_DIR/ocr-peer. Both sides read each capture one at a time, one side
after the other, so that a time is the latency of one capture: our service
in mode "0" with 2 workers, each request sent once the one before is
answered, after one request that warms the engines up; the peer in one
Node process with its models loaded once, after one warm-up detection, at
its default threads (ocrd/bench/peer/guten.mjs). A capture's time runs from
its bytes to its text: our request's first byte to its reply, the peer's
call on the file to its lines. The peer's lines are taken as it returns
them, joined by newlines, as a user receives them, and both sides are
scored as score.py scores (strict and lenient; mixed-direction in any
order). The peer's image library (sharp) reads no BMP, so it is given the
same pixels as PNG. Prints the machine's load before and after (the times
are wall-clock), then one line per kind and one for all:

    ocr-peer vertical: ours strict 0.012 lenient 0.010 p50 61 ms | guten strict 0.090 lenient 0.013 p50 119 ms | p50 ratio 0.51, CER lower: ours

The ratio is our p50 over the peer's; "CER lower" names the side whose
CER is lower, strict and lenient, or each when they disagree.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "eval"))
import score  # noqa: E402

PEER = "guten"


def peer_answers(pictures, peer_dir):
    """The peer's answers to the pictures (as PNG files beside them) and the
    milliseconds of each."""
    pngs = {}
    for p in pictures:
        pngs[p] = p.parent / "png" / (p.stem + ".png")
        pngs[p].parent.mkdir(exist_ok=True)
        Image.open(p).save(pngs[p])
    with tempfile.TemporaryDirectory() as tmp:
        listing, out = Path(tmp) / "pictures.txt", Path(tmp) / "answers.json"
        listing.write_text("".join(f"{pngs[p]}\n" for p in pictures), encoding="utf-8")
        run = subprocess.run(["node", str(HERE / "peer" / "guten.mjs"), str(peer_dir), str(listing), str(out)],
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError(f"the peer ended with {run.returncode}:\n{run.stdout}{run.stderr}")
        found = {r["file"]: r for r in json.loads(out.read_text(encoding="utf-8"))}
    results = [found[str(pngs[p])] for p in pictures]
    return ({p: "\n".join(r["lines"]) for p, r in zip(pictures, results)},
            {p: r["ms"] for p, r in zip(pictures, results)})


def lower(ours, peer):
    """The side whose CER (as printed) is lower, strict and lenient."""
    sides = []
    for a, b in zip(ours, peer):
        a, b = round(a, 3), round(b, 3)
        sides.append("ours" if a < b else PEER if b < a else "even")
    return sides[0] if sides[0] == sides[1] else f"{sides[0]} strict, {sides[1]} lenient"


def figures(label, ours, peer):
    """One output line: each side's (strict, lenient) CER and p50 ms."""
    (o_cer, o_ms), (p_cer, p_ms) = ours, peer
    return (f"ocr-peer {label}: ours strict {o_cer[0]:.3f} lenient {o_cer[1]:.3f} p50 {o_ms:.0f} ms | "
            f"{PEER} strict {p_cer[0]:.3f} lenient {p_cer[1]:.3f} p50 {p_ms:.0f} ms | "
            f"p50 ratio {o_ms / p_ms:.2f}, CER lower: {lower(o_cer, p_cer)}")


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("peer")
    ap.add_argument("--show", help="print truth and answers for the pictures of this kind (or all)")
    args = ap.parse_args()
    build = Path(args.build)
    folder = build / "ocr-peer"
    score.render(folder)
    pictures = sorted(folder.glob("*.bmp"))
    before = load()
    ours, our_ms, _ = score.service_answers(pictures, build / "bin" / "readlet-ocrd", [], serial=True)
    theirs, their_ms = peer_answers(pictures, args.peer)
    print(f"ocr-peer machine: {os.cpu_count()} cores, {before} before, {load()} after")
    our_kinds = score.tally(pictures, ours, args.show, "ours ")
    their_kinds = score.tally(pictures, theirs, args.show, f"{PEER} ")

    def p50(times, kind=None):
        return statistics.median(ms for p, ms in times.items() if kind in (None, score.kind_of(p)))
    for kind in our_kinds:
        print(figures(kind, (score.rates(our_kinds[kind]), p50(our_ms, kind)),
                      (score.rates(their_kinds[kind]), p50(their_ms, kind))))
    print(figures("overall", (score.rates(*our_kinds.values()), p50(our_ms)),
                  (score.rates(*their_kinds.values()), p50(their_ms))))


if __name__ == "__main__":
    main()
