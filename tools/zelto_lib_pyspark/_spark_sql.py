"""Spark SQL on SQLite: the notebooks' queries are Spark SQL, and the stand-in, which has no Spark, reads
them with sqlglot (Debian's python3-sqlglot), writes them for SQLite and gives the SQLite connection the
Spark functions SQLite lacks, with Spark's meaning (a failed cast or date reading is NULL, as Spark gives
it without its ANSI mode).

Dates travel as text "YYYY-MM-DD HH:MM:SS[.ffffff]", which SQLite compares in date order. Schemas and
catalogs are left out of table and column names: the stand-in's tables have none.
"""

import datetime as _dt
import math as _math
import random as _random
import re as _re
import statistics as _statistics
from decimal import Decimal, InvalidOperation, ROUND_HALF_UP

import sqlglot as _sqlglot
from sqlglot import exp as _exp

from . import _values

# ---- the query ----

# Functions whose first argument is a unit written as a bare word (TIMESTAMPADD(DAY, 1, d)).
_UNIT_FIRST = {"TIMESTAMPADD", "TIMESTAMPDIFF", "DATEADD", "DATEDIFF_UNIT"}


def _call(name, *args):
    return _exp.Anonymous(this=name, expressions=list(args))


def _interval(node):
    """(amount, unit) of an INTERVAL, or None when it is not a plain one."""
    if not isinstance(node, _exp.Interval):
        return None
    unit = node.args.get("unit")
    unit = unit.name if unit is not None else ""
    return node.this, _exp.Literal.string(unit.upper())


def _rewrite(node):
    if isinstance(node, _exp.Table):
        for part in ("db", "catalog"):
            node.set(part, None)
        return node
    if isinstance(node, _exp.Column):
        for part in ("db", "catalog"):
            node.set(part, None)
        return node
    if isinstance(node, _exp.Dot):
        # catalog.schema.table.column: the last two parts.
        parts = [p for p in node.flatten()]
        names = [p.name for p in parts]
        if len(names) >= 2:
            return _exp.column(names[-1], names[-2], quoted=True)
        return node
    if isinstance(node, _exp.Div):
        # Spark's / divides exactly where SQLite's divides integers as integers.
        return _call("ZT_DIVIDE", node.this, node.expression)
    if isinstance(node, _exp.CurrentTimestamp):
        return _call("ZT_NOW")
    if isinstance(node, _exp.CurrentDate):
        return _call("ZT_TODAY")
    if isinstance(node, (_exp.Add, _exp.Sub)):
        interval = _interval(node.expression)
        if interval is not None:
            amount, unit = interval
            if isinstance(node, _exp.Sub):
                amount = _exp.Neg(this=amount.copy())
            return _call("ZT_ADD", node.this, amount, unit)
    if isinstance(node, (_exp.Cast, _exp.TryCast)):
        kind = node.args["to"].this
        value = node.this
        if kind == _exp.DataType.Type.DATE:
            return _call("ZT_DATE", value)
        if kind in (_exp.DataType.Type.TIMESTAMP, _exp.DataType.Type.DATETIME):
            return _call("ZT_TIMESTAMP", value)
        if kind in (_exp.DataType.Type.DECIMAL,):
            sizes = node.args["to"].expressions
            scale = sizes[1] if len(sizes) > 1 else _exp.Literal.number(0)
            return _call("ZT_DECIMAL", value, scale.copy() if sizes else _exp.Literal.number(-1))
        if kind in (_exp.DataType.Type.INT, _exp.DataType.Type.BIGINT, _exp.DataType.Type.SMALLINT,
                    _exp.DataType.Type.TINYINT):
            return _call("ZT_INTEGER", value)
        if kind in (_exp.DataType.Type.DOUBLE, _exp.DataType.Type.FLOAT):
            return _call("ZT_DOUBLE", value)
        if kind in (_exp.DataType.Type.VARCHAR, _exp.DataType.Type.TEXT, _exp.DataType.Type.CHAR,
                    _exp.DataType.Type.NVARCHAR, _exp.DataType.Type.NCHAR):
            return _call("ZT_STRING", value)
        if kind == _exp.DataType.Type.BOOLEAN:
            return _call("ZT_BOOLEAN", value)
    if isinstance(node, _exp.Anonymous) and str(node.this).upper() in _UNIT_FIRST:
        args = node.expressions
        if args and isinstance(args[0], _exp.Column) and not args[0].table:
            args[0] = _exp.Literal.string(args[0].name.upper())
        return node
    return node


