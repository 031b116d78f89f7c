"""Tables and the data-frame context of a notebook: reading source tables, selecting and aligning
columns, filtering rows, running Spark SQL over source tables, and writing target tables.

The stand-in reads one CSV file per source table from the input folder (header row, empty field = NULL)
and writes one CSV file per target table into the output folder when the notebook's frame block ends.
"""

import csv as _csv
import itertools as _itertools
import os as _os
from decimal import Decimal

import pandas as _pd

from . import _spark_sql, _values
from ._column import Col, Cols, column, length_of

_SETTINGS = {"input": None, "output": None}
# The column of a reject table that says why each row was rejected.
_REASON = "reject_reason"
_ROW_IDS = _itertools.count(1)


def configure(input_dir, output_dir):
    """Where the notebook's source tables are read and its target tables written."""
    _SETTINGS["input"] = input_dir
    _SETTINGS["output"] = output_dir


def _new_ids(n):
    return [next(_ROW_IDS) for _ in range(n)]


class ZtTable:
    """The rows of one instance of a mapping. Column names keep their case; lookups ignore it. Row ids
    follow rows through selections and filters, so tables derived from the same rows align.

    Rows may carry marks: the action an Update Strategy gives each row (0 insert, 1 update, 2 delete,
    3 reject; None for a row without one) and, for a rejected row, why. A row rejected before an Update Strategy stays rejected, and
    the target writes rejected rows into its reject table."""

    def __init__(self, columns, ids, kinds=None):
        self._df = _pd.DataFrame({name: _pd.Series(values, index=ids, dtype=object)
                                  for name, values in columns.items()}, index=_pd.Index(ids, dtype=object))
        if not columns:
            self._df = _pd.DataFrame(index=_pd.Index(ids, dtype=object))
        self._kinds = dict(kinds or {})
        self._actions = None  # per row, or None when no row is marked
        self._reasons = None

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
        for i, value in enumerate(values):
            if isinstance(value, _values.RowReject):
                self._reject(i, value.reason)
                values[i] = None
            else:
                _values.checked(value)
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
        table = ZtTable(columns, ids, kinds)
        return self._marks_onto(table, range(len(ids)))

    def where(self, condition):
        """The rows for which `condition` is TRUE (NULL counts as FALSE); a row whose condition is rejected
        stays, rejected."""
        col = column(condition, "where()")
        n = len(self)
        keep, rejects = [], []
        for i in range(n):
            value = col.value_at(i)
            if isinstance(value, _values.RowReject):
                rejects.append((sum(keep), value.reason))
                keep.append(True)
            else:
                keep.append(_values.truth(value) is True)
        table = self._subset(keep)
        for position, reason in rejects:
            table._reject(position, reason)
        return table

    # ---- row marks ----

    def _marks_onto(self, table, positions):
        """`table` (of this table's rows at `positions`) with their marks."""
        table._actions = None if self._actions is None else [self._actions[p] for p in positions]
        table._reasons = None if self._reasons is None else [self._reasons[p] for p in positions]
        return table

    def _reject(self, position, reason):
        if self._actions is None:
            self._actions = [None] * len(self)
        if self._reasons is None:
            self._reasons = [None] * len(self)
        self._actions[position] = 3
        self._reasons[position] = reason

    def _mark(self, position):
        """(action, reason) of the row at `position`; None when it has no mark."""
        if self._actions is None or self._actions[position] is None:
            return None
        return self._actions[position], None if self._reasons is None else self._reasons[position]

    def _set_marks(self, marks):
        """Marks the rows by `marks` (per row, (action, reason) or None)."""
        if all(m is None for m in marks):
            self._actions = self._reasons = None
            return self
        self._actions = [None if m is None else m[0] for m in marks]
        self._reasons = [None if m is None else m[1] for m in marks]
        return self

    def rejected(self, position):
        return self._actions is not None and self._actions[position] == 3

    def _subset(self, keep):
        table = ZtTable.__new__(ZtTable)
        table._df = self._df[keep] if len(keep) else self._df.iloc[0:0]
        table._kinds = dict(self._kinds)
        return self._marks_onto(table, [p for p, k in enumerate(keep) if k])

    def _reordered(self, positions):
        table = ZtTable.__new__(ZtTable)
        table._df = self._df.iloc[positions]
        table._kinds = dict(self._kinds)
        return self._marks_onto(table, positions)

    def reorder(self, names):
        """The same rows with the columns in the order of `names`."""
        table = self._reordered(list(range(len(self))))
        table._df = table._df[[self._actual(n) for n in names]]
        return table

    def with_columns(self, mapping):
        """A copy with further columns: values, columns, or functions of the row count (a sequence)."""
        table = self._reordered(list(range(len(self))))
        for name, value in mapping.items():
            table.set_column(name, value(len(table)) if callable(value) else value)
        return table

    def sort(self, columns, ascending=None):
        """The rows ordered by `columns` (NULL first when ascending), stable."""
        ascending = ascending or [True] * len(columns)
        positions = list(range(len(self)))
        for name, up in reversed(list(zip(columns, ascending))):
            values = self.column(name).values
            present = [p for p in positions if values[p] is not None]
            missing = [p for p in positions if values[p] is None]
            present.sort(key=lambda p: _sort_key(values[p]), reverse=not up)
            positions = missing + present if up else present + missing
        return self._reordered(positions)

    def distinct(self):
        """The first row of each set of equal rows."""
        seen = set()
        keep = []
        for row in self._df.itertuples(index=False, name=None):
            key = tuple(_values.csv_text(v) for v in row)
            keep.append(key not in seen)
            seen.add(key)
        return self._subset(keep)

    def with_action(self, action):
        """The rows with the action an Update Strategy gives each (DD_INSERT 0 ... DD_REJECT 3; NULL inserts);
        a row rejected before stays rejected."""
        col = column(action, "with_action()")
        table = self._reordered(list(range(len(self))))
        marks = []
        for i in range(len(self)):
            if self.rejected(i):
                marks.append(self._mark(i))
                continue
            value = col.value_at(i)
            if isinstance(value, _values.RowReject):
                marks.append((3, value.reason))
                continue
            marks.append((int(_values.to_decimal(_values.checked(value)) or 0) if value is not None else 0, None))
        table._set_marks(marks)
        return table

    def aggregate(self, by, ports):
        """One row per group of equal `by` values (one group when `by` is empty): each port's function of
        the group's columns, an aggregate's value or, for a plain value, the group's last row's. Groups
        come in the order their last rows come, as the tool hands on a group once its rows are in. A
        rejected row takes no part: the tool drops it where it is rejected."""
        from . import _functions
        groups = {}
        for position in range(len(self)):
            if self.rejected(position):
                continue
            key = tuple(_values.csv_text(self.column(b).values[position]) for b in by)
            groups.setdefault(key, []).append(position)
        columns = {name: [] for name in ports}
        for positions in sorted(groups.values(), key=lambda group: group[-1]):
            part = self._reordered(positions)
            _functions.GROUP["rows"] = len(part)
            try:
                for name, fn in ports.items():
                    col = column(fn(part.cols()), "the aggregate port %r" % name)
                    value = col.values[0] if col.scalar else (col.values[-1] if col.values else None)
                    columns[name].append(_values.checked(value))
            finally:
                _functions.GROUP["rows"] = None
        return ZtTable(columns, _new_ids(len(groups)), self._kinds)

    def normalize(self, occurrences, ids=(), keys=None):
        """One row per occurrence of each row: `occurrences` gives, per occurrence, each output column's
        input column (or None); each `ids` column numbers the occurrence (from 1) and each `keys` column
        numbers the input row (from its start value)."""
        keys = keys or {}
        names = list(occurrences[0]) if occurrences else []
        columns = {n: [] for n in names + list(ids) + list(keys)}
        marks = []
        for position in range(len(self)):
            for k, mapping in enumerate(occurrences):
                marks.append(self._mark(position))
                for name, source in mapping.items():
                    columns[name].append(None if source is None else self.column(source).values[position])
                for name in ids:
                    columns[name].append(k + 1)
                for name, start in keys.items():
                    columns[name].append(start + position)
        return ZtTable(columns, _new_ids(len(self) * len(occurrences)))._set_marks(marks)

    def rank(self, by, n, top=True, partition=(), index=None):
        """The `n` rows of each partition ranked first by `by` (descending when `top`), as the tool's Rank
        gives them: tied rows share a rank and the next rank is skipped (1, 1, 3), and of rows tied at the
        cut the first to come are kept. `index` names the column that receives the rank."""
        values = self.column(by).values
        keys = [tuple(_values.csv_text(self.column(p).values[i]) for p in partition) for i in range(len(self))]
        ranks = []
        for i in range(len(self)):
            if values[i] is None:
                ranks.append(None)
                continue
            peers = [values[j] for j in range(len(self)) if keys[j] == keys[i] and values[j] is not None]
            better = sum(1 for v in peers if (_sort_key(v) > _sort_key(values[i]) if top else
                                              _sort_key(v) < _sort_key(values[i])))
            ranks.append(better + 1)
        # Per partition, the rows in rank order (ties in the order they come), up to `n` of them.
        keep = [False] * len(self)
        taken = {}
        for i in sorted((i for i in range(len(self)) if ranks[i] is not None), key=lambda i: (ranks[i], i)):
            if taken.get(keys[i], 0) < int(n):
                keep[i] = True
                taken[keys[i]] = taken.get(keys[i], 0) + 1
        table = self._reordered(list(range(len(self))))
        if index:
            table.set_column(index, Col(ranks))
        return table._subset(keep)

    def actions(self):
        return self._actions

    def reasons(self):
        return self._reasons

    def with_ids(self, ids):
        """The same columns over new row ids (rows that are no longer the upstream's rows)."""
        table = ZtTable.__new__(ZtTable)
        table._df = self._df.copy()
        table._df.index = _pd.Index(ids, dtype=object)
        table._kinds = dict(self._kinds)
        return self._marks_onto(table, range(len(self)))


