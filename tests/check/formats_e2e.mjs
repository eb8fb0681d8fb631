// Reads what korvidel-check --format=json, sarif and ics wrote with tools that no one here
// wrote (ajv, the SARIF multitool's log, ical.js), and compares what they read with the text
// form of the same check. Called by formats_e2e.sh:
//   node formats_e2e.mjs json SCHEMA REPORT.json TEXT
//   node formats_e2e.mjs sarif SCHEMA REPORT.sarif VALIDATION.sarif TEXT FILE
//   node formats_e2e.mjs ics REPORT.ics TEXT [FROM UPTO]
//   node formats_e2e.mjs ics-since REPORT.ics TEXT
// TEXT holds the lines of the text form that the format carries (see formats_e2e.sh); for
// ics-since the lines of --since's text form that name a line and its due days.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const require = createRequire(path.join(process.env.KORVIDEL_NPM_DIR, 'node_modules', 'x.js'));

function fail(message) {
  console.error(`formats_e2e: ${message}`);
  process.exit(1);
}

// The document must be UTF-8 as it is: a decoder that replaces what is not would hide it.
function readUtf8(file) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(readFileSync(file));
  } catch (e) {
    fail(`${file} is not valid UTF-8: ${e.message}`);
  }
}

function compare(what, actual, expected) {
  if (actual === expected) return;
  fail(`${what} differ from the text form\n--- read from the format\n${actual}--- text form\n${expected}`);
}

function lines(list) {
  return list.map((l) => l + '\n').join('');
}

function findingLine(file, f) {
  return `${file}:${f.line}${f.column ? ':' + f.column : ''}: ${f.level}: ${f.message}`;
}

function dayLines(d) {
  const out = [`${d.date} ${d.weekday}`];
  if (d.commands.length === 0) out.push('  nothing to execute');
  for (const c of d.commands) {
    out.push(`  line ${c.line}${c.refused ? ', refused (line too long)' : ''}: ${c.command}`);
  }
  return out;
}

// A span or a line's due days as the text form of --since writes them.
function dueDays(first, last, days) {
  return days === 1 ? first : `on ${days} days, ${first} to ${last}`;
}

function sinceLines(p) {
  const out = [];
  const head = `since ${p.last_run}: `;
  if (p.how === 'already_ran') {
    if (p.span !== null || p.lines.length > 0) fail('already ran, but a span or lines');
    return [head + 'already ran today', '  nothing to execute'];
  }
  if (p.how === 'after_today') out.push(`${head}after today, today only, ${p.span.first}`);
  else out.push(`${head}catching up ${dueDays(p.span.first, p.span.last, p.span.days)}`);
  const b = p.beyond_cap;
  if (b) out.push(`  beyond the cap of ${p.cap} days, not run: ${dueDays(b.first, b.last, b.days)}`);
  for (const l of p.lines) {
    const refused = l.refused ? ', refused (line too long)' : '';
    out.push(`  line ${l.line}, due ${dueDays(l.due.first, l.due.last, l.due.days)}${refused}: ${l.command}`);
  }
  if (p.lines.length === 0) out.push('  nothing to execute');
  return out;
}

// The events of a calendar, each checked for what every event must have, in file order, with
// the days that ical.js's recurrence iterator expands it to, up to `upto` when given.
function readEvents(reportFile, upto) {
  const ICAL = require('ical.js');
  const calendar = new ICAL.Component(ICAL.parse(readUtf8(reportFile)));
  if (calendar.name !== 'vcalendar') fail(`${reportFile} holds no VCALENDAR`);
  if (calendar.getFirstPropertyValue('version') !== '2.0') fail(`${reportFile} is no iCalendar 2.0`);
  if (!calendar.getFirstPropertyValue('prodid')) fail(`${reportFile} has no PRODID`);
  const uids = new Set();
  return calendar.getAllSubcomponents('vevent').map((v) => {
    const event = new ICAL.Event(v);
    const start = v.getFirstPropertyValue('dtstart');
    if (!start.isDate) fail(`${event.uid} is no all-day event`);
    const next = start.clone();
    next.adjust(1, 0, 0, 0);
    if (event.endDate.compare(next) !== 0) fail(`${event.uid} does not end on the next day`);
    if (!v.getFirstPropertyValue('dtstamp')) fail(`${event.uid} has no DTSTAMP`);
    if (uids.has(event.uid)) fail(`UID ${event.uid} twice`);
    uids.add(event.uid);
    const where = /^(.*), line ([0-9]+)( \(refused: line too long\))?$/.exec(event.description);
    if (!where) fail(`description ${JSON.stringify(event.description)}`);
    const days = [];
    const iterator = event.iterator();
    for (let day = iterator.next(); day; day = iterator.next()) {
      const text = day.toString();
      if (upto && text > upto) break;
      days.push(text);
    }
    if ((!upto || start.toString() <= upto) && days[0] !== start.toString())
      fail(`${event.uid}: the first day is not DTSTART`);
    return { uid: event.uid, line: Number(where[2]), refused: !!where[3], summary: event.summary, days };
  });
}