# A named marker (":NAME") outside literals and quoted names. Markers are read under a prefix of their
# own, since sqlglot reads a marker named like a keyword (":SCHEMA") as no marker.
_MARKER = _re.compile(r"""'(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*"|`(?:[^`]|``)*`|(?<![:\w]):([A-Za-z_]\w*)""")
_MARK = "zt_mark_"


def _prefixed_markers(query):
    return _MARKER.sub(lambda m: ":" + _MARK + m.group(1) if m.group(1) else m.group(0), query)


_NAME_PART = _re.compile(r"[A-Za-z_][A-Za-z0-9_]*|`(?:[^`]|``)+`")


def _constant_text(node, params):
    """The text of a constant expression of literals and markers joined by ||."""
    if isinstance(node, _exp.Literal) and node.is_string:
        return node.this
    if isinstance(node, _exp.Placeholder):
        name = node.name[len(_MARK):] if node.name.startswith(_MARK) else node.name
        if name not in params:
            raise ValueError("IDENTIFIER: no value for the marker :%s" % name)
        value = params[name]
        if value is None:
            raise ValueError("IDENTIFIER: the marker :%s is NULL" % name)
        return _values.csv_text(value)
    if isinstance(node, (_exp.DPipe, _exp.Concat)):
        parts = [node.this, node.expression] if isinstance(node, _exp.DPipe) else node.expressions
        return "".join(_constant_text(part, params) for part in parts)
    if isinstance(node, _exp.Paren):
        return _constant_text(node.this, params)
    raise ValueError("IDENTIFIER: not a constant text: %s" % node.sql("spark"))


def _identifier_parts(text):
    """The parts of a (dotted) name, as Spark's IDENTIFIER() reads it; ValueError when it is none."""
    parts, at = [], 0
    while True:
        match = _NAME_PART.match(text, at)
        if not match:
            raise ValueError("IDENTIFIER: %r is not a name" % (text,))
        part = match.group(0)
        parts.append(part[1:-1].replace("``", "`") if part.startswith("`") else part)
        at = match.end()
        if at == len(text):
            return parts
        if text[at] != ".":
            raise ValueError("IDENTIFIER: %r is not a name" % (text,))
        at += 1


def _identifiers(tree, params):
    """`tree` with each IDENTIFIER(text) as the table or column it names."""
    for call in list(tree.find_all(_exp.Anonymous)):
        if str(call.this).upper() != "IDENTIFIER" or len(call.expressions) != 1:
            continue
        parts = _identifier_parts(_constant_text(call.expressions[0], params))
        parent = call.parent
        if isinstance(parent, _exp.Table) and parent.this is call:
            parent.set("this", _exp.to_identifier(parts[-1], quoted=True))
        else:
            call.replace(_exp.column(parts[-1], parts[-2] if len(parts) > 1 else None, quoted=True))
    return tree


def to_sqlite(query, params=None):
    """The SQLite text of a Spark SQL query and the tables it names (names as written); `params` gives
    the values of the markers an IDENTIFIER() reads."""
    try:
        tree = _sqlglot.parse_one(_prefixed_markers(query), read="spark")
    except _sqlglot.errors.ParseError as error:
        raise ValueError("not a Spark SQL query: %s\n%s" % (str(error).splitlines()[0], query)) from None
    tree = _identifiers(tree, params or {})
    tables = sorted({t.name for t in tree.find_all(_exp.Table) if t.name})
    ctes = {c.alias for c in tree.find_all(_exp.CTE)}
    return _bottom_up(tree).sql(dialect="sqlite"), [t for t in tables if t not in ctes]


