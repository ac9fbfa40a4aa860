// The reference host (examples/host.mjs) as a host: run as a program on the
// virtual desktop, driving the real hark. Its shutdown, a dictation into a
// GTK entry, and what it does when hark dies or cannot start.
//
// Run by ctest (label app) with HARK_DESKTOP_DIR, HARK_BINARY and
// HARK_TEST_KEYS set: node --test tests/examples/host_app_test.mjs
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { enterDesktop, keys, LineWaiter, TextWindow } from '../support/desktop_rig.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const harkBinary = process.env.HARK_BINARY;
const keysTool = process.env.HARK_TEST_KEYS;
const pasted = 'Remember to buy:\n- milk\n- eggs\n- bread'; // the host's stand-in transcription
let work;

before(() => {
  assert.ok(harkBinary && keysTool, 'HARK_BINARY and HARK_TEST_KEYS name the programs under test');
  enterDesktop();
  work = mkdtempSync(join(tmpdir(), 'hark-host-test-'));
});
after(() => rmSync(work, { recursive: true, force: true }));

// The host program with its standard streams piped; `env` replaces its
// environment.
function startHost({ env = process.env } = {}) {
  const child = spawn(process.execPath, [join(root, 'examples', 'host.mjs'), '--hark', harkBinary, '--wav-dir', work],
    { stdio: ['pipe', 'pipe', 'pipe'], env });
  const host = { child, output: new LineWaiter(child.stdout), stderr: '' };
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { host.stderr += text; });
  host.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  host.line = (pattern, what) => host.output.next((line) => pattern.test(line), { timeoutMs: 15000, what });
  host.ready = async () => Number(/^ready pid (\d+)/.exec((await host.line(/^ready pid \d+/, '"ready"')).line)[1]);
  return host;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return !/^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
};
async function gone(pid) {
  for (let i = 0; i < 100 && alive(pid); i += 1) await new Promise((resolve) => setTimeout(resolve, 50));
  return !alive(pid);
}

// One push-to-talk press and release; resolves when the host says it pasted.
async function dictate(host) {
  await keys(keysTool, 'press', 'RALT');
  await host.line(/^focus /, 'the focus probe');
  await keys(keysTool, 'release', 'RALT');
  return (await host.line(/^dictation /, 'the dictation')).line;
}

const stops = [
  ['the end of its input', (child) => child.stdin.end()],
  ['SIGTERM', (child) => child.kill('SIGTERM')],
  ['SIGINT', (child) => child.kill('SIGINT')],
];
for (const [how, stop] of stops) {
  test(`at ${how} the host ends hark's input, waits for its exit 0 and exits 0`, async () => {
    const host = startHost();
    const pid = await host.ready();
    stop(host.child);
    await host.line(/^hark exited \(status 0\)$/, 'the exit of hark');
    assert.deepEqual(await host.exited, { code: 0, signal: null });
    assert.ok(await gone(pid), 'hark still runs');
    assert.equal(host.stderr, '');
  });
}

test('a dictation lands in a GTK entry, and the user\'s clipboard comes back', async () => {
  const window = await TextWindow.open({ entry: true });
  const host = startHost();
  try {
    writeFileSync(join(work, 'prior.txt'), 'what the user had copied');
    assert.equal(await window.own({ UTF8_STRING: join(work, 'prior.txt') }), 'owned');
    await host.ready();
    assert.equal(await dictate(host), `dictation paste ${JSON.stringify(pasted)}`);
    await window.text(pasted);
    const wav = readFileSync(join(work, 'recording.wav'));
    assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
    assert.equal(wav.readUInt32LE(24), 16000);
    assert.ok(wav.length > 44, 'the recording is empty');
    assert.equal(await window.restored(), 'same');
  } finally {
    host.child.stdin.end();
    await host.exited;
    await window.close();
  }
  assert.equal(host.stderr, '');
});

test('when hark dies with the key held, the host starts it again and the next dictation works', async () => {
  const window = await TextWindow.open({ entry: true });
  const host = startHost();
  let everything = '';
  host.child.stdout.on('data', (text) => { everything += text; });
  try {
    const first = await host.ready();
    await keys(keysTool, 'press', 'RALT');
    await host.line(/^focus /, 'the focus probe');
    process.kill(first, 'SIGKILL');
    await host.line(/^hark exited \(signal SIGKILL\)$/, 'the death of hark');
    await host.line(/^starting hark again$/, 'the restart');
    const second = await host.ready();
    assert.notEqual(second, first);
    assert.ok(!alive(first));
    // The release reaches only the new hark, which never saw the press: no
    // dictation comes of it.
    await keys(keysTool, 'release', 'RALT');
    await window.clear();
    assert.equal(await dictate(host), `dictation paste ${JSON.stringify(pasted)}`);
    await window.text(pasted);
    host.child.stdin.end();
    assert.deepEqual(await host.exited, { code: 0, signal: null });
    assert.equal(everything.match(/^dictation /gm).length, 1, `a dictation came of the lone release:\n${everything}`);
    assert.ok(await gone(second));
  } finally {
    host.child.kill('SIGKILL');
    await window.close();
  }
  assert.equal(host.stderr, '');
});

test('when hark cannot watch the keyboard, the host says so and exits 1 without starting it again', async () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  const host = startHost({ env });
  const { line } = await host.line(/^hark did not start/, 'the failure');
  assert.match(line, /"code":"input-monitoring"/);
  assert.deepEqual(await host.exited, { code: 1, signal: null });
  assert.equal(host.stderr, '');
});