function entry(e, due) {
  return `  line ${e.line}${due}${e.refused ? ', refused (line too long)' : ''}: ${e.summary}`;
}

// The file an artifactLocation names, which must be the file korvidel-check was given: a file
// URI with no host, or a relative reference (never starting with "//") against %SRCROOT%.
function fileOf(run, location, typedName) {
  if (location.uri.startsWith('//')) fail(`the reference ${location.uri} names a host`);
  let url;
  if (location.uriBaseId !== undefined) {
    if (location.uriBaseId !== '%SRCROOT%') fail(`base ${location.uriBaseId}`);
    const base = run.originalUriBaseIds['%SRCROOT%'].uri;
    if (!base.endsWith('/')) fail(`the base ${base} does not end in a slash`);
    if (/^[a-z][a-z0-9+.-]*:/i.test(location.uri)) fail(`${location.uri} is no relative reference`);
    url = new URL(location.uri, base);
  } else {
    url = new URL(location.uri);
  }
  if (url.protocol !== 'file:' || url.host !== '') fail(`${location.uri} is no local file URI`);
  const named = Buffer.from(decodeURIComponent(url.pathname), 'utf8');
  const given = Buffer.from(path.resolve(typedName), 'utf8');
  if (!named.equals(given)) fail(`${location.uri} names ${named}, not ${given}`);
  return named.toString();
}

function lineOf(file, number) {
  const bytes = readFileSync(file);
  let start = 0;
  for (let n = 1; n < number; ++n) start = bytes.indexOf(10, start) + 1;
  const end = bytes.indexOf(10, start);
  return bytes.subarray(start, end < 0 ? bytes.length : end);
}

// The byte column of a column in UTF-16 code units, as the platform's UTF-8 decoder reads the
// line; a byte that starts no character is one unit.
function byteColumn(bytes, units) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let at = 0;
  let unit = 1;
  while (unit < units && at < bytes.length) {
    let text = null;
    let length = 1;
    for (; length <= 4 && text === null; ++length) {
      try {
        text = decoder.decode(bytes.subarray(at, at + length));
      } catch {
        text = null;
      }
    }
    if (text === null) {
      at += 1;
      unit += 1;
    } else {
      at += length - 1;
      unit += text.length;
    }
  }
  return at + 1 + (units - unit);
}

