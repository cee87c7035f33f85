"""The web page of the sample installation, checked by a validator and in a
real browser: tidy finds no error, and the DOM that headless Chromium builds
holds the report text and every chart with the right bars and numbers.
(The layout at phone and desktop widths, an accessibility audit and the
screenshots docs/outputs.md shows are tests/browser/check_page.mjs's.)

usage: check_html_page.py TALLYRIX_BINARY SOURCE_DIR OUT_DIR
"""

import html.parser
import os
import shutil
import subprocess
import sys

import sample_run


class Dom(html.parser.HTMLParser):
    """Elements with their attributes and text, as the browser serialised them."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.elements = []

    def handle_starttag(self, tag, attrs):
        element = {"tag": tag, "attrs": dict(attrs), "text": "", "parents": list(self.stack), "children": []}
        if self.stack:
            self.stack[-1]["children"].append(element)
        self.elements.append(element)
        if tag not in ("meta", "rect", "line", "br", "img", "input", "link"):
            self.stack.append(element)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if self.stack and self.stack[-1]["tag"] == tag:
            self.stack.pop()

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i]["tag"] == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        for element in self.stack:
            element["text"] += data

    def by_id(self, ident):
        return next((e for e in self.elements if e["attrs"].get("id") == ident), None)


def chromium_command():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def chromium(browser, profile, *args):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium will not start as root without it
    return subprocess.run([browser, *flags, *args], capture_output=True, timeout=180)


def rows_of(table):
    """A table's body rows as (row header text, [cell elements])."""
    found = []
    for e in table["children"] if table else []:
        for tr in (e["children"] if e["tag"] == "tbody" else []):
            heads = [c for c in tr["children"] if c["tag"] == "th"]
            cells = [c for c in tr["children"] if c["tag"] == "td"]
            if heads and cells:
                found.append((heads[0]["text"], cells))
    return found


def table_in(figure):
    return next((e for e in dom_elements_under(figure) if e["tag"] == "table"), None)


def dom_elements_under(element):
    for child in element["children"] if element else []:
        yield child
        yield from dom_elements_under(child)


def main(binary, source_dir, out_dir):
    browser = chromium_command()
    tidy = shutil.which("tidy")
    if not browser or not tidy:
        print("SKIP: needs chromium and tidy (.ci/run installs both)")
        return sample_run.SKIP
    os.makedirs(out_dir, exist_ok=True)
    problems = []

    with sample_run.scratch() as tmp:
        sample = sample_run.copy_sample(source_dir, tmp)
        done = sample_run.run(binary, sample, "--html", "page.html")
        if done.returncode != 0:
            print(f"exit status {done.returncode}: {done.stderr!r}")
            return 1
        page = os.path.join(sample, "page.html")

        checked = subprocess.run([tidy, "-errors", "-quiet", page], capture_output=True, text=True)
        if checked.returncode != 0:
            problems.append("tidy: " + checked.stderr.strip())

        profile = os.path.join(tmp, "profile")
        url = "file://" + page
        dumped = chromium(browser, profile, "--dump-dom", url)
        if dumped.returncode != 0 or not dumped.stdout:
            print("chromium --dump-dom failed:", dumped.stderr.decode(errors="replace")[-2000:])
            return 1

    dom = Dom()
    dom.feed(dumped.stdout.decode("utf-8"))

    report = dom.by_id("report")
    report_text = report["text"] if report else ""
    for line in ("Millbrook Board activity as of: Thu 03 Jun 93",
                 "\u2551       \u2502 Total System Calls (Rcvd + Made) ...    19 \u2502      \u2551",
                 "\u2551  Total Calls Rcvd ....    15  Total Calls Made....     4  \u2551",
                 "\u2551  Dutchie .............     1  FrontDoor ................  \u2551",
                 "\u2553" + "\u2500" * 59 + "\u2556"):
        if line not in report_text:
            problems.append(f"report text lacks {line!r}")
    # One block: no page-control byte drawn as a glyph (form feed, 0x01).
    if "\u2640" in report_text or "\u263a" in report_text:
        problems.append("the report shows its page-control bytes")
    if report_text.count("\n") != 111:
        problems.append(f"{report_text.count(chr(10))} report lines, expected 111")

    # label: expected count and its share of the chart's largest
    horizontal = {
        "chart-speed": {"2,400": (5, "1"), "9,600": (4, "0.8"), "19,200": (1, "0.2"), "300": (1, "0.2")},
        "chart-type": {"ARQ": (17, "1"), "EMSI": (13, "0.7647"), "HST": (3, "0.1765"),
                       "NonIEMSI": (11, "0.6471")},
        "chart-files": {"Mail bundles": (8, "1"), "ZIP": (2, "0.25"), "ZOO": (1, "0.125")},
        "chart-mailer": {"FroDo Commercial": (3, "1"), "FroDo NC": (3, "1"), "BinkleyTerm": (1, "0.3333")},
    }
    for chart, expected in horizontal.items():
        found = {label: cells for label, cells in rows_of(table_in(dom.by_id(chart)))}
        if not found:
            problems.append(f"{chart}: no bars")
            continue
        for label, (count, share) in expected.items():
            cells = found.get(label)
            if cells is None:
                problems.append(f"{chart}: no bar {label!r}")
                continue
            got = (cells[0]["text"], cells[0]["attrs"].get("style"))
            if got != (str(count), f"--share:{share}"):
                problems.append(f"{chart} {label}: {got}, expected {(count, share)}")
    speeds = {label for label, _ in rows_of(table_in(dom.by_id("chart-speed")))}
    if speeds != {"300", "1,200", "2,400", "4,800", "9,600", "12,000", "14,400", "16,800", "19,200"}:
        problems.append("chart-speed: not every speed of the log")

    # The numbers behind the column charts, as their tables give them.
    columns = {
        "chart-hour": {"01:00": (0, 3), "03:00": (6, 0), "02:00": (2, 1), "18:00": (0, 0)},
        "chart-date": {"1993-06-01": (6, 1), "1993-06-02": (7, 1), "1993-06-03": (2, 2)},
    }
    counts = {}
    for chart, expected in columns.items():
        found = {label: tuple(c["text"] for c in cells) for label, cells in rows_of(table_in(dom.by_id(chart)))}
        counts[chart] = len(found)
        for label, (received, made) in expected.items():
            if found.get(label) != (str(received), str(made)):
                problems.append(f"{chart} {label}: {found.get(label)}, expected {(received, made)}")
    if counts != {"chart-hour": 24, "chart-date": 3}:
        problems.append(f"chart-hour needs 24 rows and chart-date 3: {counts}")
    months = rows_of(dom.by_id("table-months"))
    if [(m, [c["text"] for c in cells]) for m, cells in months] != [("1993-06", ["15", "4", "19 (6.3)"])]:
        problems.append(f"table-months: {months}")

    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
