"""The evaluation's scoring (ocrd/eval/score.py): the order-free line
matching of the kinds whose lines have no one reading order, against the
order-sensitive score of every other kind."""
import itertools
import random
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "eval"))
import score  # noqa: E402
from varnsupport import edit_distance  # noqa: E402

TITLE_AND_LINES = "设计周报\n名片印刷：300g铜版纸\nHello World 欢迎使用"


class ErrorsTest(unittest.TestCase):
    def test_cases(self):
        # (kind, truth, answer, (strict edits, strict length), (lenient edits, lenient length))
        cases = [
            ("mixed-direction", TITLE_AND_LINES, "Hello World 欢迎使用\n设计周报\n名片印刷：300g铜版纸",
             (0, 32), (0, 30)),
            ("mixed-direction", TITLE_AND_LINES, "名片印刷：300g铜版纸\nHello World 欢迎使用", (4, 32), (4, 30)),
            ("mixed-direction", "设计周报\n扫码报名", "扫码报名\n设计周报\n广告", (2, 8), (2, 8)),
            # A column read across as one character a line: one of them
            # matches the title, the three others count in full.
            ("mixed-direction", "设计周报\n扫码报名", "设\n计\n周\n报\n扫码报名", (6, 8), (6, 8)),
            ("mixed-direction", "包装盒展开图（1:1）", "包装盒展开图(1:1)", (2, 11), (0, 11)),
            ("mixed-direction", "设计周报\n扫码报名", "", (8, 8), (8, 8)),
            ("mixed-direction", "设计周报\n\n扫码报名", "  扫码报名 \r\n设计 周报", (0, 8), (0, 8)),
            # Every other kind keeps its order: the same lines swapped cost edits.
            ("clean", "设计周报\n扫码报名", "扫码报名\n设计周报", (8, 9), (8, 8)),
            ("clean", "设计周报\n扫码报名", "设计周报\n扫码报名", (0, 9), (0, 8)),
        ]
        for kind, truth, answer, strict, lenient in cases:
            with self.subTest(kind=kind, answer=answer):
                self.assertEqual(score.errors(kind, truth, answer), (strict, lenient))

    def test_matching_is_the_least_of_every_assignment(self):
        def every_assignment(truth, answer):
            best = None
            for choice in itertools.product([None, *range(len(answer))], repeat=len(truth)):
                taken = [j for j in choice if j is not None]
                if len(taken) != len(set(taken)):
                    continue
                edits = sum(len(t) if j is None else edit_distance(t, answer[j]) for t, j in zip(truth, choice))
                edits += sum(len(a) for j, a in enumerate(answer) if j not in taken)
                best = edits if best is None else min(best, edits)
            return best
        rng = random.Random(7)
        letters = "ab设计周c"
        for _ in range(200):
            truth, answer = ([''.join(rng.choice(letters) for _ in range(rng.randint(1, 5)))
                              for _ in range(rng.randint(0, 4))] for _ in range(2))
            with self.subTest(truth=truth, answer=answer):
                self.assertEqual(score.unordered_edits(truth, answer), every_assignment(truth, answer))


if __name__ == "__main__":
    unittest.main()