const [mode, ...args] = process.argv.slice(2);
if (mode === 'json') {
  const [schemaFile, reportFile, textFile] = args;
  const Ajv2020 = require('ajv/dist/2020').default;
  const addFormats = require('ajv-formats');
  const ajv = new Ajv2020({ allErrors: true, strict: true });
  addFormats(ajv);
  const validate = ajv.compile(JSON.parse(readFileSync(schemaFile, 'utf8')));
  const report = JSON.parse(readUtf8(reportFile));
  if (!validate(report)) fail(`${reportFile}: ${ajv.errorsText(validate.errors)}`);
  const out = report.findings.map((f) => findingLine(report.file, f));
  for (const p of report.previews) {
    if (p.kind === 'since') out.push(...sinceLines(p));
    else for (const d of p.days) out.push(...dayLines(d));
    if (p.kind === 'next' && p.exhausted) out.push('no further date with commands up to 9999-12-31');
  }
  compare('the findings and days of ' + reportFile, lines(out), readFileSync(textFile, 'utf8'));
} else if (mode === 'sarif') {
  const [schemaFile, reportFile, validationFile, textFile, typedName] = args;
  const log = JSON.parse(readUtf8(reportFile));
  // The OASIS schema that the multitool ships, and the multitool's own log: any result of
  // level error is a fault of the report.
  const Ajv2020 = require('ajv/dist/2020').default;
  const addFormats = require('ajv-formats');
  const ajv = new Ajv2020({ allErrors: true, strict: false });
  addFormats(ajv);
  const validate = ajv.compile(JSON.parse(readFileSync(schemaFile, 'utf8')));
  if (!validate(log)) fail(`${reportFile} against the SARIF schema: ${ajv.errorsText(validate.errors)}`);
  const validation = JSON.parse(readFileSync(validationFile, 'utf8'));
  const vrun = validation.runs[0];
  if (!vrun.invocations.every((i) => i.executionSuccessful)) fail(`the multitool failed on ${reportFile}`);
  const errors = (vrun.results || []).filter((r) => r.level === 'error');
  if (errors.length > 0) fail(`the multitool finds errors in ${reportFile}: ${JSON.stringify(errors)}`);
  if (log.version !== '2.1.0') fail(`${reportFile} is SARIF ${log.version}`);
  const run = log.runs[0];
  if (run.columnKind !== 'utf16CodeUnits') fail(`columnKind ${run.columnKind}`);
  const rules = run.tool.driver.rules;
  for (const r of rules) {
    if (!r.fullDescription?.text || !r.help?.text || !r.help?.markdown || !r.defaultConfiguration?.level)
      fail(`rule ${r.id} is not described in full`);
  }
  const fingerprints = new Set();
  const out = run.results.map((r) => {
    if (rules[r.ruleIndex].id !== r.ruleId) fail(`${r.ruleId} is not rule ${r.ruleIndex}`);
    if (!/^KC[0-9]{3}$/.test(r.ruleId)) fail(`rule id ${r.ruleId}`);
    const print = r.partialFingerprints?.['korvidelFinding/v1'];
    if (!print || fingerprints.has(print)) fail(`fingerprint ${print} missing or twice`);
    fingerprints.add(print);
    const loc = r.locations[0].physicalLocation;
    const region = loc.region;
    return findingLine(typedName, {
      line: region.startLine,
      column: region.startColumn && byteColumn(lineOf(fileOf(run, loc.artifactLocation, typedName), region.startLine), region.startColumn),
      level: r.level,
      message: r.message.text,
    });
  });
  compare('the results of ' + reportFile, lines(out), readFileSync(textFile, 'utf8'));
} else if (mode === 'ics') {
  // Each day with the lines due on it, in file order, as --next and --month list them; only
  // the days from FROM to UPTO when given.
  const [reportFile, textFile, from, upto] = args;
  const events = readEvents(reportFile, upto);
  const byDay = new Map();
  for (const e of events) {
    for (const day of e.days) {
      if (from && day < from) continue;
      if (!byDay.has(day)) byDay.set(day, []);
      byDay.get(day).push(e);
    }
  }
  const out = [];
  for (const day of [...byDay.keys()].sort()) {
    out.push(day);
    for (const e of byDay.get(day).sort((a, b) => a.line - b.line)) out.push(entry(e, ''));
  }
  compare('the events of ' + reportFile, lines(out), readFileSync(textFile, 'utf8'));
  console.log(`uids ${events.map((e) => e.uid).join(' ')}`);
} else if (mode === 'ics-since') {
  // Each line once, in file order, with the days of all its events.
  const [reportFile, textFile] = args;
  const byLine = new Map();
  for (const e of readEvents(reportFile)) {
    const l = byLine.get(e.line);
    if (!l) {
      byLine.set(e.line, { ...e, days: [...e.days] });
      continue;
    }
    if (l.summary !== e.summary || l.refused !== e.refused) fail(`line ${e.line} changes its events`);
    l.days.push(...e.days);
  }
  const out = [...byLine.values()]
    .sort((a, b) => a.line - b.line)
    .map((l) => {
      const days = l.days.sort();
      if (new Set(days).size !== days.length) fail(`line ${l.line}: a day twice`);
      return entry(l, `, due ${dueDays(days[0], days.at(-1), days.length)}`);
    });
  compare('the events of ' + reportFile, lines(out), readFileSync(textFile, 'utf8'));
} else {
  fail(`unknown mode ${mode}`);
}