def _bottom_up(node):
    """`node` rewritten, its children first."""
    _exp.replace_children(node, _bottom_up)
    return _rewrite(node)


# ---- values ----

def _date(value):
    """A value read as a date-time; None when it is no date (as Spark's reading gives NULL)."""
    if value is None:
        return None
    if isinstance(value, (int, float)):
        return None
    try:
        return _values.to_datetime(value)
    except ValueError:
        return None


def _text(value):
    return None if value is None else _values.date_text(value)


def _number(value):
    if value is None or isinstance(value, (int, float)):
        return value
    try:
        number = Decimal(str(value).strip())
    except InvalidOperation:
        return None
    return int(number) if number == number.to_integral_value() else float(number)


_JAVA_FIELDS = [("yyyy", "%Y"), ("yy", "%y"), ("MMMM", "%B"), ("MMM", "%b"), ("MM", "%m"), ("M", "%m"),
                ("dd", "%d"), ("d", "%d"), ("HH", "%H"), ("H", "%H"), ("hh", "%I"), ("h", "%I"), ("mm", "%M"),
                ("m", "%M"), ("ss", "%S"), ("s", "%S"), ("SSSSSS", "%f"), ("SSS", "%f"), ("a", "%p"),
                ("EEEE", "%A"), ("EEE", "%a"), ("DDD", "%j"), ("D", "%j"), ("XXX", "%z"), ("Z", "%z")]


def _strftime_format(pattern):
    """A Java date pattern (Spark's) as a format of Python's strptime and strftime."""
    out, i = [], 0
    while i < len(pattern):
        c = pattern[i]
        if c == "'":
            end = pattern.find("'", i + 1)
            end = len(pattern) if end < 0 else end
            out.append("'" if end == i + 1 else pattern[i + 1:end].replace("%", "%%"))
            i = end + 1
            continue
        for field, code in _JAVA_FIELDS:
            if pattern.startswith(field, i):
                out.append(code)
                i += len(field)
                break
        else:
            out.append("%%" if c == "%" else c)
            i += 1
    return "".join(out)


def _to_timestamp(value, pattern=None):
    if value is None:
        return None
    if pattern is None:
        return _text(_date(value))
    try:
        return _text(_dt.datetime.strptime(str(value), _strftime_format(pattern)))
    except ValueError:
        return None


def _time_to_str(value, fmt):
    date = _date(value)
    return None if date is None or fmt is None else date.strftime(fmt)


def _date_format(value, pattern):
    return None if pattern is None else _time_to_str(value, _strftime_format(pattern))


def _day(value):
    date = _date(value)
    return None if date is None else date.replace(hour=0, minute=0, second=0, microsecond=0)


def _add_months(date, months):
    month = date.month - 1 + months
    year = date.year + month // 12
    month = month % 12 + 1
    last = [31, 29 if year % 4 == 0 and (year % 100 != 0 or year % 400 == 0) else 28, 31, 30, 31, 30, 31, 31,
            30, 31, 30, 31][month - 1]
    return date.replace(year=year, month=month, day=min(date.day, last))


_UNITS = {"YEAR": "YEAR", "YEARS": "YEAR", "QUARTER": "QUARTER", "MONTH": "MONTH", "MONTHS": "MONTH",
          "WEEK": "WEEK", "WEEKS": "WEEK", "DAY": "DAY", "DAYS": "DAY", "HOUR": "HOUR", "HOURS": "HOUR",
          "MINUTE": "MINUTE", "MINUTES": "MINUTE", "SECOND": "SECOND", "SECONDS": "SECOND",
          "MILLISECOND": "MILLISECOND", "MICROSECOND": "MICROSECOND"}


