// Reads what korvidel-check --format=json, sarif and ics wrote with tools that no one here
// wrote (ajv, the SARIF multitool's log, ical.js), and compares what they read with the text
// form of the same check. Called by formats_e2e.sh:
//   node formats_e2e.mjs json SCHEMA REPORT.json TEXT
//   node formats_e2e.mjs sarif REPORT.sarif VALIDATION.sarif TEXT
//   node formats_e2e.mjs ics REPORT.ics TEXT
// TEXT holds the lines of the text form that the format carries (see formats_e2e.sh).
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
    for (const d of p.days) out.push(...dayLines(d));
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
  const ICAL = require('ical.js');
  const calendar = new ICAL.Component(ICAL.parse(readUtf8(reportFile)));
  if (calendar.name !== 'vcalendar') fail(`${reportFile} holds no VCALENDAR`);
  if (calendar.getFirstPropertyValue('version') !== '2.0') fail(`${reportFile} is no iCalendar 2.0`);
  if (!calendar.getFirstPropertyValue('prodid')) fail(`${reportFile} has no PRODID`);
  const uids = new Set();
  const out = [];
  let last = '';
  for (const v of calendar.getAllSubcomponents('vevent')) {
    const event = new ICAL.Event(v);
    const start = v.getFirstPropertyValue('dtstart');
    if (!start.isDate) fail(`${event.uid} is no all-day event`);
    const next = start.clone();
    next.adjust(1, 0, 0, 0);
    if (event.endDate.compare(next) !== 0) fail(`${event.uid} does not end on the next day`);
    if (!v.getFirstPropertyValue('dtstamp')) fail(`${event.uid} has no DTSTAMP`);
    if (uids.has(event.uid)) fail(`UID ${event.uid} twice`);
    uids.add(event.uid);
    const day = start.toString();
    if (day !== last) out.push(`${day}`);
    last = day;
    const where = /^(.*), line ([0-9]+)( \(refused: line too long\))?$/.exec(event.description);
    if (!where) fail(`description ${JSON.stringify(event.description)}`);
    out.push(`  line ${where[2]}${where[3] ? ', refused (line too long)' : ''}: ${event.summary}`);
  }
  compare('the events of ' + reportFile, lines(out), readFileSync(textFile, 'utf8'));
  console.log(`uids ${[...uids].join(' ')}`);
} else {
  fail(`unknown mode ${mode}`);
}
