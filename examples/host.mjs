#!/usr/bin/env node
// A reference host for hark, in Node with the standard library only.
//
// It starts hark as a child, waits for "ready", and turns the push-to-talk
// key into a dictation:
//
//   key "down": record-start, then the pill "recording", then focus
//               (in this order: a focus probe may take a few tenths of a
//               second, and speech said meanwhile must already be recorded)
//   key "up":   record-stop (-> a WAV file), the pill "transcribing",
//               transcribe (a stand-in here: replace it with a recogniser),
//               paste the text and its HTML (copy when the focused element
//               takes no text), the pill hidden
//
// At the end of its own input, SIGINT or SIGTERM it ends hark's input and
// waits for hark to exit. If hark dies, pending commands fail, the dictation
// under way is dropped and hark is started again.
//
//   node examples/host.mjs [--hark PATH] [--wav-dir DIR] [-- HARK_ARGUMENTS...]
//
// It logs one line per event on standard output ("ready ...", "key down",
// "dictation ...", "hark exited ..."). Other programs can import the pieces:
// Hark (the process and its wire), PushToTalk (the dictation), wavFromPcm.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const SAMPLE_RATE = 16000;

// The process and its wire: one JSON object per line each way. Lines come in
// any order of their entries; replies come in the order of the commands.
export class Hark {
  #child;
  #nextId = 1;
  #pending = new Map(); // id -> { resolve, reject, timer }
  #closing = false;
  stderr = '';
  malformedLines = 0; // lines that were not one JSON object with a "type"
  onKey = (_key) => {};
  onUnexpected = (_line) => {};
  exited; // resolves to { code, signal } when the process has exited

  // Starts `binary` and resolves once it said "ready" (with that line), or
  // rejects with its "error" line or exit (a process that did not start in
  // time is killed).
  static async start({ binary = 'hark', args = [], env = process.env, readyTimeoutMs = 10000 } = {}) {
    const hark = new Hark(spawn(binary, args, { env, stdio: ['pipe', 'pipe', 'pipe'] }));
    const timer = setTimeout(() => hark.#readyFailed(`no "ready" from hark within ${readyTimeoutMs} ms`), readyTimeoutMs);
    try {
      return { hark, ready: await hark.#ready };
    } catch (error) {
      hark.#child.kill('SIGKILL');
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  #ready;
  #readyResolve = null;
  #readyFailed = (_reason) => {};

  constructor(child) {
    this.#child = child;
    this.#ready = new Promise((resolve, reject) => {
      this.#readyResolve = resolve;
      this.#readyFailed = (reason) => {
        this.#readyResolve = null;
        reject(new Error(reason));
      };
    });
    child.stdin.on('error', () => {}); // a closed pipe: the exit below says why
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => { this.stderr += text; });
    // "close" comes after the last line of standard output was read.
    this.exited = new Promise((resolve) => {
      child.on('error', (error) => resolve({ code: null, signal: null, error }));
      child.on('close', (code, signal) => resolve({ code, signal }));
    });
    this.exited.then((status) => {
      if (this.#readyResolve) this.#readyFailed(`hark exited before "ready" (${describeExit(status)})`);
      this.#failPending(`hark exited (${describeExit(status)})`);
    });
    createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (line) => this.#dispatch(line));
  }

  get pid() { return this.#child.pid; }

  #dispatch(line) {
    const message = parse(line);
    if (this.#readyResolve) { // the first line: "ready" or "error"
      if (message?.type === 'ready') {
        this.#readyResolve(message);
        this.#readyResolve = null;
      } else {
        this.#readyFailed(`hark did not start: ${line}`);
      }
    } else if (message === undefined || typeof message.type !== 'string') {
      this.malformedLines += 1;
      this.onUnexpected(line);
    } else if (message.type === 'key') {
      this.onKey(message.key);
    } else if (message.type === 'reply' && this.#pending.has(message.id)) {
      const { resolve, timer } = this.#pending.get(message.id);
      this.#pending.delete(message.id);
      clearTimeout(timer);
      resolve(message);
    } else {
      this.onUnexpected(line);
    }
  }

  // Sends {"id":N,"cmd":cmd,...args} and resolves with its reply; rejects if
  // hark exits first or gives no reply within `timeoutMs`.
  send(cmd, args = {}, { timeoutMs = 15000 } = {}) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      if (this.#closing || this.#child.exitCode !== null || this.#child.signalCode !== null) {
        reject(new Error(`"${cmd}" not sent: hark is closing or gone`));
        return;
      }
      const timer = setTimeout(() => {
        this.#pending.delete(id);
        reject(new Error(`no reply to "${cmd}" (id ${id}) within ${timeoutMs} ms`));
      }, timeoutMs);
      this.#pending.set(id, { resolve, reject, timer });
      this.#child.stdin.write(`${JSON.stringify({ id, cmd, ...args })}\n`);
    });
  }

  // Ends hark's input: hark answers what it read, then exits 0. Resolves with
  // the exit; a process still running after `timeoutMs` is killed.
  async close({ timeoutMs = 5000 } = {}) {
    this.#closing = true;
    this.#child.stdin.end();
    const timer = setTimeout(() => this.#child.kill('SIGKILL'), timeoutMs);
    const status = await this.exited;
    clearTimeout(timer);
    return status;
  }

  #failPending(reason) {
    for (const [id, { reject, timer }] of this.#pending) {
      clearTimeout(timer);
      reject(new Error(`${reason}; no reply to id ${id}`));
    }
    this.#pending.clear();
  }
}

