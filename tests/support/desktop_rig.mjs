// What the demo, the soak bench and the reference host's tests drive the
// virtual desktop with: the GTK text window (text_window.py), the fake
// physical keyboard (hark-test-keys), speech into the virtual microphone.
import { execFile, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

export const run = promisify(execFile);
// Milliseconds on CLOCK_MONOTONIC, the clock hark-test-keys --times reports.
export const monotonicMs = () => Number(process.hrtime.bigint()) / 1e6;
const here = dirname(fileURLToPath(import.meta.url));

// Lines of a child's standard output, awaited one predicate at a time.
export class LineWaiter {
  #lines = [];
  #waiters = [];
  #ended = false;

  constructor(stream) {
    const reader = createInterface({ input: stream, crlfDelay: Infinity });
    reader.on('line', (line) => {
      this.#lines.push({ line, at: monotonicMs() });
      this.#serve();
    });
    reader.on('close', () => {
      this.#ended = true;
      this.#serve();
    });
  }

  #serve() {
    for (const waiter of [...this.#waiters]) {
      const index = this.#lines.findIndex(({ line }) => waiter.predicate(line));
      if (index >= 0) {
        const [found] = this.#lines.splice(0, index + 1).slice(-1);
        this.#settle(waiter, () => waiter.resolve(found));
      } else if (this.#ended) {
        this.#settle(waiter, () => waiter.reject(new Error(`output ended while waiting for ${waiter.what}`)));
      }
    }
  }

  #settle(waiter, action) {
    this.#waiters = this.#waiters.filter((w) => w !== waiter);
    clearTimeout(waiter.timer);
    action();
  }

  // Resolves with { line, at } of the first line (dropping the lines before
  // it) for which `predicate` holds; rejects after `timeoutMs`.
  next(predicate, { timeoutMs = 10000, what = 'a line' } = {}) {
    return new Promise((resolve, reject) => {
      const waiter = { predicate, resolve, reject, what };
      waiter.timer = setTimeout(
        () => this.#settle(waiter, () => reject(new Error(`no ${what} within ${timeoutMs} ms`))),
        timeoutMs,
      );
      this.#waiters.push(waiter);
      this.#serve();
    });
  }
}

// The GTK text window: its text as it changes, the clipboard it owns.
export class TextWindow {
  // `entry`: a one-line GTK entry instead of the multi-line text view.
  static async open({ entry = false } = {}) {
    const child = spawn('/usr/bin/python3', [join(here, 'text_window.py'), ...(entry ? ['--entry'] : [])],
      { stdio: ['pipe', 'pipe', 'pipe'] });
    const window = new TextWindow(child);
    await window.output.next((line) => line === 'ready', { timeoutMs: 20000, what: 'the text window' });
    return window;
  }

  constructor(child) {
    this.child = child;
    this.stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => { this.stderr += text; });
    this.output = new LineWaiter(child.stdout);
  }

  async ask(command, answer, timeoutMs = 10000) {
    this.child.stdin.write(`${command}\n`);
    return (await this.output.next(answer, { timeoutMs, what: `the answer to "${command.slice(0, 40)}"` })).line;
  }

  clear() { return this.ask('clear', (line) => line === 'cleared'); }
  focus() { return this.ask('focus', (line) => line === 'focused' || line === 'unfocused'); }
  // Owns CLIPBOARD with { target: file } pairs.
  own(targets) {
    const pairs = Object.entries(targets).map(([target, file]) => `${target}=${file}`);
    return this.ask(`own ${pairs.join(' ')}`, (line) => line === "owned" || line === "not-owned" || line.startsWith("error"));
  }
  // "same" when the clipboard offers exactly what the last own() offered.
  check() { return this.ask('check', (line) => line === 'same' || line.startsWith('differs'), 15000); }
  // check() until "same", for at most `timeoutMs`; the last verdict.
  async restored(timeoutMs = 5000) {
    const deadline = monotonicMs() + timeoutMs;
    let verdict = await this.check();
    while (verdict !== 'same' && monotonicMs() < deadline) verdict = await this.check();
    return verdict;
  }

  // Resolves with { text, at } once the window holds `text`.
  async text(text, timeoutMs = 10000) {
    const { at } = await this.output.next((line) => line.startsWith('text ') && JSON.parse(line.slice(5)) === text,
      { timeoutMs, what: `the text ${JSON.stringify(text.slice(0, 30))} in the window` });
    return { text, at };
  }

  async close() {
    this.child.stdin.end();
    if (this.child.exitCode === null) await new Promise((resolve) => this.child.on('exit', resolve));
  }
}

// The fake physical keyboard: `keys(tool, 'press', 'RALT')`. Resolves with
// the monotonic time (ms) at which the X server had processed the last step.
export async function keys(tool, ...steps) {
  const { stdout } = await run(tool, ['--times', ...steps]);
  return Number(BigInt(stdout.trim().split('\n').pop().split(' ').pop()) / 1000n) / 1000;
}

// Speech made by espeak-ng (a WAV file), played into the virtual microphone.
export async function speak(text, wavPath) {
  await run('espeak-ng', ['-w', wavPath, text]);
  return wavPath;
}
export async function playIntoMicrophone(wavPath) {
  await run('paplay', ['-d', 'mic', wavPath]);
}

// Enters the virtual desktop that scripts/desktop-up started in `dir`
// ($HARK_DESKTOP_DIR by default): its DIR/env set, the names of DIR/unset
// removed, in this process's environment, which every child inherits.
export function enterDesktop(dir = process.env.HARK_DESKTOP_DIR) {
  if (!dir) throw new Error('no desktop: run through ctest (its desktop fixture) or scripts/with-desktop');
  for (const name of readFileSync(join(dir, 'unset'), 'utf8').split('\n').filter(Boolean)) delete process.env[name];
  for (const line of readFileSync(join(dir, 'env'), 'utf8').split('\n').filter(Boolean)) {
    const at = line.indexOf('=');
    process.env[line.slice(0, at)] = line.slice(at + 1);
  }
}
