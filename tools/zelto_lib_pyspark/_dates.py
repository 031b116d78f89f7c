"""The tool's date formats (YYYY, MM, DD, HH24, MI, SS, ...) for formatting and strict reading, and its
date units for adding, differencing, truncating and rounding."""

import calendar as _calendar
import datetime as _dt
import re as _re

DEFAULT_FORMAT = "MM/DD/YYYY HH24:MI:SS"

_TOKENS = ["SSSSS", "MONTH", "YYYY", "HH24", "HH12", "A.M.", "P.M.", "YYY", "MON", "DDD", "DAY", "YY", "RR",
           "MM", "DD", "DY", "HH", "MI", "SS", "MS", "US", "NS", "AM", "PM", "Y", "D", "J"]
_TOKEN_RE = _re.compile("|".join(_re.escape(t) for t in _TOKENS), _re.IGNORECASE)

_MONTHS = ["JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST", "SEPTEMBER", "OCTOBER",
           "NOVEMBER", "DECEMBER"]
_DAYS = ["MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"]


def tokens(fmt):
    """The format as a list of (token or None, text): None marks literal text."""
    out = []
    pos = 0
    while pos < len(fmt):
        if fmt[pos] == '"':
            end = fmt.find('"', pos + 1)
            end = len(fmt) if end < 0 else end
            out.append((None, fmt[pos + 1:end]))
            pos = end + 1
            continue
        match = _TOKEN_RE.match(fmt, pos)
        if match:
            out.append((match.group(0).upper(), match.group(0)))
            pos = match.end()
        else:
            out.append((None, fmt[pos]))
            pos += 1
    return out