def _sort_key(value):
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, Decimal):
        return float(value)
    return value


def _find_input(table):
    folder = _SETTINGS["input"]
    wanted = table.lower() + ".csv"
    if folder is not None:
        for name in sorted(_os.listdir(folder)):
            if name.lower() == wanted:
                return _os.path.join(folder, name)
    return None


def _read_csv(table, types):
    path = _find_input(table)
    if path is None:
        raise FileNotFoundError("table %r: no file %s.csv in %s" % (table, table.lower(), _SETTINGS["input"]))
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


class ZtDataFrame:
    """The data-frame context of a notebook: `with ZtDataFrame() as frame:`. Target tables are written
    when the block ends without an error."""

    def __init__(self):
        self._outputs = {}
        self._truncated = set()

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

    def sql(self, query, tables=None, params=None):
        """The rows of a Spark SQL query over source tables (name in the query to its table; the stand-in
        also reads any other table the query names from its input folder); `params` binds the query's
        named markers (":NAME"), which IDENTIFIER() reads as names."""
        bound = {k: v.values[0] if isinstance(v, Col) else v for k, v in (params or {}).items()}

        def read(name):
            return _read_csv(name, None) if _find_input(name) else None
        header, rows = _spark_sql.run(query, tables, bound, read)
        columns = {name: [row[i] for row in rows] for i, name in enumerate(header)}
        return ZtTable(columns, _new_ids(len(rows)))

    def empty(self, columns):
        """A table without rows."""
        return ZtTable({name: [] for name in columns}, [])

    def align(self, *tables):
        """The columns of several tables of the same rows side by side (rows present in all of them). A row
        rejected in one of them is rejected; otherwise it has the first action a table gives it."""
        first = tables[0]
        common = set(first.ids)
        for table in tables[1:]:
            common &= set(table.ids)
        ids = [i for i in first.ids if i in common]
        columns = {}
        kinds = {}
        marks = [None] * len(ids)
        for table in tables:
            positions = {row_id: n for n, row_id in enumerate(table.ids)}
            for name in table.names:
                values = table.column(name).values
                columns[name] = [values[positions[i]] for i in ids]
            kinds.update(table._kinds)
            for k, row_id in enumerate(ids):
                mark = table._mark(positions[row_id])
                if mark is not None and (marks[k] is None or (mark[0] == 3 and marks[k][0] != 3)):
                    marks[k] = mark
        return ZtTable(columns, ids, kinds)._set_marks(marks)

    def join(self, detail, master, condition, how="inner"):
        """The rows of a Joiner: each pair of a detail and a master row for which `condition` (a function of
        the joined columns) is TRUE; 'left' also keeps unmatched detail rows, 'right' unmatched master
        rows, 'outer' both (their other side NULL)."""
        names = detail.names + [n for n in master.names if n not in detail.names]
        detail_rows = detail.rows()
        # A rejected master row is not in the join's cache; a rejected detail row goes on alone, rejected.
        master_rows = [row for j, row in enumerate(master.rows()) if not master.rejected(j)]
        rows, marks, matched_master = [], [], set()
        for position, d in enumerate(detail_rows):
            if detail.rejected(position):
                rows.append({**{n: None for n in master.names}, **d})
                marks.append(detail._mark(position))
                continue
            candidates = ZtTable({n: [d.get(n)] * len(master_rows) if n in d else
                                  [m.get(n) for m in master_rows] for n in names}, list(range(len(master_rows))))
            verdict = column(condition(candidates.cols()), "the join condition") if master_rows else Col([])
            hits = [j for j in range(len(master_rows)) if _values.truth(verdict.value_at(j)) is True]
            for j in hits:
                rows.append({**master_rows[j], **d})
                matched_master.add(j)
            if not hits and how in ("left", "outer"):
                rows.append({**{n: None for n in master.names}, **d})
        if how in ("right", "outer"):
            for j, m in enumerate(master_rows):
                if j not in matched_master:
                    rows.append({**{n: None for n in detail.names}, **m})
        marks += [None] * (len(rows) - len(marks))
        table = ZtTable({n: [r.get(n) for r in rows] for n in names}, _new_ids(len(rows)),
                        {**master._kinds, **detail._kinds})
        return table._set_marks(marks)

    def union(self, *tables):
        """The rows of every table, one after the other, under the first table's columns."""
        names = tables[0].names if tables else []
        columns = {n: [] for n in names}
        marks = []
        for table in tables:
            for n in names:
                columns[n].extend(table.column(n).values if table.has(n) else [None] * len(table))
            marks += [table._mark(p) for p in range(len(table))]
        return ZtTable(columns, _new_ids(sum(len(t) for t in tables)))._set_marks(marks)

    def sequence(self, start=1, increment=1):
        """A Sequence Generator starting at `start`."""
        return ZtSequence(start, increment)

    # ---- writing ----

    def output(self, table, data, columns=None, mode=None, keys=None, updates=None, truncate=False, **options):
        """Writes the rows of `data` into the target table `table`, which starts with the rows of its file in
        the input folder, when there is one (the table as an earlier run left it), unless `truncate` empties
        it before its first write of this run.

        A row flagged by an Update Strategy does what its action says: an update replaces the rows of the
        same `keys` (without keys it matches none; `updates`: 'update', the default, writes nothing
        without a match, 'upsert' inserts then, 'insert' inserts every update), a delete removes them, and a rejected row goes to `table`__rejects
        with the reason in its column reject_reason ("DD_REJECT" for an Update Strategy's). A row without a
        flag is written as `mode` says: 'insert' (the default), 'update' or 'upsert' (as `updates` above),
        or 'delete'. `columns` names every column of the table in order; `data` holds the ones written (an
        update leaves the others as they are)."""
        if truncate and table not in self._truncated:
            self._target(table)["rows"] = []
            self._truncated.add(table)
        target = self._target(table)
        for name in list(columns or []) + data.names:
            if name not in target["columns"]:
                target["columns"].append(name)
        keys = list(keys or [])
        plain = {None: 0, "insert": 0, "update": 1, "upsert": 1, "delete": 2, "scd2": 0}
        if mode not in plain:
            raise ValueError("output %r: unknown mode %r" % (table, mode))
        if mode == "upsert":
            updates = "upsert"
        if updates not in (None, "update", "upsert", "insert"):
            raise ValueError("output %r: unknown way to write updates %r" % (table, updates))

        def same_key(existing, row):
            # Without keys an update or a delete matches no row.
            return bool(keys) and all(_values.csv_text(existing.get(k)) == _values.csv_text(row.get(k)) for k in keys)
        actions = [plain[mode] if a is None else a for a in data.actions() or [None] * len(data)]
        reasons = data.reasons() or [None] * len(data)
        for row, action, reason in zip(data.rows(), actions, reasons):
            if action == 3:
                rejects = self._target(table + "__rejects", data.names + [_REASON])
                for name in data.names + [_REASON]:
                    if name not in rejects["columns"]:
                        rejects["columns"].append(name)
                rejects["rows"].append({**row, _REASON: reason or "DD_REJECT"})
            elif action == 2:
                target["rows"] = [r for r in target["rows"] if not same_key(r, row)]
            elif action == 1 and updates != "insert":
                found = False
                for i, existing in enumerate(target["rows"]):
                    if same_key(existing, row):
                        target["rows"][i] = {**existing, **row}
                        found = True
                if not found and updates == "upsert":
                    target["rows"].append(row)
            else:
                target["rows"].append(row)

    def _target(self, table, columns=None):
        if table not in self._outputs:
            target = {"columns": list(columns or []), "rows": []}
            path = _find_input(table) if _SETTINGS["input"] else None
            if path is not None:
                existing = _read_csv(table, None)
                target["columns"] = existing.names
                target["rows"] = existing.rows()
            self._outputs[table] = target
        return self._outputs[table]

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


