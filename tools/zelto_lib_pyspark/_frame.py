"""Tables and the data-frame context of a notebook: reading source tables, selecting and aligning
columns, filtering rows, running SQL over source tables, and writing target tables.

The stand-in reads one CSV file per source table from the input folder (header row, empty field = NULL)
and writes one CSV file per target table into the output folder when the notebook's frame block ends.
"""

import csv as _csv
import itertools as _itertools
import os as _os
import re as _re
import sqlite3 as _sqlite3
import datetime as _dt
from decimal import Decimal

import pandas as _pd

from . import _values
from ._column import Col, Cols, length_of

_SETTINGS = {"input": None, "output": None}
_ROW_IDS = _itertools.count(1)


def configure(input_dir, output_dir):
    """Where the notebook's source tables are read and its target tables written."""
    _SETTINGS["input"] = input_dir
    _SETTINGS["output"] = output_dir


def _new_ids(n):
    return [next(_ROW_IDS) for _ in range(n)]


class ZtTable:
    """The rows of one instance of a mapping. Column names keep their case; lookups ignore it. Row ids
    follow rows through selections and filters, so tables derived from the same rows align."""

    def __init__(self, columns, ids, kinds=None):
        self._df = _pd.DataFrame({name: _pd.Series(values, index=ids, dtype=object)
                                  for name, values in columns.items()}, index=_pd.Index(ids, dtype=object))
        if not columns:
            self._df = _pd.DataFrame(index=_pd.Index(ids, dtype=object))
        self._kinds = dict(kinds or {})

    # ---- columns ----

    @property
    def ids(self):
        return list(self._df.index)

    @property
    def names(self):
        return list(self._df.columns)

    def __len__(self):
        return len(self._df.index)

    def _actual(self, name):
        lowered = str(name).lower()
        for column in self._df.columns:
            if column.lower() == lowered:
                return column
        return None

    def has(self, name):
        return self._actual(name) is not None

    def column(self, name):
        actual = self._actual(name)
        if actual is None:
            raise KeyError("no column %r (columns: %s)" % (name, ", ".join(self._df.columns)))
        return Col(list(self._df[actual]), kind=self._kinds.get(actual.lower()))

    def set_column(self, name, value):
        col = Col.of(value)
        n = len(self._df.index)
        values = [col.values[0]] * n if col.scalar else list(col.values)
        if len(values) != n:
            raise ValueError("column %r has %d values for %d rows" % (name, len(values), n))
        actual = self._actual(name) or name
        self._df[actual] = _pd.Series(values, index=self._df.index, dtype=object)

    def cols(self):
        return Cols(self)

    def rows(self):
        """The rows as dictionaries (column name to value)."""
        names = self.names
        return [dict(zip(names, row)) for row in self._df.itertuples(index=False, name=None)]

    # ---- derived tables ----

    def select(self, mapping, types=None):
        """A table of the columns of `mapping` (new name to the column it reads, or None for NULL), each
        converted to its type word in `types` when given."""
        kinds = {str(k).lower(): _values.kind_of(v) for k, v in (types or {}).items()}
        ids = self.ids
        columns = {}
        for name, source in mapping.items():
            values = [None] * len(ids) if source is None else self.column(source).values
            kind = kinds.get(str(name).lower())
            if kind is not None:
                values = [_values.cast(v, kind) for v in values]
            columns[name] = values
        return ZtTable(columns, ids, kinds)

    def where(self, condition):
        """The rows for which `condition` is TRUE (NULL counts as FALSE)."""
        col = Col.of(condition)
        n = len(self)
        keep = [_values.truth(col.value_at(i)) is True for i in range(n)] if n else []
        return self._subset(keep)

    def _subset(self, keep):
        table = ZtTable.__new__(ZtTable)
        table._df = self._df[keep] if len(keep) else self._df.iloc[0:0]
        table._kinds = dict(self._kinds)
        return table

    def with_ids(self, ids):
        """The same columns over new row ids (rows that are no longer the upstream's rows)."""
        table = ZtTable.__new__(ZtTable)
        table._df = self._df.copy()
        table._df.index = _pd.Index(ids, dtype=object)
        table._kinds = dict(self._kinds)
        return table


def _read_csv(table, types):
    folder = _SETTINGS["input"]
    if folder is None:
        raise RuntimeError("zelto_lib_pyspark: no input folder configured")
    wanted = table.lower() + ".csv"
    path = None
    for name in sorted(_os.listdir(folder)):
        if name.lower() == wanted:
            path = _os.path.join(folder, name)
            break
    if path is None:
        raise FileNotFoundError("source table %r: no file %s in %s" % (table, wanted, folder))
    kinds = {str(k).lower(): _values.kind_of(v) for k, v in (types or {}).items()}
    with open(path, newline="", encoding="utf-8") as handle:
        reader = _csv.reader(handle)
        header = next(reader, [])
        rows = list(reader)
    columns = {}
    for i, name in enumerate(header):
        kind = kinds.get(name.lower())
        values = []
        for row in rows:
            text = row[i] if i < len(row) else ""
            value = None if text == "" else text
            values.append(_values.cast(value, kind) if kind is not None else value)
        columns[name] = values
    return ZtTable(columns, _new_ids(len(rows)), kinds)