function parse(line) {
  try {
    const value = JSON.parse(line);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

export function describeExit({ code, signal, error }) {
  if (error) return error.message;
  return signal ? `signal ${signal}` : `status ${code}`;
}

// A WAV file (RIFF, 16 kHz mono 16-bit PCM) around hark's "pcm" samples.
export function wavFromPcm(pcm) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + pcm.length, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16); // fmt chunk size
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(SAMPLE_RATE, 24);
  header.writeUInt32LE(SAMPLE_RATE * 2, 28); // bytes per second
  header.writeUInt16LE(2, 32); // bytes per frame
  header.writeUInt16LE(16, 34); // bits per sample
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(pcm.length, 40);
  return Buffer.concat([header, pcm]);
}

// The stand-in recogniser: a real host sends the WAV file to its speech
// recogniser and gets text back. This one always hears the same list.
export async function transcribe(_wavPath) {
  return {
    text: 'Remember to buy:\n- milk\n- eggs\n- bread',
    html: '<p>Remember to buy:</p><ul><li>milk</li><li>eggs</li><li>bread</li></ul>',
  };
}

// The dictation: what the push-to-talk key's "down" and "up" make the host
// do. Key events are handled one at a time, in order. `observe(step, detail)`
// is told each step as it happens (the demo and the soak time them).
export class PushToTalk {
  #chain = Promise.resolve();
  #recording = null; // the focus probe's promise while the key is held

  constructor(hark, { wavDirectory, transcriber = transcribe, observe = () => {} }) {
    this.hark = hark;
    this.wavDirectory = wavDirectory;
    this.transcriber = transcriber;
    this.observe = observe;
    this.dictations = 0;
  }

