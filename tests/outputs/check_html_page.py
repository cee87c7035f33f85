"""The web page of the sample installation, checked by a validator and in a
real browser: tidy finds no error, and the DOM that headless Chromium builds
holds the report text and every chart with the right bars. Screenshots of
the page at desktop and phone width are left in OUT_DIR (sample-page.png is
the one docs/outputs.md shows, copied to docs/ when
TALLYRIX_UPDATE_SCREENSHOT is set).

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


def bars(figure):
    return {e["attrs"]["data-label"]: e for e in figure["children"][1]["children"]
            if e["tag"] == "g" and "bar" in e["attrs"].get("class", "")} if figure else {}


def rect_of(bar, cls=None):
    for child in bar["children"]:
        if child["tag"] == "rect" and (cls is None or child["attrs"].get("class") == cls):
            return child["attrs"]
    return {}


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
        for name, size in (("sample-page.png", "1000,3800"), ("sample-page-phone.png", "412,2400")):
            shot = chromium(browser, profile, "--hide-scrollbars", "--window-size=" + size,
                            "--screenshot=" + os.path.join(out_dir, name), url)
            if shot.returncode != 0 or not os.path.getsize(os.path.join(out_dir, name)):
                problems.append(f"no screenshot {name}")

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
    coloured = [e for e in dom.elements if e["tag"] == "span" and e["attrs"].get("class") == "ansi"]
    if len(coloured) != 111:
        problems.append(f"{len(coloured)} coloured report lines, expected 111")

    # label: expected count, and the bar's length in units of the chart's
    # largest bar (400 units for the chart's largest count)
    horizontal = {
        "chart-speed": {"2400": (5, "400.00"), "9600": (4, "320.00"), "19200": (1, "80.00"),
                        "300": (1, "80.00")},
        "chart-type": {"ARQ": (17, "400.00"), "EMSI": (13, "305.88"), "HST": (3, "70.59"),
                       "NonIEMSI": (11, "258.82")},
        "chart-files": {"Mail bundles": (8, "400.00"), "ZIP": (2, "100.00"), "ZOO": (1, "50.00")},
        "chart-mailer": {"FroDo Commercial": (3, "400.00"), "FroDo NC": (3, "400.00"),
                         "BinkleyTerm": (1, "133.33")},
    }
    for chart, expected in horizontal.items():
        found = bars(dom.by_id(chart))
        if not found:
            problems.append(f"{chart}: no bars")
            continue
        for label, (count, width) in expected.items():
            bar = found.get(label)
            if bar is None:
                problems.append(f"{chart}: no bar {label!r}")
                continue
            value_text = [c["text"] for c in bar["children"] if c["attrs"].get("class") == "value"]
            if bar["attrs"].get("data-value") != str(count) or value_text != [str(count)]:
                problems.append(f"{chart} {label}: shows {value_text}, expected {count}")
            if rect_of(bar).get("width") != width:
                problems.append(f"{chart} {label}: bar {rect_of(bar).get('width')}, expected {width}")
    if set(bars(dom.by_id("chart-speed"))) != {"300", "1200", "2400", "4800", "9600", "12000", "14400",
                                                "16800", "19200"}:
        problems.append("chart-speed: not every speed of the log")

    # Columns are 160 units high for the chart's largest total.
    columns = {
        "chart-hour": {"01": (0, 3, "0.00", "80.00"), "03": (6, 0, "160.00", "0.00"),
                       "02": (2, 1, "53.33", "26.67"), "18": (0, 0, "0.00", "0.00")},
        "chart-date": {"1993-06-01": (6, 1, "120.00", "20.00"), "1993-06-02": (7, 1, "140.00", "20.00"),
                       "1993-06-03": (2, 2, "40.00", "40.00")},
    }
    for chart, expected in columns.items():
        found = bars(dom.by_id(chart))
        for label, (received, made, received_height, made_height) in expected.items():
            bar = found.get(label)
            if bar is None:
                problems.append(f"{chart}: no column {label!r}")
                continue
            got = (bar["attrs"].get("data-received"), bar["attrs"].get("data-made"),
                   rect_of(bar, "received").get("height"), rect_of(bar, "made").get("height"))
            if got != (str(received), str(made), received_height, made_height):
                problems.append(f"{chart} {label}: {got}, expected "
                                f"{(received, made, received_height, made_height)}")
    if len(bars(dom.by_id("chart-hour"))) != 24 or len(bars(dom.by_id("chart-date"))) != 3:
        problems.append("chart-hour needs 24 columns and chart-date 3")

    if os.environ.get("TALLYRIX_UPDATE_SCREENSHOT"):
        shutil.copy(os.path.join(out_dir, "sample-page.png"), os.path.join(source_dir, "docs"))

    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems; screenshots in {out_dir}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
