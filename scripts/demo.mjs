// One whole dictation as a user would see it, on the virtual desktop this
// runs in (scripts/demo brings one up): a GTK text window, focused; the
// user's clipboard holding an image; right Alt pressed on the fake physical
// keyboard; speech played into the virtual microphone; right Alt released;
// the text with its list lands in the window, the pill comes and goes, the
// image comes back on the clipboard. The reference host
// (examples/host.mjs) drives hark. Writes OUT/report.html (screenshots,
// timings, the recording's waveform, the WAV) and OUT/report.json.
//
//   node scripts/demo.mjs --out DIR --hark PATH --keys PATH --screen PATH [--speech TEXT]
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

import { Hark, PushToTalk, transcribe } from '../examples/host.mjs';
import { keys, monotonicMs, playIntoMicrophone, run, speak, TextWindow } from '../tests/support/desktop_rig.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at >= 0 ? argv[at + 1] : fallback;
};
const out = option('--out', 'demo-report');
const harkBinary = option('--hark', 'hark');
const keysTool = option('--keys', 'hark-test-keys');
const screenTool = option('--screen', 'hark-test-screen');
const spoken = option('--speech', 'Remember to buy milk, eggs and bread.');
mkdirSync(out, { recursive: true });

const now = monotonicMs;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const say = (text) => process.stdout.write(`demo: ${text}\n`);

// --- pictures -------------------------------------------------------------

// What the screen shows (or a rectangle of it), through hark-test-screen:
// { width, height, rgb }.
let screens = 0;
async function screen(...rectangle) {
  const path = join(out, `screen-${(screens += 1)}.ppm`);
  await run(screenTool, [path, ...rectangle.map(String)]);
  const ppm = readFileSync(path);
  rmSync(path);
  const [header, width, height] = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 40));
  return { width: Number(width), height: Number(height), rgb: ppm.subarray(header.length) };
}

// The whole screen as OUT/NAME.png.
async function screenshot(name) {
  const { width, height, rgb } = await screen();
  writeFileSync(join(out, `${name}.png`), png(width, height, rgb));
  return `${name}.png`;
}

// The pill sits at the bottom centre of the screen (the pointer stays in the
// middle): counts the pixels of its dot's colour there (red e01b24, which
// pulses, or blue 3584e4).
async function dotPixels() {
  const { rgb } = await screen(660, 960, 600, 120);
  let red = 0;
  let blue = 0;
  for (let i = 0; i + 2 < rgb.length; i += 3) {
    const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
    if (r - Math.max(g, b) > 40) red += 1;
    if (b - r > 60 && g > r) blue += 1;
  }
  return { red, blue };
}
async function untilDot(colour, present, timeoutMs = 5000) {
  const deadline = now() + timeoutMs;
  for (;;) {
    const count = (await dotPixels())[colour];
    if ((count > 20) === present) return count;
    if (now() > deadline) throw new Error(`the pill's ${colour} dot ${present ? 'never showed' : 'never went'}`);
    await sleep(20);
  }
}

