#!/usr/bin/env python3
"""Runs a generated notebook locally with the runtime stand-in tools/zelto_lib_pyspark.

    run_notebook.py NOTEBOOK --input DIR --output DIR [--param NAME=VALUE ...]

Reads one CSV file per source table from the input folder (named after the table, header row, empty
field = NULL) and writes one CSV file per target table into the output folder in the same form. The
notebook platform's globals are stood in for: `dbutils.widgets` (values from --param, else the widget's
default), `spark` (not available) and `display` (prints). Exits with 1 when the notebook fails.
"""

import argparse
import builtins
import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))


class _Widgets:
    def __init__(self, values):
        self._values = dict(values)
        self._defaults = {}

    def text(self, name, default="", label=""):
        self._defaults[name] = default

    def get(self, name):
        if name in self._values:
            return self._values[name]
        if name in self._defaults:
            return self._defaults[name]
        raise KeyError("no widget %r" % name)


class _DbUtils:
    def __init__(self, values):
        self.widgets = _Widgets(values)


class _NoSpark:
    def __getattr__(self, name):
        raise RuntimeError("spark is not available in the local stand-in (spark.%s)" % name)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("notebook")
    parser.add_argument("--input", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--param", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args(argv)

    values = {}
    for item in args.param:
        name, _, value = item.partition("=")
        values[name] = value

    sys.path.insert(0, HERE)
    sys.path.insert(0, os.path.dirname(os.path.abspath(args.notebook)))
    import zelto_lib_pyspark

    zelto_lib_pyspark.configure(os.path.abspath(args.input), os.path.abspath(args.output))
    builtins.dbutils = _DbUtils(values)
    builtins.spark = _NoSpark()
    builtins.display = print

    with open(args.notebook, encoding="utf-8") as handle:
        source = handle.read()
    try:
        code = compile(source, args.notebook, "exec")
        exec(code, {"__name__": "__main__", "__file__": args.notebook})
    except Exception:  # the notebook's own failure: report it and fail
        traceback.print_exc()
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
