// Validates the Kubernetes example against the API's schema (kubernetes-models) and checks, for
// both CronJobs (korvidel, and korvidel-catchup on a PersistentVolumeClaim's state with
// korvidel-check as its init container), the properties that keep a run from being repeated
// or from hanging into the next, the "restricted" Pod Security Standard, the containers'
// resources and how they start korvidel (the Containerfile's entry point); writes the
// ConfigMap's command file into OUT_DIR, so that korvidel-check can look at it. Run by
// scripts/check-kubernetes.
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

const ofKind = (kind) => documents.filter(({ doc }) => doc.kind === kind).map(({ doc }) => doc);
const only = (kind) => {
  const found = ofKind(kind);
  if (found.length !== 1) problem(`${found.length} ${kind} objects instead of one`);
  return found[0];
};
const configMap = only("ConfigMap");
const claim = only("PersistentVolumeClaim");
const image = imageArgv(path.join(exampleDir, "Containerfile"));
const day = 24 * 60 * 60;
const init = ["tini", "-g", "--"];

// What a container runs: the image's entry point (tini) and its args, or its own command,
// which would replace tini.
const argvOf = (container) =>
  container.command
    ? [...container.command, ...(container.args ?? [])]
    : [...image.entrypoint, ...(container.args ?? image.cmd)];
// The ConfigMap key that FILE is in the container, through a volume of that ConfigMap.
const configMapKey = (pod, container, file, what) => {
  const mount = (container.volumeMounts ?? []).find((m) => file.startsWith(`${m.mountPath}/`));
  const volume = mount && (pod.volumes ?? []).find((v) => v.name === mount.name);
  const key = mount && file.slice(mount.mountPath.length + 1);
  if (!volume || volume.configMap?.name !== configMap?.metadata.name) {
    problem(`${what}: ${file} is not mounted from the ConfigMap ${configMap?.metadata.name}`);
  } else if (typeof configMap.data?.[key] !== "string") {
    problem(`${what}: the ConfigMap ${configMap.metadata.name} has no ${key}`);
  } else {
    return key;
  }
  return undefined;
};

// The two variants: korvidel on today's lines, and korvidel-catchup on a state that a
// PersistentVolumeClaim keeps, each run by tini.
const cronJobs = ofKind("CronJob");
const runs = (cron, program) =>
  cron.spec.jobTemplate.spec.template.spec.containers.some((c) => argvOf(c)[3] === program);
const plain = cronJobs.filter((cron) => runs(cron, "korvidel"));
const catchup = cronJobs.filter((cron) => runs(cron, "korvidel-catchup"));
if (cronJobs.length !== 2 || plain.length !== 1 || catchup.length !== 1) {
  problem(`${cronJobs.length} CronJobs, not one of korvidel and one of korvidel-catchup`);
}
const keys = new Set();
for (const cron of [...plain, ...catchup]) checkCronJob(cron, runs(cron, "korvidel-catchup"));
if (configMap) {
  for (const key of keys) fs.writeFileSync(path.join(outDir, key), configMap.data[key]);
}
if (claim && !(claim.spec?.accessModes ?? []).length) {
  problem(`PersistentVolumeClaim ${claim.metadata.name} has no accessModes`);
}
if (claim && claim.spec?.resources?.requests?.storage === undefined) {
  problem(`PersistentVolumeClaim ${claim.metadata.name} requests no storage`);
}