  // Handles one "key" line. Resolves when that key's work is done.
  key(key) {
    const step = key === 'down' ? () => this.#down() : key === 'up' ? () => this.#up() : null;
    if (!step) return this.#chain; // "other" and "tidy": not used here
    this.#chain = this.#chain.then(step).catch((error) => {
      // The dictation is dropped: nothing is pasted, and the pill goes.
      this.#recording = null;
      this.observe('failed', { error });
      return this.hark.send('pill', { state: 'hidden' }).catch(() => {});
    });
    return this.#chain;
  }

  async #down() {
    this.observe('key-down');
    // Sent together, answered in this order: the recording starts first.
    const started = this.hark.send('record-start');
    const pill = this.hark.send('pill', { state: 'recording', label: 'Listening…' });
    const focus = this.hark.send('focus');
    this.#recording = focus;
    const start = await started;
    this.observe('record-start', { reply: start });
    if (!start.ok) throw new Error(`record-start failed: ${start.code}`);
    await pill;
    this.observe('pill-recording');
    this.observe('focus', { reply: await focus });
  }

  async #up() {
    if (this.#recording === null) return; // an "up" without a "down" we saw
    const focus = await this.#recording;
    this.#recording = null;
    this.observe('key-up');
    const stop = await this.hark.send('record-stop');
    const pcm = Buffer.from(stop.pcm, 'base64');
    const wav = wavFromPcm(pcm);
    const wavPath = join(this.wavDirectory, 'recording.wav');
    writeFileSync(wavPath, wav);
    this.observe('record-stop', { reply: stop, wav, wavPath });
    if (pcm.length === 0) {
      await this.hark.send('pill', { state: 'hidden' });
      this.observe('pill-hidden', { pasted: false });
      return;
    }
    await this.hark.send('pill', { state: 'transcribing', label: 'Transcribing…' });
    this.observe('pill-transcribing');
    const { text, html } = await this.transcriber(wavPath, wav);
    this.observe('transcribed', { text, html });
    if (text) {
      const cmd = focus.focus === 'not-editable' ? 'copy' : 'paste';
      const reply = await this.hark.send(cmd, { text, html });
      this.observe(cmd, { reply, text, html });
    }
    await this.hark.send('pill', { state: 'hidden' });
    this.dictations += 1;
    this.observe('pill-hidden', { pasted: Boolean(text) });
  }
}

// The program: one hark, started again if it dies, until the host is told
// to stop.
async function main(argv) {
  const split = argv.indexOf('--');
  const own = split < 0 ? argv : argv.slice(0, split);
  const harkArgs = split < 0 ? [] : argv.slice(split + 1);
  const option = (name, fallback) => {
    const at = own.indexOf(name);
    return at >= 0 && at + 1 < own.length ? own[at + 1] : fallback;
  };
  const binary = option('--hark', process.env.HARK_BINARY ?? 'hark');
  const wavDirectory = option('--wav-dir', null) ?? mkdtempSync(join(tmpdir(), 'hark-host-'));
  const log = (text) => process.stdout.write(`${text}\n`);

  let stopping = false;
  let current = null;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    if (current) {
      const status = await current.close();
      log(`hark exited (${describeExit(status)})`);
    }
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  process.stdin.on('end', stop).resume();

  const deaths = []; // when hark died, for the last minute
  while (!stopping) {
    let started;
    try {
      started = await Hark.start({ binary, args: harkArgs });
    } catch (error) {
      log(`hark did not start: ${error.message}`);
      process.exit(1);
    }
    const { hark, ready } = started;
    current = hark;
    log(`ready pid ${hark.pid} accessibility ${ready.accessibility} inputMonitoring ${ready.inputMonitoring}`);
    const talk = new PushToTalk(hark, {
      wavDirectory,
      observe: (step, detail) => {
        if (step === 'key-down' || step === 'key-up') log(step.replace('-', ' '));
        if (step === 'record-stop') log(`recorded ${detail.wav.length - 44} bytes, micStartMs ${detail.reply.micStartMs}`);
        if (step === 'focus') log(`focus ${detail.reply.focus} ${detail.reply.role} ${detail.reply.app}`);
        if (step === 'paste' || step === 'copy') log(`dictation ${step} ${JSON.stringify(detail.text)}`);
        if (step === 'failed' && !stopping) log(`dictation failed: ${detail.error.message}`);
      },
    });
    hark.onKey = (key) => talk.key(key);
    hark.onUnexpected = (line) => log(`unexpected line: ${line.slice(0, 200)}`);

    const status = await hark.exited;
    if (stopping) break;
    current = null;
    log(`hark exited (${describeExit(status)})`);
    if (hark.stderr) log(`hark stderr: ${hark.stderr.trim()}`);
    // 3: the keyboard cannot be watched; 4: the display went away. Starting
    // again would meet the same.
    if (status.code === 3 || status.code === 4) process.exit(1);
    deaths.push(Date.now());
    while (deaths[0] < Date.now() - 60000) deaths.shift();
    if (deaths.length > 5) {
      log('hark died more than 5 times in a minute; giving up');
      process.exit(1);
    }
    log('starting hark again');
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2));
}