def _add(value, amount, unit):
    date, amount = _date(value), _number(amount)
    if date is None or amount is None or unit is None:
        return None
    unit = _UNITS.get(str(unit).upper())
    if unit == "YEAR":
        return _text(_add_months(date, int(amount) * 12))
    if unit == "QUARTER":
        return _text(_add_months(date, int(amount) * 3))
    if unit == "MONTH":
        return _text(_add_months(date, int(amount)))
    seconds = {"WEEK": 604800, "DAY": 86400, "HOUR": 3600, "MINUTE": 60, "SECOND": 1, "MILLISECOND": 0.001,
               "MICROSECOND": 0.000001}.get(unit)
    if seconds is None:
        raise ValueError("unknown unit %r" % (unit,))
    return _text(date + _dt.timedelta(seconds=float(amount) * seconds))


def _timestampadd(unit, amount, value):
    return _add(value, amount, unit)


def _timestampdiff(unit, start, end):
    """Whole units elapsed from `start` to `end`."""
    first, second = _date(start), _date(end)
    if first is None or second is None or unit is None:
        return None
    unit = _UNITS.get(str(unit).upper())
    if unit in ("YEAR", "QUARTER", "MONTH"):
        months = (second.year - first.year) * 12 + second.month - first.month
        if months > 0 and _add_months(first, months) > second:
            months -= 1
        elif months < 0 and _add_months(first, months) < second:
            months += 1
        return int(months / {"YEAR": 12, "QUARTER": 3, "MONTH": 1}[unit])
    seconds = (second - first).total_seconds()
    size = {"WEEK": 604800, "DAY": 86400, "HOUR": 3600, "MINUTE": 60, "SECOND": 1}.get(unit)
    if size is None:
        raise ValueError("unknown unit %r" % (unit,))
    return int(seconds / size)


def _datediff(end, start):
    first, second = _day(start), _day(end)
    return None if first is None or second is None else (second - first).days


def _trunc(value, unit):
    date = _date(value)
    if date is None or unit is None:
        return None
    unit = str(unit).upper()
    if unit in ("YEAR", "YYYY", "YY"):
        return _text(date.replace(month=1, day=1, hour=0, minute=0, second=0, microsecond=0))
    if unit == "QUARTER":
        return _text(date.replace(month=(date.month - 1) // 3 * 3 + 1, day=1, hour=0, minute=0, second=0,
                                  microsecond=0))
    if unit in ("MONTH", "MM", "MON"):
        return _text(date.replace(day=1, hour=0, minute=0, second=0, microsecond=0))
    if unit == "WEEK":
        start = date - _dt.timedelta(days=date.weekday())
        return _text(start.replace(hour=0, minute=0, second=0, microsecond=0))
    if unit in ("DAY", "DD"):
        return _text(date.replace(hour=0, minute=0, second=0, microsecond=0))
    if unit == "HOUR":
        return _text(date.replace(minute=0, second=0, microsecond=0))
    if unit == "MINUTE":
        return _text(date.replace(second=0, microsecond=0))
    if unit == "SECOND":
        return _text(date.replace(microsecond=0))
    return None


def _last_day(value):
    date = _day(value)
    return None if date is None else _text(_add_months(date.replace(day=1), 1) - _dt.timedelta(days=1))


def _months_between(end, start):
    first, second = _date(start), _date(end)
    if first is None or second is None:
        return None

    def last(d):
        return (_add_months(d.replace(day=1), 1) - _dt.timedelta(days=1)).day == d.day
    months = (second.year - first.year) * 12 + second.month - first.month
    if second.day == first.day or (last(first) and last(second)):
        return float(months)
    seconds = lambda d: d.day * 86400 + d.hour * 3600 + d.minute * 60 + d.second  # noqa: E731
    return round(months + (seconds(second) - seconds(first)) / (31 * 86400.0), 8)


