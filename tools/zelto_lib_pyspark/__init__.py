"""Local stand-in of the runtime library zelto_lib_pyspark, over pandas, for running generated notebooks
in tests: the same names and calls as the notebooks use, computing the values the ETL tool computes (as
the function table of the code generators states them).

It is not the production library: it reads source tables from CSV files and writes target tables to CSV
files (see tools/run_notebook.py), and it runs in one process on small data.
"""

from ._column import Col
from ._frame import ZtDataFrame, ZtHash, ZtSequence, ZtTable, configure
from ._functions import ZtFunctions

__all__ = ["Col", "ZtDataFrame", "ZtHash", "ZtSequence", "ZtTable", "ZtFunctions", "configure"]