function checkCronJob(cronJob, catchingUp) {
  const name = `CronJob ${cronJob.metadata.name}`;
  const cron = cronJob.spec;
  const expect = (what, actual, wanted) => {
    if (actual !== wanted) problem(`${name}: ${what} is ${JSON.stringify(actual)}, not ${wanted}`);
  };
  // Once a day, at a fixed minute and hour.
  if (!/^[0-9]{1,2} [0-9]{1,2} \* \* \*$/.test(cron.schedule)) {
    problem(`${name}: schedule '${cron.schedule}' is not once a day`);
  }
  expect("concurrencyPolicy", cron.concurrencyPolicy, "Forbid");
  const deadline = cron.startingDeadlineSeconds;
  if (!Number.isInteger(deadline) || deadline <= 0 || deadline >= day) {
    problem(`${name}: startingDeadlineSeconds ${deadline} is not under a day`);
  }
  expect("backoffLimit", cron.jobTemplate.spec.backoffLimit, 0);
  const pod = cron.jobTemplate.spec.template.spec;
  expect("restartPolicy", pod.restartPolicy, "Never");
  try {
    new Intl.DateTimeFormat("en", { timeZone: cron.timeZone });
  } catch {
    problem(`${name}: timeZone '${cron.timeZone}' is not a time zone`);
  }
  // A hung run ends before the next day's: the job's deadline is under a day.
  const active = cron.jobTemplate.spec.activeDeadlineSeconds;
  if (!Number.isInteger(active) || active <= 0 || active >= day) {
    problem(`${name}: the job's activeDeadlineSeconds ${active} is not under a day`);
  }

  if (pod.containers.length !== 1) problem(`${name}: ${pod.containers.length} containers, not one`);
  const container = pod.containers[0];
  const all = [...(pod.initContainers ?? []), ...pod.containers];
  for (const c of all) {
    const tz = (c.env ?? []).filter((e) => e.name === "TZ");
    if (tz.length !== 1 || tz[0].value !== cron.timeZone) {
      problem(`${name}: container ${c.name}'s TZ is not the timeZone '${cron.timeZone}'`);
    }
  }

  const argv = argvOf(container);
  const program = catchingUp ? "korvidel-catchup" : "korvidel";
  const size = catchingUp ? 6 : 5;
  if (argv.length !== size || init.some((word, i) => argv[i] !== word)) {
    problem(`${name} runs '${argv.join(" ")}', not tini -g -- ${program} on its files`);
  } else {
    const key = configMapKey(pod, container, argv[size - 1], name);
    if (key) keys.add(key);
    if (catchingUp) {
      // The state on the claim's volume, writable, and the command file checked first by
      // korvidel-check in an init container, so that a broken file runs nothing.
      const state = argv[4];
      const mount = (container.volumeMounts ?? []).find((m) => state.startsWith(`${m.mountPath}/`));
      const volume = mount && (pod.volumes ?? []).find((v) => v.name === mount.name);
      const claimName = claim?.metadata.name;
      if (volume?.persistentVolumeClaim?.claimName !== claimName) {
        problem(`${name}: the state ${state} is not on the PersistentVolumeClaim ${claimName}`);
      } else if (mount.readOnly) {
        problem(`${name}: the state's volume is mounted read-only`);
      }
      if (pod.securityContext?.fsGroup === undefined) {
        problem(`${name}: no fsGroup, so the user may not write the state on the volume`);
      }
      const checks = (pod.initContainers ?? []).map(argvOf);
      if (checks.length !== 1 || checks[0].length !== 5 || checks[0][3] !== "korvidel-check" ||
          init.some((word, i) => checks[0][i] !== word)) {
        problem(`${name}: not one init container that runs tini -g -- korvidel-check FILE`);
      } else if (configMapKey(pod, pod.initContainers[0], checks[0][4], `${name} init`) !== key) {
        problem(`${name}: the init container checks another file than the one that runs`);
      }
    }
  }

  restricted(pod);

  // A read-only root with a writable /tmp where commands run, and the resources the
  // scheduler plans with.
  for (const c of all) {
    if (c.securityContext?.readOnlyRootFilesystem !== true) {
      problem(`${name}: container ${c.name}: the root file system is not read-only`);
    }
    for (const kind of ["requests", "limits"]) {
      for (const resource of ["cpu", "memory"]) {
        if (c.resources?.[kind]?.[resource] === undefined) {
          problem(`${name}: container ${c.name}: no ${resource} in resources.${kind}`);
        }
      }
    }
  }
  const tmp = (container.volumeMounts ?? []).find((m) => m.mountPath === "/tmp");
  const tmpVolume = tmp && (pod.volumes ?? []).find((v) => v.name === tmp.name);
  if (!tmpVolume?.emptyDir || tmp.readOnly) {
    problem(`${name}: container ${container.name}: /tmp is not a writable emptyDir`);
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
  `check-kubernetes: ${documents.length} objects valid, both CronJobs run once a day, restricted`,
);
