// The soak: N whole dictations through the reference host
// (examples/host.mjs) on the virtual desktop it runs in, each with a random
// prior clipboard (text, text + HTML, a 5 MB image, many targets) and a burst
// of other keys before it. Prints cycles, restore failures, lost or torn
// lines, hark's RSS and open descriptors over time, and the cycle time.
//
//   node bench/soak.mjs --hark PATH --keys PATH [--cycles N] [--sample-every N]
//
// Run it through bench/soak, which builds and brings up a private desktop.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Hark, PushToTalk, transcribe } from '../examples/host.mjs';
import { keys, monotonicMs, playIntoMicrophone, speak, TextWindow } from '../tests/support/desktop_rig.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at >= 0 ? argv[at + 1] : fallback;
};
const harkBinary = option('--hark', 'hark');
const keysTool = option('--keys', 'hark-test-keys');
const cycles = Number(option('--cycles', '100'));
const sampleEvery = Number(option('--sample-every', String(Math.max(1, Math.round(cycles / 20)))));

const work = mkdtempSync(join(tmpdir(), 'hark-soak-'));
const file = (name, bytes) => {
  const path = join(work, name);
  writeFileSync(path, bytes);
  return path;
};

// The prior clipboards, as { target: file }.
const priors = {
  text: () => ({ UTF8_STRING: file('text', randomText()), 'text/plain;charset=utf-8': file('text', randomText()) }),
  'text+html': () => {
    const text = randomText();
    return {
      UTF8_STRING: file('th.txt', text),
      'text/plain': file('th.txt', text),
      'text/html': file('th.html', `<b>${text}</b><ul><li>one</li></ul>`),
    };
  },
  image: () => ({ 'image/png': file('image.png', randomBytes(5 * 1024 * 1024)) }),
  'many targets': () => {
    const targets = {};
    for (let i = 0; i < 40; i += 1) targets[`application/x-soak-${i}`] = file(`t${i}`, randomBytes(1 + i * 97));
    targets.UTF8_STRING = file('many.txt', randomText());
    return targets;
  },
};
function randomText() {
  const words = ['grün', 'naïve', 'text', '日本語', 'clipboard', 'emoji 🎙', 'line\nbreak', 'tab\there'];
  return Array.from({ length: 3 + Math.floor(Math.random() * 8) }, () => words[Math.floor(Math.random() * words.length)]).join(' ');
}

// Keys of a burst: letters and digits, some with Shift held.
const burstKeys = ['AC01', 'AC02', 'AC03', 'AD01', 'AD02', 'AE01', 'AE02', 'SPCE', 'AB01', 'AB05'];
function burst() {
  const steps = [];
  const shift = Math.random() < 0.3;
  if (shift) steps.push('press', 'LFSH');
  for (let i = 0, n = 3 + Math.floor(Math.random() * 15); i < n; i += 1) {
    steps.push('tap', burstKeys[Math.floor(Math.random() * burstKeys.length)]);
  }
  if (shift) steps.push('release', 'LFSH');
  return steps;
}

function processFigures(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const rssKb = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1]);
  return { rssMb: rssKb / 1024, fds: readdirSync(`/proc/${pid}/fd`).length };
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

