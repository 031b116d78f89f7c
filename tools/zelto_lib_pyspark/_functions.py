"""ZtFunctions (imported as `zt`): the tool's functions over columns, as the function table states them.

Every function takes columns or plain values and gives a column. Unless a function says otherwise, a
NULL argument gives NULL.
"""

import base64 as _base64
import binascii as _binascii
import datetime as _dt
import hashlib as _hashlib
import math as _math
import random as _random
import re as _re
import statistics as _statistics
import zlib as _zlib
from decimal import Decimal

from . import _dates, _values
from ._column import Col, apply, column, length_of

_RUN = {"started": _dt.datetime.now().replace(microsecond=0)}
# An argument left out (where None would be an explicit NULL).
_OMITTED = object()
# The number of rows of the group an Aggregator is evaluating (None outside one).
GROUP = {"rows": None}


def _num(value):
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, str):
        return _values.to_decimal(value)
    return value


def _float(value):
    value = _num(value)
    return None if value is None else float(value)


def _date(value):
    return _values.to_datetime(value)


def _text(value):
    return _values.cast(value, _values.Kind("string"))


def _rows(*args):
    """The row count of the columns among `args` (1 when all are plain values)."""
    n = length_of([Col.of(a) for a in args])
    return 1 if n is None else n


def _group_values(x, condition=None):
    """The values of `x` over the rows where `condition` (when given) is TRUE."""
    col = Col.of(x)
    n = _rows(col, condition) if condition is not None else len(col)
    values = [_values.checked(col.value_at(i)) for i in range(n)]
    if condition is not None:
        cond = Col.of(condition)
        values = [v for i, v in enumerate(values) if _values.truth(cond.value_at(i)) is True]
    return values


def _scalar(value):
    return Col([value], scalar=True)


def _window(x, fn):
    col = Col.of(x)
    values = [col.value_at(i) for i in range(len(col))]
    return Col(fn(values))


_SPACES = " \t\n\r\f\v"
_NUMBER_RE = _re.compile(r"\s*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\s*")


