// Validates the Kubernetes example against the API's schema (kubernetes-models) and checks the
// properties that keep a run from being repeated; writes the ConfigMap's command file into
// OUT_DIR, so that korvidel-check can look at it. Run by scripts/check-kubernetes.
//   node check-kubernetes.mjs EXAMPLE_DIR OUT_DIR
import fs from "node:fs";
import path from "node:path";
import yaml from "js-yaml";
import * as batchV1 from "kubernetes-models/batch/v1";
import * as coreV1 from "kubernetes-models/v1";

const [exampleDir, outDir] = process.argv.slice(2);
const models = { "batch/v1": batchV1, v1: coreV1 };
const problems = [];
const problem = (text) => problems.push(text);

const documents = [];
for (const name of fs.readdirSync(exampleDir).filter((n) => n.endsWith(".yaml")).sort()) {
  for (const doc of yaml.loadAll(fs.readFileSync(path.join(exampleDir, name), "utf8"))) {
    if (doc === null || doc === undefined) continue;
    const model = models[doc.apiVersion]?.[doc.kind];
    if (!model) {
      problem(`${name}: no schema for ${doc.apiVersion} ${doc.kind}`);
      continue;
    }
    try {
      new model(doc).validate();
    } catch (error) {
      problem(`${name}: ${doc.kind} ${doc.metadata?.name}: ${error.message}`);
      continue;
    }
    documents.push({ name, doc });
  }
}

const only = (kind) => {
  const found = documents.filter(({ doc }) => doc.kind === kind);
  if (found.length !== 1) problem(`${found.length} ${kind} objects instead of one`);
  return found[0]?.doc;
};
const cronJob = only("CronJob");
const configMap = only("ConfigMap");

if (cronJob && configMap) {
  const cron = cronJob.spec;
  const expect = (what, actual, wanted) => {
    if (actual !== wanted) problem(`CronJob ${what} is ${JSON.stringify(actual)}, not ${wanted}`);
  };
  // Once a day, at a fixed minute and hour.
  if (!/^[0-9]{1,2} [0-9]{1,2} \* \* \*$/.test(cron.schedule)) {
    problem(`CronJob schedule '${cron.schedule}' is not once a day`);
  }
  expect("concurrencyPolicy", cron.concurrencyPolicy, "Forbid");
  const deadline = cron.startingDeadlineSeconds;
  if (!Number.isInteger(deadline) || deadline <= 0 || deadline >= 24 * 60 * 60) {
    problem(`CronJob startingDeadlineSeconds ${deadline} is not under a day`);
  }
  expect("backoffLimit", cron.jobTemplate.spec.backoffLimit, 0);
  const pod = cron.jobTemplate.spec.template.spec;
  expect("restartPolicy", pod.restartPolicy, "Never");

  try {
    new Intl.DateTimeFormat("en", { timeZone: cron.timeZone });
  } catch {
    problem(`CronJob timeZone '${cron.timeZone}' is not a time zone`);
  }
  if (pod.containers.length !== 1) problem(`${pod.containers.length} containers instead of one`);
  const container = pod.containers[0];
  const tz = (container.env ?? []).filter((e) => e.name === "TZ");
  if (tz.length !== 1 || tz[0].value !== cron.timeZone) {
    problem(`the container's TZ is not the CronJob's timeZone '${cron.timeZone}'`);
  }

  // The container runs korvidel (the image's entry point, or its command) on the ConfigMap's
  // command file, mounted from a volume of that ConfigMap.
  const argv = [...(container.command ?? ["korvidel"]), ...(container.args ?? [])];
  if (argv.length !== 2 || argv[0] !== "korvidel") {
    problem(`the container runs '${argv.join(" ")}', not korvidel on one file`);
  } else {
    const file = argv[1];
    const mount = (container.volumeMounts ?? []).find((m) => file.startsWith(`${m.mountPath}/`));
    const volume = mount && (pod.volumes ?? []).find((v) => v.name === mount.name);
    const key = mount && file.slice(mount.mountPath.length + 1);
    if (!volume || volume.configMap?.name !== configMap.metadata.name) {
      problem(`${file} is not mounted from the ConfigMap ${configMap.metadata.name}`);
    } else if (typeof configMap.data?.[key] !== "string") {
      problem(`the ConfigMap ${configMap.metadata.name} has no ${key}`);
    } else {
      fs.writeFileSync(path.join(outDir, key), configMap.data[key]);
    }
  }
}

if (problems.length > 0) {
  for (const text of problems) console.error(`check-kubernetes: ${text}`);
  process.exit(1);
}
console.log(`check-kubernetes: ${documents.length} objects valid, the CronJob runs once a day`);