class ZtSequence:
    """The values of a Sequence Generator: NEXTVAL takes the next value for each row, CURRVAL is NEXTVAL
    plus the increment."""

    def __init__(self, start, increment):
        self._next = _values.to_decimal(start)
        self._increment = _values.to_decimal(increment)
        self._last = []

    def nextval(self, n):
        values = [self._next + i * self._increment for i in range(n)]
        self._next += n * self._increment
        self._last = values
        return Col([int(v) if v == v.to_integral_value() else v for v in values])

    def currval(self, n):
        values = self._last if len(self._last) == n else self.nextval(n).values
        return Col([v + self._increment for v in values])


class ZtHash:
    """A lookup: the rows of its table, probed per input row by `condition` (a function of the lookup
    columns and the input ports); `policy` picks among several matches ('first', 'last', 'any', 'error':
    the tool's Report Error, which rejects the input row). `inputs` names the input ports an unconnected
    call binds, `ret` its return port."""

    def __init__(self, table, condition, policy="first", inputs=(), ret=None):
        self._table = table
        self._condition = condition
        self._policy = policy
        self._inputs = list(inputs)
        self._ret = ret

    def find(self, data):
        """`data` (the input ports) with the lookup's columns of the matching row, NULL without one; a row
        that several rows match under Report Error is rejected, its lookup columns NULL."""
        lookup_rows = self._table.rows()
        names = self._table.names
        found = {n: [] for n in names}
        rejects = []
        for position, row in enumerate(data.rows()):
            match, reason = self._match(row, lookup_rows, names)
            if reason is not None:
                rejects.append((position, reason))
            for n in names:
                found[n].append(match.get(n) if match else None)
        table = data._reordered(list(range(len(data))))
        for n in names:
            if not table.has(n):
                table.set_column(n, Col(found[n]))
        for position, reason in rejects:
            table._reject(position, reason)
        return table

    def get(self, *args):
        """The return port's value for each row of the arguments (an unconnected lookup's call); a row that
        several rows match under Report Error is a rejected value, which rejects the row it is written in."""
        cols = [Col.of(a) for a in args]
        n = length_of(cols)
        count = 1 if n is None else n
        lookup_rows = self._table.rows()
        names = self._table.names
        values = []
        for i in range(count):
            row = {name: col.value_at(i) for name, col in zip(self._inputs, cols)}
            match, reason = self._match(row, lookup_rows, names)
            if reason is not None:
                values.append(_values.RowReject(reason))
            else:
                values.append(match.get(self._ret) if match and self._ret else None)
        return Col(values, scalar=n is None)

    def _match(self, row, lookup_rows, names):
        """The matching row chosen by the policy (None without one) and, when the policy rejects the input
        row, why."""
        if not lookup_rows:
            return None, None
        columns = {n: [r.get(n) for r in lookup_rows] for n in names}
        for key, value in row.items():
            if key not in columns:
                columns[key] = [value] * len(lookup_rows)
        verdict = column(self._condition(ZtTable(columns, list(range(len(lookup_rows)))).cols()),
                         "the lookup condition")
        hits = [lookup_rows[j] for j in range(len(lookup_rows)) if _values.truth(verdict.value_at(j)) is True]
        if not hits:
            return None, None
        if len(hits) > 1 and self._policy == "error":
            probe = ", ".join("%s=%s" % (k, _values.csv_text(v)) for k, v in row.items())
            return None, "lookup: %d rows match %s (policy Report Error)" % (len(hits), probe)
        return (hits[-1] if self._policy == "last" else hits[0]), None


__all__ = ["ZtDataFrame", "ZtTable", "ZtSequence", "ZtHash", "configure", "length_of"]
