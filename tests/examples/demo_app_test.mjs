// scripts/demo with short speech, on a private desktop of its own: its report
// has every step's screenshot (and each shows what it claims: the pill's red
// dot while recording, its blue dot while transcribing, no pill before and
// after), every timing, the waveform and the WAV file.
//
// Run by ctest (label app) with HARK_BUILD_DIR set to a build that has hark,
// hark-test-keys and hark-test-screen: node --test tests/examples/demo_app_test.mjs
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { inflateSync } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

// The pixels of an 8-bit RGB PNG whose rows all use filter 0, as the demo
// writes them.
function pngPixels(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], 'not a PNG');
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  assert.deepEqual([bytes[24], bytes[25]], [8, 2], 'not 8-bit RGB');
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('ascii', at + 4, at + 8) === 'IDAT') idat.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  assert.equal(raw.length, height * (1 + width * 3));
  return { width, height, at: (x, y) => {
    const row = y * (1 + width * 3);
    assert.equal(raw[row], 0, 'a row with a filter');
    return [...raw.subarray(row + 1 + x * 3, row + 4 + x * 3)];
  } };
}

// Pixels of the pill's dot colours in the bottom centre of the screen.
function dotPixels(picture) {
  let red = 0;
  let blue = 0;
  for (let y = picture.height - 120; y < picture.height; y += 1) {
    for (let x = picture.width / 2 - 300; x < picture.width / 2 + 300; x += 1) {
      const [r, g, b] = picture.at(x, y);
      if (r - Math.max(g, b) > 40) red += 1;
      if (b - r > 60 && g > r) blue += 1;
    }
  }
  return { red: red > 20, blue: blue > 20 };
}

test('scripts/demo reports every step with its screenshot, every timing, the waveform and the WAV', async () => {
  const build = process.env.HARK_BUILD_DIR;
  assert.ok(build, 'HARK_BUILD_DIR names the build with hark and its test tools');
  const out = mkdtempSync(join(tmpdir(), 'hark-demo-test-'));
  try {
    await promisify(execFile)('bash', [join(root, 'scripts', 'demo'), '--short', '--prebuilt', build, '--out', out],
      { timeout: 240000 });
    const report = JSON.parse(readFileSync(join(out, 'report.json'), 'utf8'));
    const html = readFileSync(join(out, 'report.html'), 'utf8');

    const expected = { window: { red: false, blue: false }, recording: { red: true, blue: false },
      transcribing: { red: false, blue: true }, text: { red: false, blue: false } };
    assert.deepEqual(report.steps.map((step) => step.name), Object.keys(expected));
    for (const step of report.steps) {
      assert.ok(html.includes(`<img src="${step.screenshot}"`), `the page lacks the screenshot of ${step.name}`);
      const picture = pngPixels(readFileSync(join(out, step.screenshot)));
      assert.deepEqual([picture.width, picture.height], [1920, 1080]);
      assert.deepEqual(dotPixels(picture), expected[step.name], `the pill in the screenshot of ${step.name}`);
    }

    const timings = ['key press → "key" line', 'key press → record-start reply', 'key press → pill seen on screen (polled)',
      'key release → record-stop reply', 'micStartMs', 'paste reply → text visible',
      'paste reply → image back on the clipboard (restore)'];
    assert.deepEqual(Object.keys(report.timings), timings);
    for (const name of timings) {
      assert.ok(Number.isFinite(report.timings[name]) && report.timings[name] >= 0, `${name}: ${report.timings[name]}`);
      assert.match(html, new RegExp(`data-timing="${name.replace(/[()]/g, '\\$&').replace(/"/g, '&quot;')}">[0-9.]+ ms<`));
    }

    assert.equal(report.pasted.text, 'Remember to buy:\n- milk\n- eggs\n- bread');
    assert.match(report.pasted.html, /<ul><li>milk<\/li>/);
    assert.equal(report.clipboard.restored, 'byte for byte');
    const wav = readFileSync(join(out, 'recording.wav'));
    assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
    assert.ok(wav.length > 44 + 16000, 'less than half a second recorded');
    // Speech, not silence: some samples are loud.
    const samples = new Int16Array(wav.buffer, wav.byteOffset + 44, (wav.length - 44) / 2);
    assert.ok(samples.some((sample) => Math.abs(sample) > 3000), 'the recording is silent');
    assert.match(html, /<svg [^>]*>.*<path d="M0 /s);
    assert.ok(html.includes('<audio controls src="recording.wav">'));
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});
