"""Values as the ETL tool holds them: None for NULL, int, Decimal, float, str, datetime, bytes, bool, and
RowError for a value whose computation failed on its row.

Type words come from the generated code: an export datatype in lower case, with "(precision,scale)" for
the decimal kinds ("decimal(12,2)", "integer", "string", "date/time", "number(10,0)", "varchar2", ...).
"""

import datetime as _dt
import re as _re
from decimal import Decimal, InvalidOperation, ROUND_HALF_UP

_DECIMAL_WORDS = ("decimal", "number", "numeric", "money", "smallmoney", "dec")
_INTEGER_WORDS = ("integer", "int", "small integer", "smallint", "bigint", "tinyint", "long", "int identity",
                  "mediumint", "serial", "bigserial")
_DOUBLE_WORDS = ("double", "float", "real", "binary_double", "binary_float", "double precision")
_DATE_WORDS = ("date/time", "date", "datetime", "datetime2", "smalldatetime", "timestamp", "time",
               "timestamp with time zone", "timestamp with local time zone", "datetimeoffset")
_BINARY_WORDS = ("binary", "varbinary", "raw", "long raw", "blob", "image", "bytea")


class RowError:
    """The failure of a function on one row. It stands in the row's cell so that a choice (IIF, DECODE,
    CHOOSE) that does not take that value leaves it unused, as the tool evaluates only the branch it
    takes; it is raised where the value is used: written into a port, tested, or written out."""

    __slots__ = ("error",)

    def __init__(self, error):
        self.error = error

    def __repr__(self):
        return "RowError(%r)" % (self.error,)


class RowReject(RowError):
    """A row that the tool rejects, with the reason (a lookup that finds several rows under the policy
    Report Error): written into a port, it marks its row rejected, and the target writes the row into its
    reject table."""

    __slots__ = ("reason",)

    def __init__(self, reason):
        RowError.__init__(self, ValueError(reason))
        self.reason = reason


def checked(value):
    """`value`, raising the failure it holds when it is a RowError."""
    if isinstance(value, RowError):
        raise value.error
    return value


class Kind:
    """A type word read: the kind of value and, for decimals, the scale."""

    __slots__ = ("kind", "scale")

    def __init__(self, kind, scale=None):
        self.kind = kind
        self.scale = scale

    def __repr__(self):
        return "Kind(%r, %r)" % (self.kind, self.scale)


def kind_of(word):
    """The Kind of a type word; text for anything unknown."""
    if word is None:
        return Kind("string")
    word = str(word).strip().lower()
    match = _re.match(r"^([a-z_/ 0-9]*?)\s*(?:\((\d+)\s*(?:,\s*(\d+))?\))?$", word)
    base, precision, scale = (match.group(1), match.group(2), match.group(3)) if match else (word, None, None)
    base = base.strip()
    if base in _DECIMAL_WORDS:
        if precision is not None and (scale is None or int(scale) == 0):
            return Kind("integer")
        return Kind("decimal", int(scale) if scale is not None else None)
    if base in _INTEGER_WORDS or base.startswith("int"):
        return Kind("integer")
    if base in _DOUBLE_WORDS:
        return Kind("double")
    if base in _DATE_WORDS or base.startswith("timestamp"):
        return Kind("date")
    if base in _BINARY_WORDS:
        return Kind("binary")
    return Kind("string")


def is_number(value):
    return isinstance(value, (int, float, Decimal)) and not isinstance(value, bool)


def to_decimal(value):
    """A number or numeric text as a Decimal; None when it is not one."""
    if value is None:
        return None
    if isinstance(value, bool):
        return Decimal(int(value))
    if isinstance(value, Decimal):
        return value
    if isinstance(value, int):
        return Decimal(value)
    if isinstance(value, float):
        return Decimal(repr(value))
    try:
        return Decimal(str(value).strip())
    except InvalidOperation:
        return None


def round_half_up(number, digits=0):
    quantum = Decimal(1).scaleb(-digits)
    return number.quantize(quantum, rounding=ROUND_HALF_UP)


_DATE_FORMATS = ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S.%f", "%Y-%m-%dT%H:%M:%S",
                 "%Y-%m-%d", "%m/%d/%Y %H:%M:%S.%f", "%m/%d/%Y %H:%M:%S", "%m/%d/%Y")


def to_datetime(value):
    if value is None or isinstance(value, _dt.datetime):
        return value
    if isinstance(value, _dt.date):
        return _dt.datetime(value.year, value.month, value.day)
    text = str(value).strip()
    for fmt in _DATE_FORMATS:
        try:
            return _dt.datetime.strptime(text, fmt)
        except ValueError:
            continue
    raise ValueError("not a date: %r" % (value,))


def number_text(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, Decimal):
        text = format(value, "f")
        return text
    if isinstance(value, float):
        if value == int(value) and abs(value) < 1e16:
            return str(int(value))
        return repr(value)
    return str(value)


def date_text(value):
    text = value.strftime("%Y-%m-%d %H:%M:%S")
    if value.microsecond:
        text += ("%.6f" % (value.microsecond / 1e6))[1:].rstrip("0")
    return text


def cast(value, kind):
    """`value` converted to a Kind (conversions as the tool makes them between ports)."""
    checked(value)
    if value is None:
        return None
    k = kind.kind
    if k == "string":
        if isinstance(value, str):
            return value
        if isinstance(value, _dt.datetime):
            return value.strftime("%m/%d/%Y %H:%M:%S")
        if isinstance(value, bytes):
            return value.decode("utf-8", "replace")
        return number_text(value)
    if k == "integer":
        if isinstance(value, int) and not isinstance(value, bool):
            return value
        number = to_decimal(value)
        if number is None:
            raise ValueError("not a number: %r" % (value,))
        return int(round_half_up(number))
    if k == "decimal":
        number = to_decimal(value)
        if number is None:
            raise ValueError("not a number: %r" % (value,))
        return round_half_up(number, kind.scale) if kind.scale is not None else number
    if k == "double":
        number = to_decimal(value)
        if number is None:
            raise ValueError("not a number: %r" % (value,))
        return float(number)
    if k == "date":
        return to_datetime(value)
    if k == "binary":
        return value if isinstance(value, bytes) else str(value).encode("utf-8")
    return value


def csv_text(value):
    """The text a value takes in an output CSV file (NULL as the empty field)."""
    checked(value)
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    if isinstance(value, _dt.datetime):
        return date_text(value)
    if isinstance(value, bytes):
        return value.hex().upper()
    return number_text(value)


def truth(value):
    """The tool's truth of a value: None for NULL, numbers by being non-zero."""
    checked(value)
    if value is None:
        return None
    if isinstance(value, bool):
        return value
    if is_number(value):
        return value != 0
    if isinstance(value, str):
        number = to_decimal(value)
        return number != 0 if number is not None else bool(value)
    return True
