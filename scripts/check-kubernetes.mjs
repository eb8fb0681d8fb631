// Validates the Kubernetes example against the API's schema (kubernetes-models) and checks the
// properties that keep a run from being repeated or from hanging into the next, the
// "restricted" Pod Security Standard, the container's resources and how it starts korvidel
// (the Containerfile's entry point); writes the ConfigMap's command file into OUT_DIR, so that
// korvidel-check can look at it. Run by scripts/check-kubernetes.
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

  // The container runs tini, the image's entry point, on korvidel and the ConfigMap's command
  // file, mounted from a volume of that ConfigMap. A `command` would replace tini.
  const image = imageArgv(path.join(exampleDir, "Containerfile"));
  const argv = container.command
    ? [...container.command, ...(container.args ?? [])]
    : [...image.entrypoint, ...(container.args ?? image.cmd)];
  const init = ["tini", "-g", "--"];
  if (argv.length !== 5 || init.some((word, i) => argv[i] !== word) || argv[3] !== "korvidel") {
    problem(`the container runs '${argv.join(" ")}', not tini -g -- korvidel on one file`);
  } else {
    const file = argv[4];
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

  // A hung run ends before the next day's: the job's deadline is under a day.
  const active = cron.jobTemplate.spec.activeDeadlineSeconds;
  if (!Number.isInteger(active) || active <= 0 || active >= 24 * 60 * 60) {
    problem(`the job's activeDeadlineSeconds ${active} is not under a day`);
  }

  restricted(pod);

  // A read-only root with a writable /tmp, and the resources the scheduler plans with.
  for (const c of pod.containers) {
    if (c.securityContext?.readOnlyRootFilesystem !== true) {
      problem(`container ${c.name}: the root file system is not read-only`);
    }
    const tmp = (c.volumeMounts ?? []).find((m) => m.mountPath === "/tmp");
    const tmpVolume = tmp && (pod.volumes ?? []).find((v) => v.name === tmp.name);
    if (!tmpVolume?.emptyDir || tmp.readOnly) {
      problem(`container ${c.name}: /tmp is not a writable emptyDir`);
    }
    for (const kind of ["requests", "limits"]) {
      for (const resource of ["cpu", "memory"]) {
        if (c.resources?.[kind]?.[resource] === undefined) {
          problem(`container ${c.name}: no ${resource} in resources.${kind}`);
        }
      }
    }
  }
}

// The argument vector of the image's last stage: its ENTRYPOINT and CMD, in the exec (JSON)
// form, since the shell form would put /bin/sh in front of tini.
function imageArgv(file) {
  const stages = fs.readFileSync(file, "utf8").split(/^FROM /m);
  const last = stages[stages.length - 1];
  const read = (instruction) => {
    const lines = last.match(new RegExp(`^${instruction} (.*)$`, "gm")) ?? [];
    if (lines.length !== 1) {
      problem(`Containerfile: ${lines.length} ${instruction} lines in the last stage, not one`);
      return [];
    }
    try {
      const words = JSON.parse(lines[0].slice(instruction.length + 1));
      if (Array.isArray(words) && words.every((w) => typeof w === "string")) return words;
    } catch {
      // reported below
    }
    problem(`Containerfile: ${instruction} is not in the exec form ["word", ...]`);
    return [];
  };
  return { entrypoint: read("ENTRYPOINT"), cmd: read("CMD") };
}

// The "restricted" Pod Security Standard, as the pod-security admission controller applies
// it (its baseline and restricted checks for the fields a pod like this one can set): a
// container's own securityContext wins over the pod's.
function restricted(pod) {
  const podContext = pod.securityContext ?? {};
  for (const field of ["hostNetwork", "hostPID", "hostIPC"]) {
    if (pod[field]) problem(`restricted: the pod sets ${field}`);
  }
  const allowedVolumes = [
    "configMap",
    "csi",
    "downwardAPI",
    "emptyDir",
    "ephemeral",
    "persistentVolumeClaim",
    "projected",
    "secret",
  ];
  for (const volume of pod.volumes ?? []) {
    const kinds = Object.keys(volume).filter((k) => k !== "name");
    if (!kinds.every((k) => allowedVolumes.includes(k))) {
      problem(`restricted: volume ${volume.name} is of type ${kinds.join(", ")}`);
    }
  }
  const seccompOk = (profile) => ["RuntimeDefault", "Localhost"].includes(profile?.type);
  if (podContext.seccompProfile && !seccompOk(podContext.seccompProfile)) {
    problem(`restricted: the pod's seccomp profile is ${podContext.seccompProfile.type}`);
  }
  if (podContext.runAsUser === 0) problem("restricted: the pod runs as user 0");
  for (const c of [...(pod.initContainers ?? []), ...pod.containers]) {
    const context = c.securityContext ?? {};
    const name = `restricted: container ${c.name}`;
    if (context.privileged) problem(`${name} is privileged`);
    if (context.allowPrivilegeEscalation !== false) {
      problem(`${name} does not set allowPrivilegeEscalation: false`);
    }
    if ((context.runAsNonRoot ?? podContext.runAsNonRoot) !== true) {
      problem(`${name} does not set runAsNonRoot: true`);
    }
    if (context.runAsUser === 0) problem(`${name} runs as user 0`);
    if (!seccompOk(context.seccompProfile ?? podContext.seccompProfile)) {
      problem(`${name} has no seccomp profile RuntimeDefault or Localhost`);
    }
    if (!(context.capabilities?.drop ?? []).includes("ALL")) {
      problem(`${name} does not drop ALL capabilities`);
    }
    const added = (context.capabilities?.add ?? []).filter((k) => k !== "NET_BIND_SERVICE");
    if (added.length > 0) problem(`${name} adds capabilities ${added.join(", ")}`);
    if ((c.ports ?? []).some((p) => p.hostPort)) problem(`${name} uses a host port`);
    if (context.procMount && context.procMount !== "Default") {
      problem(`${name} sets procMount ${context.procMount}`);
    }
  }
}

if (problems.length > 0) {
  for (const text of problems) console.error(`check-kubernetes: ${text}`);
  process.exit(1);
}
console.log(
  `check-kubernetes: ${documents.length} objects valid, the CronJob runs once a day, restricted`,
);
