"""The documentation link check run over small repositories made here: it reports exactly the lines
whose links or back-quoted repository paths name files the repository does not have.

Usage: checkDocLinksTest.py PATH_OF_CHECK_DOC_LINKS
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None

# A line says "broken" once for each missing file it names; no other line says it.
README = """# A project

[CI](docs/ci.md) and [its stages](docs/ci.md#stages), [an image](docs/img/x.png "title"),
`prog/vnfs/pidfd.h`, `VN_STAGES="asan" scripts/test`, `scripts/demo --window`, the folder `prog/vnfs/`,
[the site](https://example.com/gone.md), [mail](mailto:a@example.com), [a heading](#a-project),
placeholders `prog/<library>/x.h` and `tests/*/CMakeLists.txt`, build output `build/launcher/hovlan`,
a bracket in code `[not](a-link.md)`, [a blank](docs/two%20words.md).
```
[inside a fence](gone.md) `prog/gone.h`
```
[a missing page](docs/gone.md) is broken.
`prog/vnfs/gone.h` is broken, and `cp scripts/gone x` is broken too.
[ignored build output](build/out.txt) is broken: a clean clone has no build folder.
[outside the repository](../outside.md) is broken.

[ref]: docs/also-gone.md "broken reference"
[good ref]: docs/ci.md
"""

CI = """# CI
[back](../README.md), [beside](img/x.png) and `prog/vnfs`.
[a sibling that is gone](img/y.png) is broken, and [the root](/scripts/gone) is broken too.
[root-relative](/scripts/demo)
"""

FILES = {
    "README.md": README,
    "docs/ci.md": CI,
    "docs/two words.md": "",
    "docs/img/x.png": "",
    "prog/vnfs/pidfd.h": "",
    "scripts/demo": "",
    "scripts/test": "",
    ".gitignore": "build/\n",
    "build/out.txt": "",
}


def make_repository(folder, files, git):
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, path)) or folder, exist_ok=True)
        with open(os.path.join(folder, path), "w", encoding="utf-8") as f:
            f.write(text)
    if git:
        subprocess.run(["git", "init", "-q", folder], check=True)


def run_check(folder):
    done = subprocess.run([sys.executable, "-B", CHECK, folder], capture_output=True, text=True)
    reported = [line.split(": ", 1)[0] for line in done.stdout.splitlines() if not line.startswith("check-doc-links")]
    return done.returncode, sorted(reported), done.stdout


def broken_lines(files):
    lines = []
    for path in ("README.md", "docs/ci.md"):
        for number, line in enumerate(files[path].split("\n"), 1):
            lines.extend(["%s:%d" % (path, number)] * line.count("broken"))
    return sorted(lines)


class CheckDocLinksTest(unittest.TestCase):
    def test_reports_every_missing_file_and_nothing_else(self):
        for git in (True, False):
            with self.subTest(git=git), tempfile.TemporaryDirectory() as folder:
                files = dict(FILES)
                if not git:
                    # Without git the files on disk are the repository: build output is not there.
                    del files["build/out.txt"]
                make_repository(folder, files, git)
                code, reported, out = run_check(folder)
                self.assertEqual(code, 1, out)
                self.assertEqual(reported, broken_lines(FILES), out)

    def test_passes_when_every_link_resolves(self):
        with tempfile.TemporaryDirectory() as folder:
            good = {path: "\n".join(l for l in text.split("\n") if "broken" not in l) if path.endswith(".md") else text
                    for path, text in FILES.items()}
            make_repository(folder, good, True)
            code, reported, out = run_check(folder)
            self.assertEqual((code, reported), (0, []), out)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