def _part(name):
    def run(value):
        date = _date(value)
        return None if date is None else getattr(date, name)
    return run


def _decimal(value, scale):
    number = _number(value) if not isinstance(value, (int, float)) else value
    if number is None:
        return None
    if scale is None or int(scale) < 0:
        return number
    rounded = Decimal(repr(number) if isinstance(number, float) else str(number)).quantize(
        Decimal(1).scaleb(-int(scale)), rounding=ROUND_HALF_UP)
    return int(rounded) if int(scale) == 0 else float(rounded)


def _integer(value):
    number = _number(value) if not isinstance(value, (int, float)) else value
    return None if number is None else int(number)


def _double(value):
    number = _number(value) if not isinstance(value, (int, float)) else value
    return None if number is None else float(number)


def _string(value):
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, float) and value == int(value):
        return str(int(value)) if abs(value) < 1e16 else repr(value)
    return str(value)


def _boolean(value):
    if value is None:
        return None
    if isinstance(value, str):
        return {"true": 1, "false": 0}.get(value.strip().lower())
    return int(bool(value))


def _substr(value, start, length=None):
    if value is None or start is None:
        return None
    text, start = str(value), int(start)
    begin = start - 1 if start > 0 else (max(len(text) + start, 0) if start < 0 else 0)
    if length is None:
        return text[begin:]
    return text[begin:begin + max(int(length), 0)]


def _pad(left):
    def run(value, length, pad=" "):
        if value is None or length is None or pad is None:
            return None
        text, length = str(value), int(length)
        if len(text) >= length:
            return text[:length]
        if not pad:
            return text
        fill = (pad * length)[:length - len(text)]
        return fill + text if left else text + fill
    return run


def _concat(*values):
    if any(v is None for v in values):
        return None
    return "".join(_string(v) for v in values)


def _concat_ws(separator, *values):
    if separator is None:
        return None
    return separator.join(_string(v) for v in values if v is not None)


def _position(value, search, start=1):
    if value is None or search is None:
        return None
    return str(value).find(str(search), max(int(start or 1) - 1, 0)) + 1


def _java_replacement(text):
    return _re.sub(r"\$(\d)", r"\\\1", text)


def _regexp_like(value, pattern):
    if value is None or pattern is None:
        return None
    return int(_re.search(pattern, str(value)) is not None)


def _regexp_replace(value, pattern, replacement):
    if value is None or pattern is None or replacement is None:
        return None
    return _re.sub(pattern, _java_replacement(replacement), str(value))


def _regexp_extract(value, pattern, group=1):
    if value is None or pattern is None:
        return None
    match = _re.search(pattern, str(value))
    return match.group(int(group)) if match else ""


def _initcap(value):
    if value is None:
        return None
    return " ".join(word[:1].upper() + word[1:].lower() for word in str(value).split(" "))


def _translate(value, source, target):
    if value is None or source is None or target is None:
        return None
    table = {}
    for i, c in enumerate(source):
        table.setdefault(ord(c), target[i] if i < len(target) else None)
    return str(value).translate(table)


def _extreme(pick):
    def run(*values):
        present = [v for v in values if v is not None]
        return pick(present) if present else None
    return run


def _math_function(fn):
    def run(*values):
        if any(v is None for v in values):
            return None
        try:
            return fn(*[float(_number(v)) for v in values])
        except (ValueError, ZeroDivisionError, OverflowError):
            return None
    return run


def _log(base_or_value, value=None):
    if value is None:
        return _math_function(_math.log)(base_or_value)
    return _math_function(lambda b, x: _math.log(x) / _math.log(b))(base_or_value, value)


def _unix(value, fmt="%Y-%m-%d %H:%M:%S"):
    date = _date(value)
    return None if date is None else int(date.replace(tzinfo=_dt.timezone.utc).timestamp())


