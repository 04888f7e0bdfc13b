"""Recognises a rendered capture with Readlet's three OCR jobs under Wine,
against our own OCR service readlet-ocrd on the one address that Readlet's
OcrServer setting names (the build keeps its public defaults), and prints for each the text that reached the
clipboard and its character error rate; then runs one translation against
the scripted stand-in of the Baidu translation service. Called by
scripts/demo once the builds and the Wine prefix are ready.

    python3 scripts/demo.py --ocrd build/demo-native/bin/readlet-ocrd --out build/demo
"""

import argparse
import json
import shutil
import subprocess
import sys
import time
from pathlib import Path
from urllib.parse import urlsplit

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "wine"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
import capture  # noqa: E402
import varnwine as vw  # noqa: E402
from varnsupport import Ocrd  # noqa: E402

GOAL = 0.02
SYSTEM_PYTHON = "/usr/bin/python3"  # the one with PIL (python3-pil)
EVAL_SET = Path(__file__).resolve().parent.parent / "ocrd" / "eval" / "make_set.py"
BEFORE = "(clipboard before the run)"
MODES = [
    ("0", "Baidu demo protocol: POST /aidemo, JSON words_result"),
    ("1", "Sogou protocol: multipart upload, then GET ocrOnline.jsp"),
    ("3", "Youdao demo protocol: POST /ocrapi1, plain text"),
]
RULE = "=" * 72


def run_job(mode):
    """Runs `Readlet.exe MODE` to its end. The Sogou job shows a notice and
    waits for a click when the service found no text; that notice is
    answered and returned, so the demo can say what happened. The worker is
    watched without Wine calls while it runs, so the clipboard is read the
    moment it ends (the prefix has been seen to drop it seconds later)."""
    notice = None
    with vw.start("Readlet.exe", mode) as prog:
        for _ in range(900):
            if not prog.running:
                break
            time.sleep(0.1)
        else:
            box = vw.message_box("提示", timeout=5)
            if box is not None:
                notice = box["text"]
                vw.answer_message_box("ok", caption="提示")
        res = prog.wait(60)
    return res, notice


def recognise(ocrd, bmp, expected=None):
    """One run per mode, all against the one service that OcrServer names;
    returns [(mode, clipboard text, error rate)] against `expected`
    (default: the capture's own text)."""
    settings = vw.appdata() / "Varn" / "settings"
    settings.mkdir(parents=True, exist_ok=True)
    site = urlsplit(vw.STANDIN_OCR_SITE)
    # The service is up before the first run: the clipboard is set right
    # before each run and read right after it, as the prefix has been seen
    # to drop what its clipboard holds seconds later.
    services = []
    try:
        services.append(Ocrd(binary=ocrd, listen=site.netloc, healthz=True))
        # "readlet-ocrd: 2 workers (ppocr), listening on ...": its engine.
        engine = services[0].banner.split("(", 1)[1].split(")", 1)[0]
        results = [run_mode(mode, what, site, bmp, settings, engine, expected) for mode, what in MODES]
    finally:
        for svc in services:
            try:
                if svc.stop() != 0:
                    print("readlet-ocrd on %s ended with %s:\n%s" % (svc.url, svc.returncode, svc.log()))
            finally:
                svc.close()
    return results


def run_mode(mode, what, site, bmp, settings, engine, expected=None):
    print(RULE)
    print("Mode %s, %s" % (mode, what))
    print("readlet-ocrd (real recognition, engine %s) on %s" % (engine, site.netloc))
    shutil.copyfile(bmp, settings / "test.bmp")
    vw.clipboard_set(BEFORE)
    res, notice = run_job(mode)
    clip = vw.clipboard_get()
    print("Running: Readlet.exe %s -> exit code %s" % (mode, res.returncode))
    if notice is not None:
        print("Readlet showed the notice %r (the service found no text)" % notice)
    if clip is None or clip == BEFORE:
        print("The clipboard got no new text (it holds %r)" % clip)
        return mode, clip, 1.0
    rate = capture.char_error_rate(clip, expected)
    print("Clipboard (%d characters): %r" % (len(clip), clip))
    print(clip.replace("\r\n", "\n").rstrip("\n"))
    print("Character error rate: %.1f%%" % (rate * 100))
    return mode, clip, rate