async function main() {
  const speech = await speak('Buy milk.', join(work, 'speech.wav'));
  const window = await TextWindow.open();

  const { hark } = await Hark.start({ binary: harkBinary, args: ['--quiet'] });
  const expected = (await transcribe()).text;

  let keyLines = { down: 0, up: 0, other: 0, tidy: 0 };
  let stepWaiters = [];
  const waitStep = (name, timeoutMs = 10000) => new Promise((resolve, reject) => {
    const waiter = { name, resolve };
    stepWaiters.push(waiter);
    setTimeout(() => {
      stepWaiters = stepWaiters.filter((w) => w !== waiter);
      reject(new Error(`no "${name}" within ${timeoutMs} ms`));
    }, timeoutMs).unref();
  });
  const failures = [];
  const talk = new PushToTalk(hark, {
    wavDirectory: work,
    observe: (step, detail) => {
      if (step === 'failed') failures.push(detail.error.message);
      for (const waiter of stepWaiters.filter((w) => w.name === step)) {
        stepWaiters = stepWaiters.filter((w) => w !== waiter);
        waiter.resolve({ ...detail, at: monotonicMs() });
      }
    },
  });
  hark.onKey = (key) => {
    keyLines[key] = (keyLines[key] ?? 0) + 1;
    talk.key(key);
  };
  let unexpected = 0;
  hark.onUnexpected = () => { unexpected += 1; };

  const figures = [];
  const sample = (cycle) => {
    const { rssMb, fds } = processFigures(hark.pid);
    figures.push({ cycle, rssMb, fds });
    console.log(`cycle ${String(cycle).padStart(5)}: RSS ${rssMb.toFixed(1)} MB, ${fds} fds`);
  };
  sample(0);

  const cycleMs = [];
  const restoreMs = [];
  let restoreFailures = 0;
  let cycleFailures = 0;
  const kinds = Object.keys(priors);
  const started = monotonicMs();
  for (let cycle = 1; cycle <= cycles; cycle += 1) {
    const kind = kinds[Math.floor(Math.random() * kinds.length)];
    try {
      await keys(keysTool, ...burst());
      await window.clear();
      if ((await window.own(priors[kind]())) !== 'owned') throw new Error('the window could not own the clipboard');
      const begin = monotonicMs();
      const recording = waitStep('pill-recording');
      await keys(keysTool, 'press', 'RALT');
      await recording;
      await playIntoMicrophone(speech);
      const pasted = waitStep('paste');
      await keys(keysTool, 'release', 'RALT');
      const paste = await pasted;
      await window.text(expected);
      let verdict = await window.check();
      while (verdict !== 'same' && monotonicMs() - paste.at < 3000) verdict = await window.check();
      if (verdict === 'same') {
        restoreMs.push(monotonicMs() - paste.at);
      } else {
        restoreFailures += 1;
        console.log(`cycle ${cycle} (${kind}): clipboard not restored: ${verdict}`);
      }
      cycleMs.push(monotonicMs() - begin);
    } catch (error) {
      cycleFailures += 1;
      console.log(`cycle ${cycle} (${kind}): ${error.message}`);
      await keys(keysTool, 'release', 'RALT').catch(() => {});
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    if (cycle % sampleEvery === 0 || cycle === cycles) sample(cycle);
  }
  const elapsedS = (monotonicMs() - started) / 1000;

  const status = await hark.close();
  await window.close();
  rmSync(work, { recursive: true, force: true });
  const sorted = [...cycleMs].sort((a, b) => a - b);
  const restores = [...restoreMs].sort((a, b) => a - b);
  console.log(`\ncycles: ${cycles} in ${elapsedS.toFixed(0)} s; completed ${cycleMs.length}, failed ${cycleFailures}`);
  console.log(`restore failures: ${restoreFailures}`);
  console.log(`key lines: down ${keyLines.down}, up ${keyLines.up}, other ${keyLines.other} (expected ${cycles} each, other 0)`);
  console.log(`torn lines: ${hark.malformedLines}; unexpected lines: ${unexpected}; host step failures: ${failures.length}`
    + (failures.length ? ` (first: ${failures[0]})` : ''));
  if (sorted.length) {
    console.log(`cycle time (key press to clipboard back), ms: median ${percentile(sorted, 50).toFixed(0)}, `
      + `p95 ${percentile(sorted, 95).toFixed(0)}, max ${sorted[sorted.length - 1].toFixed(0)}`);
  }
  if (restores.length) {
    console.log(`paste reply to clipboard back, ms: median ${percentile(restores, 50).toFixed(0)}, `
      + `p95 ${percentile(restores, 95).toFixed(0)}, max ${restores[restores.length - 1].toFixed(0)}`);
  }
  const first = figures[0];
  const last = figures[figures.length - 1];
  console.log(`RSS: ${first.rssMb.toFixed(1)} MB at start, ${last.rssMb.toFixed(1)} MB at the end, `
    + `max ${Math.max(...figures.map((f) => f.rssMb)).toFixed(1)} MB; fds: ${first.fds} -> ${last.fds}`);
  console.log(`hark exited (${status.signal ?? `status ${status.code}`}), stderr ${JSON.stringify(hark.stderr)}`);
}

main().catch((error) => {
  console.error(`soak: ${error.stack}`);
  process.exit(1);
});