def _sqlite_value(value):
    if isinstance(value, Decimal):
        return float(value) if value != value.to_integral_value() else int(value)
    if isinstance(value, _dt.datetime):
        return _values.date_text(value)
    if isinstance(value, bool):
        return int(value)
    return value


class ZtDataFrame:
    """The data-frame context of a notebook: `with ZtDataFrame() as frame:`. Target tables are written
    when the block ends without an error."""

    def __init__(self):
        self._outputs = {}

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self._write_outputs()
        return False

    # ---- reading ----

    def data(self, input, types=None):  # noqa: A002 - the generated code names it so
        """The rows of a source table, columns converted to their type words in `types`."""
        return _read_csv(input, types)

    def sql(self, query, tables, params=None):
        """The rows of an SQL query over source tables (name in the query to its table); `params` binds
        the query's named markers (":NAME")."""
        connection = _sqlite3.connect(":memory:")
        # Functions the queries of source qualifiers use that SQLite lacks, as the source database has them.
        connection.create_function(
            "CONCAT", -1, lambda *a: None if all(v is None for v in a) else "".join(str(v) for v in a if v is not None))
        try:
            for name, table in tables.items():
                names = table.names
                columns = ", ".join('"%s"' % c.replace('"', '""') for c in names) or '"_empty"'
                connection.execute('CREATE TABLE "%s" (%s)' % (name.replace('"', '""'), columns))
                if names:
                    marks = ", ".join("?" for _ in names)
                    connection.executemany(
                        'INSERT INTO "%s" VALUES (%s)' % (name.replace('"', '""'), marks),
                        [[_sqlite_value(row[c]) for c in names] for row in table.rows()])
                # A query may name the table with its schema: the stand-in has none.
                query = _re.sub(r"[\w$#]+\.(%s)\b" % _re.escape(name), r"\1", query, flags=_re.IGNORECASE)
            bound = {k: _sqlite_value(v.values[0] if isinstance(v, Col) else v) for k, v in (params or {}).items()}
            cursor = connection.execute(query, bound)
            header = [d[0] for d in cursor.description]
            rows = cursor.fetchall()
        finally:
            connection.close()
        columns = {name: [row[i] for row in rows] for i, name in enumerate(header)}
        return ZtTable(columns, _new_ids(len(rows)))

    def empty(self, columns):
        """A table without rows."""
        return ZtTable({name: [] for name in columns}, [])

    def align(self, *tables):
        """The columns of several tables of the same rows side by side (rows present in all of them)."""
        first = tables[0]
        common = set(first.ids)
        for table in tables[1:]:
            common &= set(table.ids)
        ids = [i for i in first.ids if i in common]
        columns = {}
        kinds = {}
        for table in tables:
            positions = {row_id: n for n, row_id in enumerate(table.ids)}
            for name in table.names:
                values = table.column(name).values
                columns[name] = [values[positions[i]] for i in ids]
            kinds.update(table._kinds)
        return ZtTable(columns, ids, kinds)

    # ---- writing ----

    def output(self, table, data, mode=None, keys=None, **options):
        """Writes the rows of `data` into the target table `table`. With mode 'upsert' a row replaces
        the earlier row of the same key."""
        target = self._outputs.setdefault(table, {"columns": [], "rows": []})
        for name in data.names:
            if name not in target["columns"]:
                target["columns"].append(name)
        rows = data.rows()
        if mode == "upsert" and keys:
            def key_of(row):
                return tuple(_values.csv_text(row.get(k)) for k in keys)
            new_keys = {key_of(row) for row in rows}
            target["rows"] = [row for row in target["rows"] if key_of(row) not in new_keys]
            latest = {}
            for row in rows:
                latest[key_of(row)] = row
            rows = list(latest.values())
        target["rows"].extend(rows)

    def _write_outputs(self):
        folder = _SETTINGS["output"]
        if folder is None:
            return
        _os.makedirs(folder, exist_ok=True)
        for table, target in self._outputs.items():
            path = _os.path.join(folder, table + ".csv")
            with open(path, "w", newline="", encoding="utf-8") as handle:
                writer = _csv.writer(handle)
                writer.writerow(target["columns"])
                for row in target["rows"]:
                    writer.writerow([_values.csv_text(row.get(c)) for c in target["columns"]])


__all__ = ["ZtDataFrame", "ZtTable", "configure", "length_of"]
