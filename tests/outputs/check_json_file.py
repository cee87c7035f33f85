"""JSON documents validate against a JSON Schema.

usage: check_json_file.py SCHEMA DOCUMENT...

A DOCUMENT given as invalid:PATH must fail to validate instead, by a
missing member and a pattern at least.
"""

import json
import sys

SKIP = 77

try:
    import jsonschema
except ImportError:
    print("SKIP: python3-jsonschema is not installed")
    sys.exit(SKIP)


def main(schema_path, *documents):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema, format_checker=validator_class.FORMAT_CHECKER)
    failures = 0
    for path in documents:
        invalid = path.startswith("invalid:")
        if invalid:
            path = path[len("invalid:"):]
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
        if invalid:
            found = {e.validator for e in errors}
            if not {"required", "pattern"} <= found:
                print(f"{path}: a broken document gave only {sorted(found)}")
                failures += 1
            continue
        for error in errors:
            print(f"{path}: {'/'.join(map(str, error.path))}: {error.message}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