// An 8-bit RGB PNG of `rgb` (rows top to bottom, no padding).
function png(width, height, rgb) {
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    rows.push(Buffer.from([0]), rgb.subarray(y * width * 3, (y + 1) * width * 3)); // filter 0: none
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, no interlace
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

// A small PNG (a colour wheel on white) for the user's clipboard.
function picturePng(size = 96) {
  const rgb = Buffer.alloc(size * size * 3);
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      const dx = x - size / 2;
      const dy = y - size / 2;
      const inside = Math.hypot(dx, dy) < size * 0.45;
      const angle = Math.atan2(dy, dx);
      const channel = (phase) => Math.round(127.5 + 127.5 * Math.cos(angle + phase));
      const colour = inside ? [channel(0), channel((2 * Math.PI) / 3), channel((4 * Math.PI) / 3)] : [255, 255, 255];
      rgb.set(colour, (y * size + x) * 3);
    }
  }
  return png(size, size, rgb);
}
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k += 1) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// The recording as an SVG waveform: min and max of each column's samples.
function waveformSvg(wav, width = 800, height = 120) {
  const samples = new Int16Array(wav.buffer, wav.byteOffset + 44, (wav.length - 44) / 2);
  const perColumn = Math.max(1, Math.ceil(samples.length / width));
  const mid = height / 2;
  let path = '';
  for (let x = 0; x * perColumn < samples.length; x += 1) {
    let low = 0;
    let high = 0;
    for (let i = x * perColumn; i < Math.min(samples.length, (x + 1) * perColumn); i += 1) {
      low = Math.min(low, samples[i]);
      high = Math.max(high, samples[i]);
    }
    path += `M${x} ${(mid - (high / 32768) * mid).toFixed(1)}V${(mid - (low / 32768) * mid + 0.5).toFixed(1)}`;
  }
  const seconds = (samples.length / 16000).toFixed(2);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`
    + `<title>${seconds} s at 16 kHz</title><rect width="100%" height="100%" fill="#f6f6f6"/>`
    + `<line x1="0" y1="${mid}" x2="${width}" y2="${mid}" stroke="#ccc"/>`
    + `<path d="${path}" stroke="#1c71d8" stroke-width="1" fill="none"/></svg>`;
}

const escape = (text) => String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

// --- the dictation --------------------------------------------------------

async function main() {
  const steps = [];
  const timings = {};
  const shot = async (name, caption) => {
    steps.push({ name, caption, screenshot: await screenshot(name) });
    say(`screenshot ${name}: ${caption}`);
  };

  const speech = await speak(spoken, join(out, 'speech.wav'));
  const window = await TextWindow.open();
  const picture = picturePng();
  writeFileSync(join(out, 'clipboard.png'), picture);
  if ((await window.own({ 'image/png': join(out, 'clipboard.png') })) !== 'owned') {
    throw new Error('the window could not put the image on the clipboard');
  }
  await shot('window', 'The text window, focused; the clipboard holds an image');

  const { hark, ready } = await Hark.start({ binary: harkBinary });
  const seen = {};
  let wav = null;
  let transcribingShot = null;
  const talk = new PushToTalk(hark, {
    wavDirectory: out,
    transcriber: async (wavPath, wavBytes) => {
      // While the pill says "transcribing": a real host waits for its
      // recogniser here.
      await untilDot('blue', true);
      transcribingShot = shot('transcribing', 'Right Alt released: the pill says "transcribing"');
      await transcribingShot;
      return transcribe(wavPath, wavBytes);
    },
    observe: (step, detail) => {
      seen[step] = { at: now(), ...detail };
      if (step === 'record-stop') wav = detail.wav;
      if (step === 'failed') say(`the host failed: ${detail.error.message}`);
    },
  });
  hark.onKey = (key) => {
    seen[`key ${key}`] = { at: now() };
    talk.key(key);
  };
  const waitSeen = async (step, timeoutMs = 10000) => {
    const deadline = now() + timeoutMs;
    while (!seen[step]) {
      if (now() > deadline) throw new Error(`the host never got to "${step}"`);
      await sleep(5);
    }
    return seen[step];
  };

  const pressed = await keys(keysTool, 'press', 'RALT');
  const keyLine = await waitSeen('key down');
  const started = await waitSeen('record-start');
  timings['key press → "key" line'] = keyLine.at - pressed;
  timings['key press → record-start reply'] = started.at - pressed;
  await untilDot('red', true);
  timings['key press → pill seen on screen (polled)'] = now() - pressed;
  const playing = playIntoMicrophone(speech);
  await shot('recording', 'Right Alt held, speech playing: the pill says "recording"');
  await playing;

  const released = await keys(keysTool, 'release', 'RALT');
  const stopped = await waitSeen('record-stop');
  timings['key release → record-stop reply'] = stopped.at - released;
  timings.micStartMs = stopped.reply.micStartMs;

  const expected = (await transcribe()).text;
  const paste = await waitSeen('paste');
  const visible = await window.text(expected);
  timings['paste reply → text visible'] = visible.at - paste.at;
  await waitSeen('pill-hidden');
  await untilDot('red', false);
  await untilDot('blue', false);
  await shot('text', 'The text and its list in the window; the pill is gone');

  let verdict = await window.check();
  while (verdict !== 'same' && now() - paste.at < 5000) verdict = await window.check();
  if (verdict !== 'same') throw new Error(`the image did not come back on the clipboard: ${verdict}`);
  timings['paste reply → image back on the clipboard (restore)'] = now() - paste.at;

  const status = await hark.close();
  await window.close();
  if (status.code !== 0 || hark.stderr) throw new Error(`hark ended with ${JSON.stringify(status)}, stderr ${hark.stderr}`);

  writeFileSync(join(out, 'recording.wav'), wav);
  const report = {
    spoken,
    pasted: { text: paste.text, html: paste.html },
    ready,
    focus: seen.focus?.reply,
    steps,
    timings,
    recording: { file: 'recording.wav', bytes: wav.length, seconds: (wav.length - 44) / 32000 },
    clipboard: { file: 'clipboard.png', bytes: picture.length, restored: 'byte for byte' },
  };
  writeFileSync(join(out, 'report.json'), `${JSON.stringify(report, null, 2)}\n`);
  writeFileSync(join(out, 'report.html'), html(report, waveformSvg(wav)));
  say(`report: ${join(out, 'report.html')}`);
}

function html(report, svg) {
  const ms = (value) => (Number.isInteger(value) ? `${value} ms` : `${value.toFixed(1)} ms`);
  const rows = Object.entries(report.timings).map(([name, value]) =>
    `<tr><td>${escape(name)}</td><td class="n" data-timing="${escape(name)}">${ms(value)}</td></tr>`).join('\n');
  const shots = report.steps.map((step, i) =>
    `<figure data-step="${step.name}"><a href="${step.screenshot}"><img src="${step.screenshot}" alt="${escape(step.caption)}"></a>`
    + `<figcaption>${i + 1}. ${escape(step.caption)}</figcaption></figure>`).join('\n');
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>hark: one dictation</title>
<style>
body { font: 15px/1.4 sans-serif; max-width: 1000px; margin: 2em auto; color: #222; }
figure { margin: 1em 0; } img { width: 100%; border: 1px solid #ccc; }
table { border-collapse: collapse; } td { padding: 2px 12px; border-bottom: 1px solid #eee; } .n { text-align: right; }
pre { background: #f6f6f6; padding: 8px; }
</style></head><body>
<h1>One dictation, step by step</h1>
<p>Spoken into the virtual microphone (espeak-ng): <q>${escape(report.spoken)}</q>.
The clipboard held an image, <img src="${report.clipboard.file}" alt="the image on the clipboard"
style="width: 48px; border: 0; vertical-align: middle"> (${report.clipboard.bytes} bytes), before, and holds it again
after, ${report.clipboard.restored}. Focus probe: ${escape(JSON.stringify(report.focus))}.</p>
<h2>Screenshots</h2>
${shots}
<h2>Timings</h2>
<table>
${rows}
</table>
<h2>The recording</h2>
${svg}
<p><audio controls src="${report.recording.file}"></audio> <a href="${report.recording.file}">${report.recording.file}</a>
(${report.recording.seconds.toFixed(2)} s, 16 kHz mono).</p>
<h2>What was pasted</h2>
<pre>${escape(report.pasted.text)}</pre>
<pre>${escape(report.pasted.html)}</pre>
</body></html>
`;
}

main().then(() => process.exit(0), (error) => {
  console.error(`demo: ${error.message}`);
  process.exit(1);
});
