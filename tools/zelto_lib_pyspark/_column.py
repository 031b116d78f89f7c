"""Column expressions: a column's values in row order, or one value for every row.

Operators follow the tool: NULL in, NULL out for arithmetic and comparisons; AND, OR and NOT in
three-valued logic; a division by zero gives NULL.
"""

import datetime as _dt
import operator as _op
from decimal import Decimal

from . import _values


class Col:
    """The values of one column in row order; `scalar` columns hold one value for every row."""

    __slots__ = ("values", "scalar", "kind")

    def __init__(self, values, scalar=False, kind=None):
        self.values = values
        self.scalar = scalar
        self.kind = kind

    # ---- construction ----

    @staticmethod
    def of(value):
        if isinstance(value, Col):
            return value
        return Col([value], scalar=True)

    def value_at(self, i):
        return self.values[0] if self.scalar else self.values[i]

    def __len__(self):
        return 1 if self.scalar else len(self.values)

    def __iter__(self):
        raise TypeError("a column is not iterable; use the runtime's functions")

    def __bool__(self):
        raise TypeError("a column has no truth value; use &, | and ~")

    __hash__ = None

    def __repr__(self):
        return "Col(%r%s)" % (self.values[:5], ", scalar" if self.scalar else "")

    # ---- operators ----

    def _binary(self, other, fn):
        return apply(fn, [self, other])

    def _rbinary(self, other, fn):
        return apply(fn, [other, self])

    def __add__(self, other):
        return self._binary(other, _arith(_op.add))

    def __radd__(self, other):
        return self._rbinary(other, _arith(_op.add))

    def __sub__(self, other):
        return self._binary(other, _arith(_op.sub))

    def __rsub__(self, other):
        return self._rbinary(other, _arith(_op.sub))

    def __mul__(self, other):
        return self._binary(other, _arith(_op.mul))

    def __rmul__(self, other):
        return self._rbinary(other, _arith(_op.mul))

    def __truediv__(self, other):
        return self._binary(other, _divide)

    def __rtruediv__(self, other):
        return self._rbinary(other, _divide)

    def __mod__(self, other):
        return self._binary(other, _modulo)

    def __rmod__(self, other):
        return self._rbinary(other, _modulo)

    def __neg__(self):
        return apply(lambda a: -a, [self])

    def __pos__(self):
        return self

    def __eq__(self, other):
        return self._binary(other, _compare(_op.eq))

    def __ne__(self, other):
        return self._binary(other, _compare(_op.ne))

    def __lt__(self, other):
        return self._binary(other, _compare(_op.lt))

    def __le__(self, other):
        return self._binary(other, _compare(_op.le))

    def __gt__(self, other):
        return self._binary(other, _compare(_op.gt))

    def __ge__(self, other):
        return self._binary(other, _compare(_op.ge))

    def __and__(self, other):
        return apply(_and, [self, other], nulls=True)

    def __rand__(self, other):
        return apply(_and, [other, self], nulls=True)

    def __or__(self, other):
        return apply(_or, [self, other], nulls=True)

    def __ror__(self, other):
        return apply(_or, [other, self], nulls=True)

    def __invert__(self):
        return apply(lambda a: None if _values.truth(a) is None else not _values.truth(a), [self], nulls=True)


def column(value, role):
    """`value` where the runtime takes a column (`role` says where): a Python value there is refused, as
    a Spark-backed runtime refuses it; `zt.lit` makes a column of it."""
    if isinstance(value, Col):
        return value
    raise TypeError("%s takes a column, not the Python value %r: write zt.lit(%r)" % (role, value, value))


def length_of(args):
    """The common row count of the non-scalar columns among `args` (None when all are scalar)."""
    n = None
    for arg in args:
        if isinstance(arg, Col) and not arg.scalar:
            if n is None:
                n = len(arg.values)
            elif len(arg.values) != n:
                raise ValueError("columns of different tables in one expression (%d and %d rows)"
                                 % (n, len(arg.values)))
    return n


def apply(fn, args, nulls=False, errors=False):
    """`fn` row by row over `args` (columns or plain values). Unless `nulls`, a NULL argument gives NULL
    without calling `fn`. A failure of `fn` on a row gives that row a RowError; unless `errors`, an
    argument that is a RowError is the row's value without calling `fn`."""
    cols = [Col.of(a) for a in args]
    n = length_of(cols)

    def one(values):
        if not errors:
            for v in values:
                if isinstance(v, _values.RowError):
                    return v
        if not nulls and any(v is None for v in values):
            return None
        try:
            return fn(*values)
        except NotImplementedError:
            raise
        except Exception as error:  # the row's own failure, raised where its value is used
            return _values.RowError(error)

    if n is None:
        return Col([one([c.values[0] for c in cols])], scalar=True)
    return Col([one([c.value_at(i) for c in cols]) for i in range(n)])


def _numbers(a, b):
    if isinstance(a, bool):
        a = int(a)
    if isinstance(b, bool):
        b = int(b)
    if isinstance(a, str):
        a = _values.to_decimal(a)
    if isinstance(b, str):
        b = _values.to_decimal(b)
    if isinstance(a, float) and isinstance(b, Decimal):
        b = float(b)
    elif isinstance(b, float) and isinstance(a, Decimal):
        a = float(a)
    return a, b


def _arith(fn):
    def run(a, b):
        a, b = _numbers(a, b)
        if a is None or b is None:
            return None
        return fn(a, b)
    return run


def _divide(a, b):
    a, b = _numbers(a, b)
    if a is None or b is None or b == 0:
        return None
    return float(a) / float(b) if isinstance(a, float) or isinstance(b, float) else _exact_quotient(a, b)


def _exact_quotient(a, b):
    quotient = Decimal(a) / Decimal(b)
    return float(quotient) if quotient != quotient.to_integral_value() else int(quotient)


def _modulo(a, b):
    a, b = _numbers(a, b)
    if a is None or b is None or b == 0:
        return None
    result = abs(a) % abs(b)
    return -result if a < 0 else result


def _comparable(a, b):
    if isinstance(a, bool):
        a = int(a)
    if isinstance(b, bool):
        b = int(b)
    if isinstance(a, _dt.datetime) and isinstance(b, str):
        b = _values.to_datetime(b)
    elif isinstance(b, _dt.datetime) and isinstance(a, str):
        a = _values.to_datetime(a)
    elif _values.is_number(a) and isinstance(b, str):
        b = _values.to_decimal(b)
    elif _values.is_number(b) and isinstance(a, str):
        a = _values.to_decimal(a)
    return a, b


def _compare(fn):
    def run(a, b):
        a, b = _comparable(a, b)
        if a is None or b is None:
            return None
        return fn(a, b)
    return run


def _and(a, b):
    ta, tb = _values.truth(a), _values.truth(b)
    if ta is False or tb is False:
        return False
    if ta is None or tb is None:
        return None
    return True


def _or(a, b):
    ta, tb = _values.truth(a), _values.truth(b)
    if ta is True or tb is True:
        return True
    if ta is None or tb is None:
        return None
    return False


class Cols:
    """The column accessor of one table: `fc.name` reads a column, `fc.name = value` writes one."""

    __slots__ = ("_zt_table",)

    def __init__(self, table):
        object.__setattr__(self, "_zt_table", table)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return self._zt_table.column(name)

    def __setattr__(self, name, value):
        self._zt_table.set_column(name, column(value, "fc.%s =" % name))

    def __getitem__(self, name):
        return self._zt_table.column(name)

    def __setitem__(self, name, value):
        self._zt_table.set_column(name, column(value, "fc[%r] =" % name))
