#!/usr/bin/env python3
"""Opens canio-trace --trace-event's timeline of a two-thread host with one
injected fault in a real viewer (tests/tools/viewer/open_timeline.js:
speedscope in headless Chromium), and fails when the import shows an error
or the viewer's list of threads lacks one of the session's threads. Keeps
the screenshots in VIEWER_DIR (timeline.png, the list; timeline-chart.png, a
worker's chart).

usage: check_timeline_viewer.py LINUX_BUILD_DIR VIEWER_DIR
(VIEWER_DIR as scripts/viewer-setup made it)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_trace  # noqa: E402


def main():
    build, viewer = (os.path.abspath(a) for a in sys.argv[1:3])
    library = os.path.join(build, "libcanio.so.0")
    tool = os.path.join(build, "tools", "canio-trace")
    chromium = shutil.which("chromium")
    os.environ["PYTHONPATH"] = os.path.join(build, "python")
    with tempfile.TemporaryDirectory() as folder:
        trace, timeline = os.path.join(folder, "threads.jsonl"), os.path.join(folder, "threads.json")
        check_trace.record_threads(library, trace)
        subprocess.run([tool, "--trace-event", timeline, trace], check=True, timeout=60)
        with open(timeline) as f:
            events = json.load(f)["traceEvents"]
        threads = sorted({(e["pid"], e["tid"]) for e in events if e["ph"] == "X"})
        modules = os.path.join(viewer, "node_modules")
        r = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "viewer", "open_timeline.js"),
                            chromium, os.path.join(modules, "speedscope", "dist", "release"), timeline,
                            os.path.join(viewer, "timeline.png")] + ["%d:%d" % t for t in threads],
                           env=dict(os.environ, NODE_PATH=modules), timeout=300)
    return r.returncode


if __name__ == "__main__":
    sys.exit(main())