class _Sample:
    """A statistic of the non-NULL values of a group or window (NULL for fewer than two)."""

    def __init__(self, fn):
        self._fn = fn
        self._values = []

    def step(self, value):
        if value is not None:
            self._values.append(float(value))

    def inverse(self, value):
        if value is not None:
            self._values.remove(float(value))

    def value(self):
        return self._fn(self._values) if len(self._values) > 1 else None

    def finalize(self):
        return self.value()


def _aggregate(fn):
    return type("Aggregate", (_Sample,), {"__init__": lambda self: _Sample.__init__(self, fn)})


def _divide(a, b):
    """Spark's a / b: NULL for a NULL or a zero divisor (without Spark's ANSI mode), never an integer
    quotient."""
    a, b = _number(a), _number(b)
    if a is None or b is None or b == 0:
        return None
    quotient = Decimal(a) / Decimal(b) if not isinstance(a, float) and not isinstance(b, float) else a / b
    return float(quotient)


_FUNCTIONS = {
    "ZT_DIVIDE": (2, _divide),
    "ZT_NOW": (0, lambda: _text(_dt.datetime.now())),
    "ZT_TODAY": (0, lambda: _text(_dt.datetime.now().replace(hour=0, minute=0, second=0, microsecond=0))),
    "ZT_ADD": (3, _add),
    "ZT_DATE": (1, lambda v: _text(_day(v))),
    "ZT_TIMESTAMP": (1, lambda v: _text(_date(v))),
    "ZT_DECIMAL": (2, _decimal),
    "ZT_INTEGER": (1, _integer),
    "ZT_DOUBLE": (1, _double),
    "ZT_STRING": (1, _string),
    "ZT_BOOLEAN": (1, _boolean),
    "TO_TIMESTAMP": (-1, _to_timestamp),
    "TRY_TO_TIMESTAMP": (-1, _to_timestamp),
    "TS_OR_DS_TO_DATE": (-1, lambda v, *rest: _text(_day(v))),
    "TIME_STR_TO_TIME": (1, lambda v: _text(_date(v))),
    "TIME_TO_STR": (2, _time_to_str),
    "DATE_FORMAT": (2, _date_format),
    "STR_TO_UNIX": (-1, _unix),
    "UNIX_TIMESTAMP": (-1, _unix),
    "TIMESTAMPADD": (3, _timestampadd),
    "TIMESTAMPDIFF": (3, _timestampdiff),
    "TS_OR_DS_ADD": (3, _add),
    "DATE_ADD": (2, lambda v, n: _add(v, n, "DAY")),
    "DATE_SUB": (2, lambda v, n: _add(v, None if n is None else -_number(n), "DAY")),
    "DATEDIFF": (2, _datediff),
    "ADD_MONTHS": (2, lambda v, n: _add(v, n, "MONTH")),
    "MONTHS_BETWEEN": (-1, lambda a, b, *rest: _months_between(a, b)),
    "DATE_TRUNC": (2, lambda unit, v: _trunc(v, unit)),
    "TRUNC": (2, _trunc),
    "LAST_DAY": (1, _last_day),
    "YEAR": (1, _part("year")),
    "MONTH": (1, _part("month")),
    "DAY": (1, _part("day")),
    "DAYOFMONTH": (1, _part("day")),
    "HOUR": (1, _part("hour")),
    "MINUTE": (1, _part("minute")),
    "SECOND": (1, _part("second")),
    "QUARTER": (1, lambda v: None if _date(v) is None else (_date(v).month - 1) // 3 + 1),
    "DAYOFWEEK": (1, lambda v: None if _date(v) is None else (_date(v).weekday() + 1) % 7 + 1),
    "DAYOFYEAR": (1, lambda v: None if _date(v) is None else _date(v).timetuple().tm_yday),
    "SUBSTR": (-1, _substr),
    "SUBSTRING": (-1, _substr),
    "LPAD": (-1, _pad(True)),
    "RPAD": (-1, _pad(False)),
    "CONCAT": (-1, _concat),
    "CONCAT_WS": (-1, _concat_ws),
    "STR_POSITION": (-1, _position),
    "LOCATE": (-1, lambda search, value, start=1: _position(value, search, start)),
    "REGEXP_LIKE": (2, _regexp_like),
    "RLIKE": (2, _regexp_like),
    "REGEXP_REPLACE": (3, _regexp_replace),
    "REGEXP_EXTRACT": (-1, _regexp_extract),
    "INITCAP": (1, _initcap),
    "TRANSLATE": (3, _translate),
    "GREATEST": (-1, _extreme(max)),
    "LEAST": (-1, _extreme(min)),
    "POWER": (2, _math_function(_math.pow)),
    "POW": (2, _math_function(_math.pow)),
    "SQRT": (1, _math_function(_math.sqrt)),
    "EXP": (1, _math_function(_math.exp)),
    "LN": (1, _math_function(_math.log)),
    "LOG": (-1, _log),
    "LOG10": (1, _math_function(_math.log10)),
    "CEIL": (1, _math_function(lambda x: int(_math.ceil(x)))),
    "CEILING": (1, _math_function(lambda x: int(_math.ceil(x)))),
    "FLOOR": (1, _math_function(lambda x: int(_math.floor(x)))),
    "SIGN": (1, _math_function(lambda x: (x > 0) - (x < 0))),
    "SIGNUM": (1, _math_function(lambda x: float((x > 0) - (x < 0)))),
    "RAND": (-1, lambda *seed: _random.random()),
    "RANDOM": (-1, lambda *seed: _random.random()),
}

_AGGREGATES = {
    "STDDEV_SAMP": _statistics.stdev,
    "STDDEV": _statistics.stdev,
    "VARIANCE": _statistics.variance,
    "VAR_SAMP": _statistics.variance,
}


def register(connection):
    """Gives `connection` the functions that the SQLite text of Spark SQL calls."""
    for name, (arity, fn) in _FUNCTIONS.items():
        connection.create_function(name, arity, fn)
    for name, fn in _AGGREGATES.items():
        connection.create_window_function(name, 1, _aggregate(fn))


def _sqlite_value(value):
    if isinstance(value, Decimal):
        return float(value) if value != value.to_integral_value() else int(value)
    if isinstance(value, _dt.datetime):
        return _values.date_text(value)
    if isinstance(value, bool):
        return int(value)
    return value


def run(query, tables, params=None, read=None):
    """The header and rows of the Spark SQL `query` over `tables` (name in the query to a table with
    `names` and `rows()`); `read(name)` gives a table the query names that `tables` lacks, or None.
    `params` binds the query's named markers (":NAME")."""
    import sqlite3

    text, named = to_sqlite(query, params)
    tables = dict(tables or {})
    known = {name.lower() for name in tables}
    for name in named:
        if name.lower() not in known and read is not None:
            table = read(name)
            if table is not None:
                tables[name] = table
                known.add(name.lower())
    connection = sqlite3.connect(":memory:")
    register(connection)
    try:
        for name, table in tables.items():
            quoted = '"%s"' % name.replace('"', '""')
            names = table.names
            columns = ", ".join('"%s"' % c.replace('"', '""') for c in names) or '"_empty"'
            connection.execute("CREATE TABLE %s (%s)" % (quoted, columns))
            if names:
                connection.executemany("INSERT INTO %s VALUES (%s)" % (quoted, ", ".join("?" for _ in names)),
                                       [[_sqlite_value(row[c]) for c in names] for row in table.rows()])
        bound = {_MARK + k: _sqlite_value(v) for k, v in (params or {}).items()}
        cursor = connection.execute(text, bound)
        header = [d[0] for d in cursor.description]
        rows = cursor.fetchall()
    finally:
        connection.close()
    return header, rows


__all__ = ["to_sqlite", "register", "run"]
