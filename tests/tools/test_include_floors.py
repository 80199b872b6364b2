"""Tests of include_floors.py: the real script on small source trees made here.

Each case is a tree of a few files, the exit status and the whole standard
output; a check of folder cycles is only worth having if it sees each kind
of cycle and none where there is none.
"""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_floors.py")

LAYERED = {
    "src/base/c.h": "#pragma once\n",
    "src/base/c.cpp": '#include "c.h"\n',
    "src/mid/b.h": '#pragma once\n#include "base/c.h"\n',
    "src/top/a.h": '#include "mid/b.h"\n#include "base/c.h"\n',
    "tools/run/helper.h": '#include "top/a.h"\n',
    "tools/main.cpp": '#include "tools/run/helper.h"\n#include <vector>\n',
}

# (name, files, extra arguments, exit status, standard output)
CASES = [
    ("a layered tree passes", LAYERED, [], 0, "include_floors: 5 folders, no cycle\n"),
    ("the graph lists each folder edge once", LAYERED, ["--graph"], 0,
     "src/mid -> src/base\n"
     "src/top -> src/base\n"
     "src/top -> src/mid\n"
     "tools -> tools/run\n"
     "tools/run -> src/top\n"),
    ("two folders including each other",
     {"src/a/x.h": '#include "b/y.h"\n',
      "src/b/y.h": '// any spacing the preprocessor takes\n#  include "a/x.h"\n'},
     [], 1,
     "include_floors: cycle of folders: src/a -> src/b -> src/a\n"
     "  src/a -> src/b: src/a/x.h:1\n"
     "  src/b -> src/a: src/b/y.h:2\n"),
    ("three folders, one of them under tools/",
     {"src/a/x.h": '#include "b/y.h"\n#include "base/c.h"\n',
      "src/b/y.h": '#include "base/c.h"\n  #include "tools/t/z.h"\n',
      "tools/t/z.h": '#include "a/x.h"\n',
      "src/base/c.h": ""},
     [], 1,
     "include_floors: cycle of folders: src/a -> src/b -> tools/t -> src/a\n"
     "  src/a -> src/b: src/a/x.h:1\n"
     "  src/b -> tools/t: src/b/y.h:2\n"
     "  tools/t -> src/a: tools/t/z.h:1\n"),
    ("a knot wider than its shortest cycle names every folder",
     {"src/a/x.h": '#include "b/y.h"\n#include "c/z.h"\n',
      "src/b/y.h": '#include "a/x.h"\n',
      "src/c/z.h": '#include "a/x.h"\n'},
     [], 1,
     "include_floors: cycle of folders: src/a -> src/b -> src/a\n"
     "  src/a -> src/b: src/a/x.h:1\n"
     "  src/b -> src/a: src/b/y.h:1\n"
     "  all tangled together: src/a, src/b, src/c\n"),
    ("a folder's own headers, by either spelling",
     {"src/a/x.cpp": '#include "x.h"\n#include "a/x.h"\n', "src/a/x.h": ""},
     [], 0, "include_floors: 1 folders, no cycle\n"),
    ("a nested folder is a folder of its own",
     {"src/platform/p.h": '#include "platform/sub/q.h"\n',
      "src/platform/sub/q.h": '#include "platform/p.h"\n'},
     [], 1,
     "include_floors: cycle of folders: src/platform -> src/platform/sub -> src/platform\n"
     "  src/platform -> src/platform/sub: src/platform/p.h:1\n"
     "  src/platform/sub -> src/platform: src/platform/sub/q.h:1\n"),
    ("the CUDA stand-in's include/ and detail/ are one folder",
     {"src/platform/cuda_host/launch.cpp": '#include "detail/faults.h"\n',
      "src/platform/cuda_host/detail/faults.h": '#include "cuda_host/backend.h"\n',
      "src/platform/cuda_host/include/cuda_host/backend.h": '#include "../../detail/faults.h"\n'},
     [], 0, "include_floors: 1 folders, no cycle\n"),
    ("an angle include of the CUDA stand-in counts",
     {"src/gpu/k.cu": "#include <cuda_runtime.h>\n",
      "src/gpu/k.h": "",
      "src/platform/cuda_host/include/cuda_runtime.h": "",
      "src/platform/cuda_host/device.cpp": '#include "gpu/k.h"\n'},
     [], 1,
     "include_floors: cycle of folders: src/gpu -> src/platform/cuda_host -> src/gpu\n"
     "  src/gpu -> src/platform/cuda_host: src/gpu/k.cu:1\n"
     "  src/platform/cuda_host -> src/gpu: src/platform/cuda_host/device.cpp:1\n"),
    # <b/y.h> would close a cycle if angle includes were looked up in src/.
    ("system and library includes are not ours",
     {"src/a/x.h": '#include <vector>\n#include <b/y.h>\n#include "zlib.h"\n#include "../../../outside.h"\n',
      "src/b/y.h": '#include "a/x.h"\n',
      "../outside.h": ""},
     [], 0, "include_floors: 2 folders, no cycle\n"),
]


class IncludeFloors(unittest.TestCase):
    def test_cases(self):
        for name, files, arguments, status, output in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                root = os.path.join(scratch, "project")
                for path, text in files.items():
                    full = os.path.normpath(os.path.join(root, path))
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "w", encoding="utf-8") as file:
                        file.write(text)
                run = subprocess.run([sys.executable, SCRIPT, "--root", root, *arguments],
                                     capture_output=True, text=True, check=False)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (status, output, ""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