TEXT = "你好，世界"
TRANSLATION = "Hello, world"


def run_translation():
    """Runs `Readlet.exe <Chinese text>` against a stand-in of the Baidu
    translation endpoint, which answers a scripted reply."""
    site = urlsplit(vw.STANDIN_BAIDU_TRANSLATE_SITE)
    reply = json.dumps({"from": "zh", "to": "en", "domain": "all",
                        "data": [{"dst": TRANSLATION, "src": TEXT}]}, ensure_ascii=False).encode("utf-8")
    vw.clipboard_set(BEFORE)
    print(RULE)
    print("Translation: the Baidu translation service is a LOCAL STAND-IN on %s." % site.netloc)
    print("No real translation is done: it answers a scripted reply (%r)." % TRANSLATION)
    print("Running: Readlet.exe %s" % TEXT)
    with vw.Service(site.hostname, site.port, queue=[vw.Reply(body=reply, content_type="application/json",
                                                               charset="utf-8", encoding="gzip")]) as svc:
        res = vw.run("Readlet.exe", TEXT, timeout=120)
        requests = svc.wait_for_requests(1, timeout=5)
    print("The stand-in received: %s %s (%d body bytes)" % (requests[0].method, requests[0].target,
                                                             len(requests[0].body)))
    clip = vw.clipboard_get()
    print("Readlet exit code: %s; clipboard: %r" % (res.returncode, clip))
    return clip == TRANSLATION + "\r\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ocrd", required=True, help="the native readlet-ocrd")
    ap.add_argument("--out", required=True, help="where the capture is rendered")
    args = ap.parse_args()

    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    bmp, png = out / "test.bmp", out / "test.png"
    capture.render_files(bmp, png)
    print("Readlet's settings (%s): %s" % (vw.READLET_USER_KEY, vw.STANDIN_SETTINGS))
    vw.point_readlet_at_standins()

    print(RULE)
    print("The capture: %s (24-bit BMP, %d bytes); to look at: %s" % (bmp, bmp.stat().st_size, png))
    print("Rendered text (%d characters):" % len(capture.expected_text()))
    print(capture.expected_text())
    print("Character error rate: edits over the rendered text's characters; CR LF")
    print("counts as one line break and trailing line breaks are ignored.")
    results = recognise(args.ocrd, bmp)

    # A harder capture: a small dark-theme dialog (13 px, a rule, labels set
    # flush right beside their values), drawn by the OCR evaluation set.
    dialog, dialog_png = out / "dialog.bmp", out / "dialog.png"
    subprocess.run([SYSTEM_PYTHON, str(EVAL_SET), "--dialog", str(dialog), str(dialog_png)], check=True)
    dialog_text = dialog.with_suffix(".txt").read_text(encoding="utf-8").rstrip("\n")
    print(RULE)
    print("A harder capture: %s (small dark-theme dialog); to look at: %s" % (dialog, dialog_png))
    print(dialog_text)
    hard = recognise(args.ocrd, dialog, dialog_text)
    translation_ok = run_translation()

    print(RULE)
    print("Summary (goal: character error rate under %d%% in every mode)" % (GOAL * 100))
    for mode, _clip, rate in results:
        print("  mode %s: %5.1f%%  %s" % (mode, rate * 100, "ok" if rate < GOAL else "MISSED"))
    for mode, _clip, rate in hard:
        print("  mode %s, small dark-theme dialog: %5.1f%%" % (mode, rate * 100))
    print("  translation (scripted stand-in): %s" % ("ok" if translation_ok else "FAILED"))
    ok = translation_ok and all(rate < GOAL for _m, _c, rate in results)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
