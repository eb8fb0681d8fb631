// Reads what korvidel-check --format=json, sarif and ics wrote with tools that no one here
// wrote (ajv, the SARIF multitool's log, ical.js), and compares what they read with the text
// form of the same check. Called by formats_e2e.sh:
//   node formats_e2e.mjs json SCHEMA REPORT.json TEXT
//   node formats_e2e.mjs sarif REPORT.sarif VALIDATION.sarif TEXT
//   node formats_e2e.mjs ics REPORT.ics TEXT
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

// The events of a calendar, each checked for what every event must have, in file order.
function readEvents(reportFile) {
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
    return { uid: event.uid, day: start.toString(), line: where[2], refused: !!where[3], summary: event.summary };
  });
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
  const [reportFile, validationFile, textFile] = args;
  const log = JSON.parse(readUtf8(reportFile));
  // The multitool's own log: any result of level error is a fault of the report.
  const validation = JSON.parse(readFileSync(validationFile, 'utf8'));
  const vrun = validation.runs[0];
  if (!vrun.invocations.every((i) => i.executionSuccessful)) fail(`the multitool failed on ${reportFile}`);
  const errors = (vrun.results || []).filter((r) => r.level === 'error');
  if (errors.length > 0) fail(`the multitool finds errors in ${reportFile}: ${JSON.stringify(errors)}`);
  if (log.version !== '2.1.0') fail(`${reportFile} is SARIF ${log.version}`);
  const run = log.runs[0];
  const rules = run.tool.driver.rules;
  const out = run.results.map((r) => {
    if (rules[r.ruleIndex].id !== r.ruleId) fail(`${r.ruleId} is not rule ${r.ruleIndex}`);
    if (!/^KC[0-9]{3}$/.test(r.ruleId)) fail(`rule id ${r.ruleId}`);
    const loc = r.locations[0].physicalLocation;
    return findingLine(decodeURIComponent(loc.artifactLocation.uri), {
      line: loc.region.startLine,
      column: loc.region.startColumn,
      level: r.level,
      message: r.message.text,
    });
  });
  compare('the results of ' + reportFile, lines(out), readFileSync(textFile, 'utf8'));
} else if (mode === 'ics') {
  const [reportFile, textFile] = args;
  const out = [];
  let last = '';
  const events = readEvents(reportFile);
  for (const e of events) {
    if (e.day !== last) out.push(e.day);
    last = e.day;
    out.push(`  line ${e.line}${e.refused ? ', refused (line too long)' : ''}: ${e.summary}`);
  }
  compare('the events of ' + reportFile, lines(out), readFileSync(textFile, 'utf8'));
  console.log(`uids ${events.map((e) => e.uid).join(' ')}`);
} else if (mode === 'ics-since') {
  // Each line's events together, in file order, on its due days in order.
  const [reportFile, textFile] = args;
  const groups = [];
  const seen = new Set();
  for (const e of readEvents(reportFile)) {
    const g = groups.at(-1);
    if (g && g.line === e.line) {
      if (g.summary !== e.summary || g.refused !== e.refused) fail(`line ${e.line} changes its event`);
      if (e.day <= g.days.at(-1)) fail(`line ${e.line}: ${e.day} after ${g.days.at(-1)}`);
      g.days.push(e.day);
      continue;
    }
    if (seen.has(e.line)) fail(`the events of line ${e.line} are not together`);
    seen.add(e.line);
    groups.push({ line: e.line, summary: e.summary, refused: e.refused, days: [e.day] });
  }
  const out = groups.map((g) => {
    const refused = g.refused ? ', refused (line too long)' : '';
    return `  line ${g.line}, due ${dueDays(g.days[0], g.days.at(-1), g.days.length)}${refused}: ${g.summary}`;
  });
  compare('the events of ' + reportFile, lines(out), readFileSync(textFile, 'utf8'));
} else {
  fail(`unknown mode ${mode}`);
}