def format_date(value, fmt=None):
    fmt = DEFAULT_FORMAT if fmt is None else fmt
    hour12 = value.hour % 12 or 12
    parts = []
    for token, text in tokens(fmt):
        if token is None:
            parts.append(text)
        elif token == "YYYY":
            parts.append("%04d" % value.year)
        elif token == "YYY":
            parts.append("%03d" % (value.year % 1000))
        elif token in ("YY", "RR"):
            parts.append("%02d" % (value.year % 100))
        elif token == "Y":
            parts.append("%d" % (value.year % 10))
        elif token == "MM":
            parts.append("%02d" % value.month)
        elif token == "MON":
            parts.append(_case(_MONTHS[value.month - 1][:3], text))
        elif token == "MONTH":
            parts.append(_case(_MONTHS[value.month - 1], text))
        elif token == "DD":
            parts.append("%02d" % value.day)
        elif token == "DDD":
            parts.append("%03d" % value.timetuple().tm_yday)
        elif token == "D":
            parts.append("%d" % ((value.weekday() + 1) % 7 + 1))
        elif token == "DY":
            parts.append(_case(_DAYS[value.weekday()][:3], text))
        elif token == "DAY":
            parts.append(_case(_DAYS[value.weekday()], text))
        elif token == "HH24":
            parts.append("%02d" % value.hour)
        elif token in ("HH", "HH12"):
            parts.append("%02d" % hour12)
        elif token == "MI":
            parts.append("%02d" % value.minute)
        elif token == "SS":
            parts.append("%02d" % value.second)
        elif token == "SSSSS":
            parts.append("%05d" % (value.hour * 3600 + value.minute * 60 + value.second))
        elif token == "MS":
            parts.append("%03d" % (value.microsecond // 1000))
        elif token == "US":
            parts.append("%06d" % value.microsecond)
        elif token == "NS":
            parts.append("%09d" % (value.microsecond * 1000))
        elif token in ("AM", "PM"):
            parts.append("AM" if value.hour < 12 else "PM")
        elif token in ("A.M.", "P.M."):
            parts.append("A.M." if value.hour < 12 else "P.M.")
        elif token == "J":
            parts.append("%d" % (value.toordinal() + 1721425))
    return "".join(parts)


def _case(word, pattern):
    if pattern.isupper():
        return word
    if pattern.islower():
        return word.lower()
    return word.capitalize()


_READERS = {
    "YYYY": r"(\d{4})", "YYY": r"(\d{3})", "YY": r"(\d{2})", "RR": r"(\d{2})", "Y": r"(\d)",
    "MM": r"(\d{1,2})", "MON": r"([A-Za-z]{3})", "MONTH": r"([A-Za-z]+)\s*", "DD": r"(\d{1,2})",
    "DDD": r"(\d{1,3})", "D": r"(\d)", "DY": r"([A-Za-z]{3})", "DAY": r"([A-Za-z]+)\s*",
    "HH24": r"(\d{1,2})", "HH12": r"(\d{1,2})", "HH": r"(\d{1,2})", "MI": r"(\d{1,2})", "SS": r"(\d{1,2})",
    "SSSSS": r"(\d{1,5})", "MS": r"(\d{1,3})", "US": r"(\d{1,6})", "NS": r"(\d{1,9})",
    "AM": r"([AaPp][Mm])", "PM": r"([AaPp][Mm])", "A.M.": r"([AaPp]\.[Mm]\.)", "P.M.": r"([AaPp]\.[Mm]\.)",
    "J": r"(\d+)",
}


def parse_date(text, fmt=None):
    """The date `text` holds in the format; ValueError when it does not match or is no valid date."""
    fmt = DEFAULT_FORMAT if fmt is None else fmt
    pattern = []
    fields = []
    for token, literal in tokens(fmt):
        if token is None:
            pattern.append(_re.escape(literal))
        else:
            pattern.append(_READERS[token])
            fields.append(token)
    match = _re.fullmatch("".join(pattern), text, _re.IGNORECASE)
    if not match:
        raise ValueError("%r does not match the date format %r" % (text, fmt))
    year, month, day, hour, minute, second, micro = 1900, 1, 1, 0, 0, 0, 0
    pm = None
    twelve = False
    for token, value in zip(fields, match.groups()):
        if token == "YYYY":
            year = int(value)
        elif token in ("YY", "RR"):
            number = int(value)
            year = 2000 + number if number < 50 else 1900 + number
        elif token == "YYY":
            year = 2000 + int(value) if int(value) < 500 else 1000 + int(value)
        elif token == "Y":
            year = 2020 + int(value)
        elif token == "MM":
            month = int(value)
        elif token in ("MON", "MONTH"):
            names = [m[:3] for m in _MONTHS] if token == "MON" else _MONTHS
            if value.upper() not in names:
                raise ValueError("%r is no month name" % value)
            month = names.index(value.upper()) + 1
        elif token == "DD":
            day = int(value)
        elif token == "DDD":
            ordinal = _dt.date(year, 1, 1).toordinal() + int(value) - 1
            date = _dt.date.fromordinal(ordinal)
            month, day = date.month, date.day
        elif token == "HH24":
            hour = int(value)
        elif token in ("HH", "HH12"):
            hour = int(value)
            twelve = True
        elif token == "MI":
            minute = int(value)
        elif token == "SS":
            second = int(value)
        elif token == "SSSSS":
            seconds = int(value)
            hour, minute, second = seconds // 3600, seconds // 60 % 60, seconds % 60
        elif token == "MS":
            micro = int(value.ljust(3, "0")) * 1000
        elif token == "US":
            micro = int(value.ljust(6, "0"))
        elif token == "NS":
            micro = int(value.ljust(9, "0")) // 1000
        elif token in ("AM", "PM", "A.M.", "P.M."):
            pm = value.upper().startswith("P")
        elif token == "J":
            date = _dt.date.fromordinal(int(value) - 1721425)
            year, month, day = date.year, date.month, date.day
    if twelve and pm is not None:
        hour = hour % 12 + (12 if pm else 0)
    return _dt.datetime(year, month, day, hour, minute, second, micro)


# ---- units ----

_UNITS = {
    "Y": "year", "YY": "year", "YYY": "year", "YYYY": "year", "YEAR": "year", "RR": "year",
    "MM": "month", "MON": "month", "MONTH": "month",
    "D": "day", "DD": "day", "DDD": "day", "DY": "day", "DAY": "day",
    "HH": "hour", "HH12": "hour", "HH24": "hour",
    "MI": "minute", "SS": "second", "MS": "millisecond", "US": "microsecond", "NS": "nanosecond",
}


def unit(text):
    """The unit a unit text names ("year", "month", ...); ValueError for text outside the table."""
    word = _UNITS.get(str(text).strip().upper())
    if word is None:
        raise ValueError("unknown date unit %r" % (text,))
    return word


def add_months(value, months):
    total = value.year * 12 + value.month - 1 + months
    year, month = divmod(total, 12)
    day = min(value.day, _calendar.monthrange(year, month + 1)[1])
    return value.replace(year=year, month=month + 1, day=day)


def add(value, unit_text, amount):
    word = unit(unit_text)
    if word == "year":
        return add_months(value, int(amount) * 12)
    if word == "month":
        return add_months(value, int(amount))
    seconds = {"day": 86400, "hour": 3600, "minute": 60, "second": 1, "millisecond": 1e-3,
               "microsecond": 1e-6, "nanosecond": 1e-9}[word]
    return value + _dt.timedelta(seconds=float(amount) * seconds)


def difference(first, second, unit_text):
    """first - second in the unit, with its fraction."""
    word = unit(unit_text)
    if word in ("year", "month"):
        months = (first.year - second.year) * 12 + (first.month - second.month)
        rest = (first - first.replace(year=second.year, month=second.month, day=1)) - \
            (second - second.replace(day=1))
        months += rest.total_seconds() / (31 * 86400)
        return months / 12 if word == "year" else months
    seconds = (first - second).total_seconds()
    return seconds / {"day": 86400, "hour": 3600, "minute": 60, "second": 1, "millisecond": 1e-3,
                      "microsecond": 1e-6, "nanosecond": 1e-9}[word]


def part(value, unit_text):
    word = unit(unit_text)
    return {"year": value.year, "month": value.month, "day": value.day, "hour": value.hour,
            "minute": value.minute, "second": value.second, "millisecond": value.microsecond // 1000,
            "microsecond": value.microsecond, "nanosecond": value.microsecond * 1000}[word]


def set_part(value, unit_text, number):
    word = unit(unit_text)
    number = int(number)
    if word == "year":
        day = min(value.day, _calendar.monthrange(number, value.month)[1])
        return value.replace(year=number, day=day)
    if word == "month":
        day = min(value.day, _calendar.monthrange(value.year, number)[1])
        return value.replace(month=number, day=day)
    if word == "day":
        return value.replace(day=min(number, _calendar.monthrange(value.year, value.month)[1]))
    if word == "millisecond":
        return value.replace(microsecond=number * 1000)
    if word == "microsecond":
        return value.replace(microsecond=number)
    if word == "nanosecond":
        return value.replace(microsecond=number // 1000)
    return value.replace(**{word: number})


def truncate(value, unit_text=None):
    word = "day" if unit_text is None else unit(unit_text)
    if word == "year":
        return value.replace(month=1, day=1, hour=0, minute=0, second=0, microsecond=0)
    if word == "month":
        return value.replace(day=1, hour=0, minute=0, second=0, microsecond=0)
    if word == "day":
        return value.replace(hour=0, minute=0, second=0, microsecond=0)
    if word == "hour":
        return value.replace(minute=0, second=0, microsecond=0)
    if word == "minute":
        return value.replace(second=0, microsecond=0)
    if word == "second":
        return value.replace(microsecond=0)
    return value


def round_date(value, unit_text=None):
    word = "day" if unit_text is None else unit(unit_text)
    start = truncate(value, unit_text)
    if word == "year":
        following = start.replace(year=start.year + 1)
        middle = start.replace(month=7)
    elif word == "month":
        following = add_months(start, 1)
        middle = start.replace(day=16)
    else:
        step = {"day": _dt.timedelta(days=1), "hour": _dt.timedelta(hours=1), "minute": _dt.timedelta(minutes=1),
                "second": _dt.timedelta(seconds=1)}.get(word)
        if step is None:
            return value
        following = start + step
        middle = start + step / 2
    return following if value >= middle else start
