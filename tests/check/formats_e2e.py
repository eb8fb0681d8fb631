"""The second reader of korvidel-check's calendars: python-dateutil expands each event's RRULE,
as ical.js does in formats_e2e.mjs, and the days must be the text form's. Called by
formats_e2e.sh:
  python3 formats_e2e.py days REPORT.ics TEXT [FROM UPTO]
  python3 formats_e2e.py since REPORT.ics TEXT
`days` writes each day with the lines due on it (the listing of --next or --month without the
weekdays), only the days from FROM to UPTO when given; `since` each line with its due days,
as --since writes them. The iCalendar lines are read here by hand, so that nothing of
ical.js's reading is taken on trust."""

import datetime
import re
import sys

from dateutil.rrule import rrulestr


def fail(message):
    sys.stderr.write("formats_e2e.py: %s\n" % message)
    sys.exit(1)


def text_value(value):
    out = []
    i = 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            nxt = value[i + 1]
            out.append("\n" if nxt in "nN" else nxt)
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def date_of(value):
    if not re.fullmatch(r"[0-9]{8}", value):
        fail("no DATE value: %r" % value)
    return datetime.datetime(int(value[:4]), int(value[4:6]), int(value[6:]))


def events(report):
    with open(report, "rb") as f:
        text = f.read().decode("utf-8")
    if not text.endswith("\r\n"):
        fail("%s does not end with CR LF" % report)
    lines = text.replace("\r\n ", "").split("\r\n")[:-1]
    if lines[0] != "BEGIN:VCALENDAR" or lines[-1] != "END:VCALENDAR":
        fail("%s is no VCALENDAR" % report)
    found = []
    event = None
    for line in lines:
        if line == "BEGIN:VEVENT":
            event = {}
            continue
        if line == "END:VEVENT":
            found.append(event)
            event = None
            continue
        if event is None:
            continue
        name, _, value = line.partition(":")
        event[name] = value
    return found


def expanded(report, upto=None):
    """Each event as (line, refused, summary, due days), the days in order, up to `upto`."""
    out = []
    uids = set()
    for e in events(report):
        uid = e.get("UID")
        if not uid or uid in uids:
            fail("UID %r missing or twice" % uid)
        uids.add(uid)
        start = date_of(e.get("DTSTART;VALUE=DATE", ""))
        if "RRULE" in e:
            days = []
            for d in rrulestr(e["RRULE"], dtstart=start):
                if upto is not None and d.date().isoformat() > upto:
                    break
                days.append(d)
            shown = upto is None or start.date().isoformat() <= upto
            if shown and (not days or days[0] != start):
                fail("%s: the first day is not DTSTART" % uid)
        else:
            days = [start]
        where = re.fullmatch(r"(.*), line ([0-9]+)( \(refused: line too long\))?",
                             text_value(e.get("DESCRIPTION", "")))
        if not where:
            fail("%s: description %r" % (uid, e.get("DESCRIPTION")))
        out.append((int(where.group(2)), bool(where.group(3)), text_value(e["SUMMARY"]),
                    [d.date().isoformat() for d in days]))
    return out


def entry(line, refused, summary, due=""):
    return "  line %d%s%s: %s" % (line, due, ", refused (line too long)" if refused else "",
                                  summary)


def main():
    mode, report, expected_file = sys.argv[1:4]
    window = sys.argv[4:6]
    out = []
    if mode == "days":
        by_day = {}
        for line, refused, summary, days in expanded(report, window[1] if window else None):
            for d in days:
                if window and not window[0] <= d <= window[1]:
                    continue
                by_day.setdefault(d, []).append((line, refused, summary))
        for d in sorted(by_day):
            out.append(d)
            out.extend(entry(*e) for e in sorted(by_day[d]))
    elif mode == "since":
        by_line = {}
        for line, refused, summary, days in expanded(report):
            if line in by_line and by_line[line][:2] != (refused, summary):
                fail("line %d changes its events" % line)
            by_line.setdefault(line, (refused, summary, []))[2].extend(days)
        for line in sorted(by_line):
            refused, summary, days = by_line[line]
            days.sort()
            if len(set(days)) != len(days):
                fail("line %d: a day twice" % line)
            due = days[0] if len(days) == 1 else "on %d days, %s to %s" % (len(days), days[0],
                                                                          days[-1])
            out.append(entry(line, refused, summary, ", due " + due))
    else:
        fail("unknown mode %s" % mode)
    got = "".join(l + "\n" for l in out)
    with open(expected_file, encoding="utf-8", errors="surrogateescape") as f:
        expected = f.read()
    if got != expected:
        fail("the days of %s differ from the text form\n--- read by dateutil\n%s--- text form\n%s"
             % (report, got, expected))


main()