class ZtFunctions:
    """The runtime's functions, one static method per function of the tool."""

    # ---- values of the notebook ----

    @staticmethod
    def lit(value):
        """A plain value as a column of one value for every row."""
        return Col.of(value)

    @staticmethod
    def param(text, datatype="string"):
        """A widget's text read as the parameter's datatype (empty text is NULL)."""
        if text is None or text == "":
            return None
        kind = _values.kind_of(datatype)
        if kind.kind == "date":
            for fmt in (_dates.DEFAULT_FORMAT, "MM/DD/YYYY", "YYYY-MM-DD HH24:MI:SS", "YYYY-MM-DD"):
                try:
                    return _dates.parse_date(text.strip(), fmt)
                except ValueError:
                    continue
        return _values.cast(text, kind)

    @staticmethod
    def sysdate():
        return _scalar(_dt.datetime.now().replace(microsecond=0))

    @staticmethod
    def sessstarttime():
        return _scalar(_RUN["started"])

    @staticmethod
    def unmapped(name, *args):
        raise NotImplementedError("%s has no function in the runtime library: implement it by hand" % name)

    @staticmethod
    def untranslated(text):
        raise NotImplementedError("expression not translated: %s" % text)

    # ---- operators written as calls ----

    @staticmethod
    def concat(a, b):
        return apply(lambda x, y: None if x is None and y is None else (_text(x) or "") + (_text(y) or ""),
                     [a, b], nulls=True)

    @staticmethod
    def isnull(value):
        return apply(lambda v: v is None, [value], nulls=True)

    @staticmethod
    def isin(value, *values):
        """IN: `value` among the values, given one by one or as one list."""
        if len(values) == 1 and isinstance(values[0], (list, tuple)):
            values = tuple(values[0])

        def run(v, *candidates):
            if v is None:
                return None
            for c in candidates:
                if c is not None and (Col.of(v) == c).values[0] is True:
                    return True
            return False
        return apply(run, [value] + list(values), nulls=True)

    # ---- aggregates (over the current group) ----

    @staticmethod
    def avg(x, condition=None):
        values = [_num(v) for v in _group_values(x, condition) if v is not None]
        return _scalar(None if not values else _float(sum(values)) / len(values))

    @staticmethod
    def count(x="*", condition=None):
        if isinstance(x, str) and x == "*":
            if condition is not None:
                cond = Col.of(condition)
                return _scalar(sum(1 for i in range(len(cond)) if _values.truth(cond.value_at(i)) is True))
            if GROUP["rows"] is None:
                raise ValueError("COUNT(*) outside a group of rows")
            return _scalar(GROUP["rows"])
        return _scalar(sum(1 for v in _group_values(x, condition) if v is not None))

    @staticmethod
    def max(x, condition=None):
        values = [v for v in _group_values(x, condition) if v is not None]
        return _scalar(max(values) if values else None)

    @staticmethod
    def min(x, condition=None):
        values = [v for v in _group_values(x, condition) if v is not None]
        return _scalar(min(values) if values else None)

    @staticmethod
    def sum(x, condition=None):
        values = [_num(v) for v in _group_values(x, condition) if v is not None]
        if not values:
            return _scalar(None)
        if any(isinstance(v, float) for v in values):
            return _scalar(_math.fsum(float(v) for v in values))
        total = 0
        for v in values:
            total += v
        return _scalar(total)

    @staticmethod
    def stddev(x, condition=None):
        values = [_float(v) for v in _group_values(x, condition) if v is not None]
        return _scalar(_statistics.stdev(values) if len(values) > 1 else None)

    @staticmethod
    def variance(x, condition=None):
        values = [_float(v) for v in _group_values(x, condition) if v is not None]
        return _scalar(_statistics.variance(values) if len(values) > 1 else None)

    @staticmethod
    def first(x, condition=None):
        values = [v for v in _group_values(x, condition) if v is not None]
        return _scalar(values[0] if values else None)

    @staticmethod
    def last(x, condition=None):
        values = [v for v in _group_values(x, condition) if v is not None]
        return _scalar(values[-1] if values else None)

    @staticmethod
    def median(x, condition=None):
        values = [_float(v) for v in _group_values(x, condition) if v is not None]
        return _scalar(_statistics.median(values) if values else None)

    @staticmethod
    def percentile(x, p, condition=None):
        values = sorted(_float(v) for v in _group_values(x, condition) if v is not None)
        fraction = _float(Col.of(p).values[0])
        if not values or fraction is None:
            return _scalar(None)
        position = (len(values) - 1) * fraction / 100.0
        low = int(_math.floor(position))
        high = min(low + 1, len(values) - 1)
        return _scalar(values[low] + (values[high] - values[low]) * (position - low))

    @staticmethod
    def movingavg(x, n, condition=None):
        size = int(_num(Col.of(n).values[0]))

        def run(values):
            out = []
            for i in range(len(values)):
                window = values[max(0, i - size + 1):i + 1]
                numbers = [_float(v) for v in window if v is not None]
                out.append(sum(numbers) / len(numbers) if i >= size - 1 and numbers else None)
            return out
        return _window(x, run)

    @staticmethod
    def movingsum(x, n, condition=None):
        size = int(_num(Col.of(n).values[0]))

        def run(values):
            out = []
            for i in range(len(values)):
                numbers = [_num(v) for v in values[max(0, i - size + 1):i + 1] if v is not None]
                out.append(sum(numbers) if i >= size - 1 and numbers else None)
            return out
        return _window(x, run)

    @staticmethod
    def cume(x, condition=None):
        def run(values):
            out, total = [], None
            for v in values:
                if v is not None:
                    total = _num(v) if total is None else total + _num(v)
                out.append(total)
            return out
        return _window(x, run)

    @staticmethod
    def lag(x, offset=1, default=None, partition_by=None, order_by=None):
        step = int(_num(Col.of(offset).values[0]))

        def run(values):
            return [values[i - step] if 0 <= i - step < len(values) else Col.of(default).values[0]
                    for i in range(len(values))]
        return _window(x, run)

    @staticmethod
    def lead(x, offset=1, default=None):
        step = int(_num(Col.of(offset).values[0]))

        def run(values):
            return [values[i + step] if 0 <= i + step < len(values) else Col.of(default).values[0]
                    for i in range(len(values))]
        return _window(x, run)

    @staticmethod
    def rank(x, *partition):
        col = Col.of(x)
        n = _rows(col, *partition)
        keys = [tuple(Col.of(p).value_at(i) for p in partition) for i in range(n)]
        values = [col.value_at(i) for i in range(n)]
        out = []
        for i in range(n):
            peers = [values[j] for j in range(n) if keys[j] == keys[i] and values[j] is not None]
            out.append(None if values[i] is None else 1 + sum(1 for v in peers if v < values[i]))
        return Col(out)

    # ---- conditions and choices ----

    # The choices take, row by row, only the value of the branch they choose: a branch that fails on a
    # row it does not choose leaves no trace (IIF(IS_DATE(x, f), TO_DATE(x, f), NULL)).

    @staticmethod
    def iif(condition, a, b=_OMITTED):
        """IIF: `a` where the condition is TRUE, else `b`; without `b`, 0 for a number, '' for a text
        and NULL otherwise. An explicit NULL `b` gives NULL."""
        given = b is not _OMITTED
        column(condition, "IIF's condition")

        def run(c, x, y=None):
            if isinstance(c, _values.RowError):
                return c
            if _values.truth(c) is True:
                return x
            if given:
                return y
            sample = x if x is not None and not isinstance(x, _values.RowError) else next(
                (v for v in Col.of(a).values if v is not None and not isinstance(v, _values.RowError)), None)
            if isinstance(sample, str):
                return ""
            if _values.is_number(sample) or isinstance(sample, bool):
                return 0
            return None
        return apply(run, [condition, a] + ([b] if given else []), nulls=True, errors=True)

    @staticmethod
    def decode(value, *pairs):
        has_default = len(pairs) % 2 == 1

        def run(v, *items):
            if isinstance(v, _values.RowError):
                return v
            for i in range(0, len(items) - (1 if has_default else 0) - 1, 2):
                s = items[i]
                if isinstance(s, _values.RowError):
                    return s
                if (v is None and s is None) or (v is not None and s is not None and (Col.of(v) == s).values[0]):
                    return items[i + 1]
            return items[-1] if has_default else None
        return apply(run, [value] + list(pairs), nulls=True, errors=True)

    @staticmethod
    def choose(index, *values):
        def run(i, *items):
            if i is None or isinstance(i, _values.RowError):
                return i
            i = int(_num(i))
            return items[i - 1] if 1 <= i <= len(items) else None
        return apply(run, [index] + list(values), nulls=True, errors=True)

    @staticmethod
    def greatest(*values):
        return apply(lambda *v: max((x for x in v if x is not None), default=None), list(values), nulls=True)

    @staticmethod
    def least(*values):
        return apply(lambda *v: min((x for x in v if x is not None), default=None), list(values), nulls=True)

    @staticmethod
    def indexof(value, *searches):
        def run(v, *items):
            if v is None:
                return None
            for position, item in enumerate(items, 1):
                if item is not None and (Col.of(v) == item).values[0]:
                    return position
            return 0
        return apply(run, [value] + list(searches), nulls=True)

    @staticmethod
    def abort(message):
        raise RuntimeError("ABORT: %s" % (Col.of(message).values[0],))

    @staticmethod
    def error(message):
        return apply(lambda m: None, [message], nulls=True)

    @staticmethod
    def is_date(value, fmt=None):
        def run(v, f):
            try:
                _dates.parse_date(str(v), f)
                return True
            except ValueError:
                return False
        return apply(lambda v, f=None: run(v, f), [value] + ([fmt] if fmt is not None else []))

    @staticmethod
    def is_number(value):
        return apply(lambda v: bool(_NUMBER_RE.fullmatch(_text(v))), [value])

    @staticmethod
    def is_spaces(value):
        return apply(lambda v: len(v) > 0 and all(c in _SPACES for c in v), [value])

    @staticmethod
    def lookup(*args):
        raise NotImplementedError("LOOKUP needs the lookup table: use a Lookup transformation")

    @staticmethod
    def reg_extract(value, pattern, group=1):
        def run(v, p, g):
            match = _re.search(_perl(p), v)
            return match.group(int(_num(g))) if match else None
        return apply(run, [value, pattern, group])

    @staticmethod
    def reg_match(value, pattern):
        return apply(lambda v, p: _re.fullmatch(_perl(p), v, _re.DOTALL) is not None, [value, pattern])

    @staticmethod
    def reg_replace(value, pattern, replacement, count=None):
        def run(v, p, r, n=None):
            return _re.sub(_perl(p), _re.sub(r"\$(\d)", r"\\\1", r), v, count=int(_num(n)) if n else 0)
        return apply(run, [value, pattern, replacement] + ([count] if count is not None else []))

    @staticmethod
    def setvariable(variable, value):
        return Col.of(value)

    @staticmethod
    def setmaxvariable(variable, value):
        return Col.of(value)

    @staticmethod
    def setminvariable(variable, value):
        return Col.of(value)

    @staticmethod
    def setcountvariable(variable):
        return _scalar(None)

    # ---- dates ----

    @staticmethod
    def add_to_date(value, unit, amount):
        return apply(lambda d, u, n: _dates.add(_date(d), u, _num(n)), [value, unit, amount])

    @staticmethod
    def date_compare(a, b):
        return apply(lambda x, y: (_date(x) > _date(y)) - (_date(x) < _date(y)), [a, b])

    @staticmethod
    def date_diff(a, b, unit):
        return apply(lambda x, y, u: _dates.difference(_date(x), _date(y), u), [a, b, unit])

    @staticmethod
    def get_date_part(value, unit):
        return apply(lambda d, u: _dates.part(_date(d), u), [value, unit])

    @staticmethod
    def last_day(value):
        def run(d):
            d = _date(d)
            return _dates.add_months(d.replace(day=1, hour=0, minute=0, second=0, microsecond=0), 1) - \
                _dt.timedelta(days=1)
        return apply(run, [value])

    @staticmethod
    def make_date_time(year, month, day, hour=0, minute=0, second=0, nanosecond=0):
        return apply(lambda y, m, d, h, mi, s, ns: _dt.datetime(int(y), int(m), int(d), int(h), int(mi), int(s),
                                                               int(_num(ns)) // 1000),
                     [year, month, day, hour, minute, second, nanosecond])

    @staticmethod
    def set_date_part(value, unit, number):
        return apply(lambda d, u, n: _dates.set_part(_date(d), u, _num(n)), [value, unit, number])

    @staticmethod
    def systimestamp(unit=None):
        return _scalar(_dt.datetime.now())

    # ---- numbers (and TRUNC/ROUND of dates) ----

    @staticmethod
    def abs(x):
        return apply(lambda v: abs(_num(v)), [x])

    @staticmethod
    def ceil(x):
        return apply(lambda v: int(_math.ceil(_num(v))), [x])

    @staticmethod
    def floor(x):
        return apply(lambda v: int(_math.floor(_num(v))), [x])

    @staticmethod
    def exp(x):
        return apply(lambda v: _math.exp(_float(v)), [x])

    @staticmethod
    def ln(x):
        return apply(lambda v: _math.log(_float(v)) if _float(v) > 0 else None, [x])

    @staticmethod
    def log(base, x):
        return apply(lambda b, v: _math.log(_float(v), _float(b)) if _float(v) > 0 and _float(b) > 0 else None,
                     [base, x])

    @staticmethod
    def mod(a, b):
        return Col.of(a) % b

    @staticmethod
    def power(base, exponent):
        return apply(lambda b, e: _num(b) ** _num(e) if not isinstance(_num(b), Decimal) or
                     float(_num(e)).is_integer() else _float(b) ** _float(e), [base, exponent])

    @staticmethod
    def rand(seed=None):
        generator = _random.Random(_num(Col.of(seed).values[0]) if seed is not None else None)
        return _scalar(generator.random())

    @staticmethod
    def round(x, digits=None):
        def run(v, d=None):
            if isinstance(v, _dt.datetime):
                return _dates.round_date(v, d)
            number = _values.to_decimal(v)
            places = int(_num(d)) if d is not None else 0
            rounded = _values.round_half_up(number, places)
            return int(rounded) if places <= 0 and not isinstance(v, float) else \
                (float(rounded) if isinstance(v, float) else rounded)
        return apply(run, [x] + ([digits] if digits is not None else []))

    @staticmethod
    def sign(x):
        return apply(lambda v: (_num(v) > 0) - (_num(v) < 0), [x])

    @staticmethod
    def sqrt(x):
        return apply(lambda v: _math.sqrt(_float(v)) if _float(v) >= 0 else None, [x])

    @staticmethod
    def trunc(x, digits=None):
        def run(v, d=None):
            if isinstance(v, _dt.datetime):
                return _dates.truncate(v, d)
            number = _values.to_decimal(v)
            places = int(_num(d)) if d is not None else 0
            quantum = Decimal(1).scaleb(-places)
            cut = (number / quantum).to_integral_value(rounding="ROUND_DOWN") * quantum
            return int(cut) if places <= 0 and not isinstance(v, float) else \
                (float(cut) if isinstance(v, float) else cut)
        return apply(run, [x] + ([digits] if digits is not None else []))

    @staticmethod
    def cos(x):
        return apply(lambda v: _math.cos(_float(v)), [x])

    @staticmethod
    def cosh(x):
        return apply(lambda v: _math.cosh(_float(v)), [x])

    @staticmethod
    def sin(x):
        return apply(lambda v: _math.sin(_float(v)), [x])

    @staticmethod
    def sinh(x):
        return apply(lambda v: _math.sinh(_float(v)), [x])

    @staticmethod
    def tan(x):
        return apply(lambda v: _math.tan(_float(v)), [x])

    @staticmethod
    def tanh(x):
        return apply(lambda v: _math.tanh(_float(v)), [x])

    @staticmethod
    def fv(rate, periods, payment, present=0, kind=0):
        def run(r, n, p, pv, t):
            r, n, p, pv, t = map(_float, (r, n, p, pv, t))
            if r == 0:
                return -(pv + p * n)
            growth = (1 + r) ** n
            return -(pv * growth + p * (1 + r * t) * (growth - 1) / r)
        return apply(run, [rate, periods, payment, present, kind])

    @staticmethod
    def pv(rate, periods, payment, future=0, kind=0):
        def run(r, n, p, fv, t):
            r, n, p, fv, t = map(_float, (r, n, p, fv, t))
            if r == 0:
                return -(fv + p * n)
            growth = (1 + r) ** n
            return -(fv + p * (1 + r * t) * (growth - 1) / r) / growth
        return apply(run, [rate, periods, payment, future, kind])

    @staticmethod
    def pmt(rate, periods, present, future=0, kind=0):
        def run(r, n, pv, fv, t):
            r, n, pv, fv, t = map(_float, (r, n, pv, fv, t))
            if r == 0:
                return -(pv + fv) / n
            growth = (1 + r) ** n
            return -(pv * growth + fv) * r / ((1 + r * t) * (growth - 1))
        return apply(run, [rate, periods, present, future, kind])

    @staticmethod
    def nper(rate, payment, present, future=0, kind=0):
        def run(r, p, pv, fv, t):
            r, p, pv, fv, t = map(_float, (r, p, pv, fv, t))
            if r == 0:
                return -(pv + fv) / p
            z = p * (1 + r * t) / r
            return _math.log((-fv + z) / (pv + z)) / _math.log(1 + r)
        return apply(run, [rate, payment, present, future, kind])

    @staticmethod
    def rate(periods, payment, present, future=0, kind=0):
        def run(n, p, pv, fv, t):
            n, p, pv, fv, t = map(_float, (n, p, pv, fv, t))
            guess = 0.1
            for _ in range(100):
                value = ZtFunctions._fv_value(guess, n, p, pv, t) + fv
                slope = (ZtFunctions._fv_value(guess + 1e-7, n, p, pv, t) + fv - value) / 1e-7
                if slope == 0:
                    return None
                following = guess - value / slope
                if abs(following - guess) < 1e-12:
                    return following
                guess = following
            return guess
        return apply(run, [periods, payment, present, future, kind])

    @staticmethod
    def _fv_value(r, n, p, pv, t):
        growth = (1 + r) ** n
        return pv * growth + p * (1 + r * t) * (growth - 1) / r

    # ---- encodings ----

    @staticmethod
    def aes_decrypt(value, key):
        raise NotImplementedError("AES_DECRYPT needs the platform's key handling")

    @staticmethod
    def aes_encrypt(value, key):
        raise NotImplementedError("AES_ENCRYPT needs the platform's key handling")

    @staticmethod
    def compress(value):
        return apply(lambda v: _zlib.compress(_bytes(v)), [value])

    @staticmethod
    def decompress(value, *rest):
        return apply(lambda v: _zlib.decompress(_bytes(v)).decode("utf-8"), [value])

    @staticmethod
    def convert_base(value, source, target):
        def run(v, s, t):
            number = int(str(v).strip(), int(_num(s)))
            digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
            base = int(_num(t))
            if number == 0:
                return "0"
            sign, number = ("-", -number) if number < 0 else ("", number)
            out = ""
            while number:
                number, rest = divmod(number, base)
                out = digits[rest] + out
            return sign + out
        return apply(run, [value, source, target])

    @staticmethod
    def crc32(value):
        return apply(lambda v: _binascii.crc32(_bytes(v)) & 0xFFFFFFFF, [value])

    @staticmethod
    def dec_base64(value):
        return apply(lambda v: _base64.b64decode(_bytes(v)).decode("utf-8"), [value])

    @staticmethod
    def enc_base64(value):
        return apply(lambda v: _base64.b64encode(_bytes(v)).decode("ascii"), [value])

    @staticmethod
    def dec_hex(value):
        return apply(lambda v: bytes.fromhex(_text(v)).decode("utf-8", "replace"), [value])

    @staticmethod
    def enc_hex(value):
        return apply(lambda v: _bytes(v).hex().upper(), [value])

    @staticmethod
    def ebcdic_iso88591(value):
        return apply(lambda v: (v if isinstance(v, bytes) else _text(v).encode("latin-1")).decode("cp037"),
                     [value])

    @staticmethod
    def md5(value):
        return apply(lambda v: _hashlib.md5(_bytes(v)).hexdigest(), [value])

    @staticmethod
    def sha256(value):
        return apply(lambda v: _hashlib.sha256(_bytes(v)).hexdigest(), [value])

    # ---- text ----

    @staticmethod
    def ascii(value):
        return apply(lambda v: ord(_text(v)[0]) if _text(v) else None, [value])

    @staticmethod
    def chrcode(value):
        return apply(lambda v: ord(_text(v)[0]) if _text(v) else None, [value])

    @staticmethod
    def chr(value):
        return apply(lambda v: chr(int(_num(v))), [value])

    @staticmethod
    def binary_compare(a, b):
        return apply(lambda x, y: 0 if _bytes(x) == _bytes(y) else 1, [a, b])

    @staticmethod
    def binary_concat(a, b):
        return apply(lambda x, y: _bytes(x) + _bytes(y), [a, b])

    @staticmethod
    def binary_length(value):
        return apply(lambda v: len(_bytes(v)), [value])

    @staticmethod
    def binary_section(value, start, length=None):
        def run(v, s, n=None):
            data = _bytes(v)
            return _section(data, int(_num(s)), None if n is None else int(_num(n)))
        return apply(run, [value, start] + ([length] if length is not None else []))

    @staticmethod
    def initcap(value):
        return apply(lambda v: _re.sub(r"[^\W_]+", lambda m: m.group(0)[0].upper() + m.group(0)[1:].lower(),
                                       _text(v)), [value])

    @staticmethod
    def instr(value, search, start=1, occurrence=1):
        def run(v, s, p, k):
            v, s, p, k = _text(v), _text(s), int(_num(p)), int(_num(k))
            if p >= 0:
                position = max(p, 1) - 1
                for _ in range(k):
                    found = v.find(s, position)
                    if found < 0:
                        return 0
                    position = found + 1
                return found + 1
            position = len(v) + p
            for _ in range(k):
                found = v.rfind(s, 0, position + len(s))
                if found < 0:
                    return 0
                position = found - 1
            return found + 1
        return apply(run, [value, search, start, occurrence])

    @staticmethod
    def length(value):
        return apply(lambda v: len(_text(v)), [value])

    @staticmethod
    def lower(value):
        return apply(lambda v: _text(v).lower(), [value])

    @staticmethod
    def upper(value):
        return apply(lambda v: _text(v).upper(), [value])

    @staticmethod
    def lpad(value, length, pad=" "):
        def run(v, n, p):
            v, n, p = _text(v), int(_num(n)), _text(p)
            if len(v) >= n or not p:
                return v[:n]
            fill = (p * n)[:n - len(v)]
            return fill + v
        return apply(run, [value, length, pad])

    @staticmethod
    def rpad(value, length, pad=" "):
        def run(v, n, p):
            v, n, p = _text(v), int(_num(n)), _text(p)
            if len(v) >= n or not p:
                return v[:n]
            return v + (p * n)[:n - len(v)]
        return apply(run, [value, length, pad])

    @staticmethod
    def ltrim(value, chars=None):
        return apply(lambda v, c=" ": _text(v).lstrip(_text(c)), [value] + ([chars] if chars is not None else []))

    @staticmethod
    def rtrim(value, chars=None):
        return apply(lambda v, c=" ": _text(v).rstrip(_text(c)), [value] + ([chars] if chars is not None else []))

    @staticmethod
    def metaphone(value):
        return apply(lambda v: _metaphone(_text(v)), [value])

    @staticmethod
    def replacechr(flag, value, chars, new):
        def run(f, v, c, n):
            if v is None:
                return None
            if c is None or c == "":
                return v
            fold = _num(f) == 0 if f is not None else False
            set_ = set(c.lower() if fold else c)
            replacement = (n or "")[:1]
            return "".join(replacement if (ch.lower() if fold else ch) in set_ else ch for ch in v)
        return apply(run, [flag, value, chars, new], nulls=True)

    @staticmethod
    def replacestr(flag, value, *olds_and_new):
        def run(f, v, *items):
            if v is None:
                return None
            olds, new = [o for o in items[:-1] if o], items[-1] or ""
            fold = _num(f) == 0 if f is not None else False
            out, i = [], 0
            haystack = v.lower() if fold else v
            while i < len(v):
                for old in olds:
                    needle = old.lower() if fold else old
                    if haystack.startswith(needle, i):
                        out.append(new)
                        i += len(old)
                        break
                else:
                    out.append(v[i])
                    i += 1
            return "".join(out)
        return apply(run, [flag, value] + list(olds_and_new), nulls=True)

    @staticmethod
    def reverse(value):
        return apply(lambda v: _text(v)[::-1], [value])

    @staticmethod
    def soundex(value):
        return apply(lambda v: _soundex(_text(v)), [value])

    @staticmethod
    def substr(value, start, length=None):
        def run(v, s, n=None):
            return _section(_text(v), int(_num(s)), None if n is None else int(_num(n)))
        return apply(run, [value, start] + ([length] if length is not None else []))

    # ---- conversions ----

    @staticmethod
    def to_bigint(value, truncate=False):
        return ZtFunctions.to_integer(value, truncate)

    @staticmethod
    def to_integer(value, truncate=False):
        def run(v, t):
            number = _values.to_decimal(v)
            if number is None:
                return None
            if _values.truth(t):
                return int(number.to_integral_value(rounding="ROUND_DOWN"))
            return int(_values.round_half_up(number))
        return apply(lambda v, t: run(v, t), [value, truncate])

    @staticmethod
    def to_decimal(value, scale=None):
        def run(v, s=None):
            number = _values.to_decimal(v)
            if number is None:
                return None
            return _values.round_half_up(number, int(_num(s))) if s is not None else number
        return apply(run, [value] + ([scale] if scale is not None else []))

    @staticmethod
    def to_float(value):
        return apply(lambda v: _float(_values.to_decimal(v)), [value])

    @staticmethod
    def to_number(value, *rest):
        return apply(lambda v: _values.to_decimal(v), [value])

    @staticmethod
    def to_char(value, fmt=None):
        def run(v, f=None):
            if isinstance(v, _dt.datetime):
                return _dates.format_date(v, f)
            return _text(v)
        return apply(run, [value] + ([fmt] if fmt is not None else []))

    @staticmethod
    def to_date(value, fmt=None):
        def run(v, f=None):
            if isinstance(v, _dt.datetime):
                return v
            return _dates.parse_date(_text(v), f)
        return apply(run, [value] + ([fmt] if fmt is not None else []))


def _bytes(value):
    if isinstance(value, bytes):
        return value
    return _text(value).encode("utf-8")


def _section(text, start, length):
    """SUBSTR's piece: start 0 counts as 1, a negative start counts from the end; a length below 1 is
    empty."""
    if length is not None and length < 1:
        return text[:0]
    if start == 0:
        start = 1
    begin = start - 1 if start > 0 else max(len(text) + start, 0)
    return text[begin:] if length is None else text[begin:begin + length]


def _perl(pattern):
    return pattern


def _soundex(text):
    letters = [c for c in text.upper() if c.isalpha()]
    if not letters:
        return None
    codes = {**dict.fromkeys("BFPV", "1"), **dict.fromkeys("CGJKQSXZ", "2"), **dict.fromkeys("DT", "3"),
             "L": "4", **dict.fromkeys("MN", "5"), "R": "6"}
    out = letters[0]
    previous = codes.get(letters[0], "")
    for c in letters[1:]:
        code = codes.get(c, "")
        if code and code != previous:
            out += code
        if c not in "HW":
            previous = code
    return (out + "000")[:4]


def _metaphone(text):
    word = "".join(c for c in text.upper() if c.isalpha())
    if not word:
        return ""
    for prefix in ("AE", "GN", "KN", "PN", "WR"):
        if word.startswith(prefix):
            word = word[1:]
            break
    if word.startswith("X"):
        word = "S" + word[1:]
    if word.startswith("WH"):
        word = "W" + word[2:]
    out = []
    vowels = "AEIOU"
    for i, c in enumerate(word):
        prev = word[i - 1] if i else ""
        nxt = word[i + 1] if i + 1 < len(word) else ""
        if c == prev and c != "C":
            continue
        if c in vowels:
            if i == 0:
                out.append(c)
        elif c == "B":
            if not (prev == "M" and i == len(word) - 1):
                out.append("B")
        elif c == "C":
            if nxt in "IEY":
                out.append("S" if not (prev == "S") else "")
            elif nxt == "H":
                out.append("X")
            else:
                out.append("K")
        elif c == "D":
            out.append("J" if nxt == "G" and i + 2 < len(word) and word[i + 2] in "EIY" else "T")
        elif c == "G":
            if nxt == "H" and not (i + 2 < len(word) and word[i + 2] in vowels):
                continue
            if nxt == "N":
                continue
            out.append("J" if nxt in "IEY" else "K")
        elif c == "H":
            if nxt in vowels and prev not in "CSPTG":
                out.append("H")
        elif c == "K":
            if prev != "C":
                out.append("K")
        elif c == "P":
            out.append("F" if nxt == "H" else "P")
        elif c == "Q":
            out.append("K")
        elif c == "S":
            out.append("X" if nxt == "H" or (nxt == "I" and i + 2 < len(word) and word[i + 2] in "OA") else "S")
        elif c == "T":
            if nxt == "H":
                out.append("0")
            elif not (nxt == "I" and i + 2 < len(word) and word[i + 2] in "OA"):
                out.append("T")
            else:
                out.append("X")
        elif c == "V":
            out.append("F")
        elif c in "WY":
            if nxt in vowels:
                out.append(c)
        elif c == "X":
            out.append("KS")
        elif c == "Z":
            out.append("S")
        else:
            out.append(c)
    return "".join(out)


def _same(a, b):
    if a is None or b is None:
        return a is None and b is None
    return (Col.of(a) == b).values[0] is True


def _istrue(value):
    return _values.truth(value) is True


def _procedure(name):
    def run(*args):
        return None
    return run


# Runtime helpers the generated code calls besides the tool's functions.
ZtFunctions.same = staticmethod(lambda a, b: apply(_same, [a, b], nulls=True))
ZtFunctions.same.__doc__ = "Equality in a lookup condition: NULL matches NULL."
ZtFunctions.istrue = staticmethod(lambda value: apply(_istrue, [value], nulls=True))
ZtFunctions.istrue.__doc__ = "TRUE only when the value is TRUE (NULL counts as not TRUE)."
ZtFunctions.procedure = staticmethod(lambda name, *args: apply(_procedure(name), list(args) or [None], nulls=True))
ZtFunctions.procedure.__doc__ = "A stored procedure called from an expression: written by hand, NULL here."
