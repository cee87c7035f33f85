"""The JSON of real runs validates against docs/tallyrix.schema.json.

usage: check_json_schema.py TALLYRIX_BINARY SOURCE_DIR
"""

import json
import os
import sys

import sample_run

try:
    import jsonschema
except ImportError:
    print("SKIP: python3-jsonschema is not installed")
    sys.exit(sample_run.SKIP)


def main(binary, source_dir):
    with open(os.path.join(source_dir, "docs", "tallyrix.schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema, format_checker=validator_class.FORMAT_CHECKER)

    failures = 0
    for case in ("compact-with-mailer", "expanded-alone", "with-history"):
        with sample_run.scratch() as tmp:
            sample = sample_run.copy_sample(source_dir, tmp)
            if case == "expanded-alone":
                sample_run.use_expanded_log_without_mailer(sample)
            history = ("--history", "history.sqlite") if case == "with-history" else ()
            done = sample_run.run(binary, sample, *history, "--json", "out.json")
            if done.returncode != 0:
                print(f"{case}: exit status {done.returncode}: {done.stderr!r}")
                failures += 1
                continue
            with open(os.path.join(sample, "out.json"), encoding="utf-8") as f:
                document = json.load(f)
            errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
            for error in errors:
                print(f"{case}: {'/'.join(map(str, error.path))}: {error.message}")
            failures += len(errors)
            logs = [log["log"] for log in document["logs"]]
            want = ["activity"] if case == "expanded-alone" else ["activity", "mailer"]
            if ("history" in document) != (case == "with-history"):
                print(f"{case}: a history member only with --history")
                failures += 1
            if logs != want:
                print(f"{case}: logs {logs}, expected {want}")
                failures += 1
            print(f"{case}: {len(errors)} schema errors")

            # The schema must also turn away what is not this layout...
            broken = json.loads(json.dumps(document))
            del broken["schema"]
            broken["calls"]["byHour"] = broken["calls"]["byHour"][:23]
            broken["counterGroups"][0]["counters"][0]["value"] = "19"
            found = {e.validator for e in validator.iter_errors(broken)}
            if not {"required", "minItems", "type"} <= found:
                print(f"{case}: a broken document gave only {sorted(found)}")
                failures += 1
            # ...and take members a later program of the same version adds.
            extended = json.loads(json.dumps(document))
            extended["dashboardNote"] = "added"
            extended["counters"]["baud28800"] = 1
            extended["run"]["timeZone"] = "Europe/Amsterdam"
            extended["counterGroups"][0]["counters"][0]["unit"] = "calls"
            added = [e.message for e in validator.iter_errors(extended)]
            if added:
                print(f"{case}: members added within the version were refused: {added}")
                failures += 1

            # One counter in the groups for every counter, with its value.
            grouped = {c["name"]: c["value"] for g in document["counterGroups"] for c in g["counters"]}
            if grouped != document["counters"]:
                print(f"{case}: counterGroups and counters differ")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
