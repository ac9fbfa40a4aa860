// The reference host's dictation (PushToTalk in examples/host.mjs) against
// a fake hark that logs the commands it is sent: their order, what each key
// makes of them, and what a failure leaves behind. Needs no desktop.
//
//   node --test tests/examples/push_to_talk_test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { PushToTalk, wavFromPcm } from '../../examples/host.mjs';

const work = mkdtempSync(join(tmpdir(), 'hark-push-to-talk-'));
after(() => rmSync(work, { recursive: true, force: true }));

// Answers each command at once with `replies[cmd]` (merged into ok:true).
class FakeHark {
  sent = [];
  constructor(replies = {}) { this.replies = replies; }
  send(cmd, args = {}) {
    this.sent.push(Object.keys(args).length ? { cmd, ...args } : cmd);
    const reply = this.replies[cmd];
    if (reply instanceof Error) return Promise.reject(reply);
    return Promise.resolve({ type: 'reply', ok: true, ...reply });
  }
}

const pcm = Buffer.from([1, 0, 2, 0, 255, 127]);
const heard = { text: 'Hello.', html: '<p>Hello.</p>' };
const talk = (hark, options = {}) => new PushToTalk(hark, { wavDirectory: work, transcriber: async () => heard, ...options });

test('down: record-start first, then the pill, then focus; up: stop, transcribe, paste, hide', async () => {
  const hark = new FakeHark({ focus: { focus: 'editable' }, 'record-stop': { pcm: pcm.toString('base64'), micStartMs: 3 } });
  const ptt = talk(hark);
  ptt.key('down');
  await ptt.key('up');
  assert.deepEqual(hark.sent, [
    'record-start',
    { cmd: 'pill', state: 'recording', label: 'Listening…' },
    'focus',
    'record-stop',
    { cmd: 'pill', state: 'transcribing', label: 'Transcribing…' },
    { cmd: 'paste', ...heard },
    { cmd: 'pill', state: 'hidden' },
  ]);
  assert.deepEqual(readFileSync(join(work, 'recording.wav')), wavFromPcm(pcm));
  assert.equal(ptt.dictations, 1);
});

test('what the focus and the recording make of the up', async () => {
  const cases = [
    // [focus, pcm, the commands after record-stop]
    ['editable', pcm, ['pill', 'paste', 'pill']],
    ['unknown', pcm, ['pill', 'paste', 'pill']],
    ['not-editable', pcm, ['pill', 'copy', 'pill']],
    ['editable', Buffer.alloc(0), ['pill']],
  ];
  for (const [focus, recorded, expected] of cases) {
    const hark = new FakeHark({ focus: { focus }, 'record-stop': { pcm: recorded.toString('base64'), micStartMs: 0 } });
    const ptt = talk(hark);
    ptt.key('down');
    await ptt.key('up');
    const afterStop = hark.sent.slice(hark.sent.indexOf('record-stop') + 1).map((sent) => sent.cmd ?? sent);
    assert.deepEqual(afterStop, expected, `focus ${focus}, ${recorded.length} bytes`);
  }
});

test('a command that fails mid-way (hark died) drops the dictation and tries to hide the pill', async () => {
  const hark = new FakeHark({ 'record-stop': new Error('hark exited (signal SIGKILL); no reply to id 4') });
  const failures = [];
  const ptt = talk(hark, { observe: (step, detail) => step === 'failed' && failures.push(detail.error.message) });
  ptt.key('down');
  await ptt.key('up');
  assert.deepEqual(failures, ['hark exited (signal SIGKILL); no reply to id 4']);
  assert.deepEqual(hark.sent.slice(-2), ['record-stop', { cmd: 'pill', state: 'hidden' }]);
  assert.equal(ptt.dictations, 0);
});

test('an up without a down, other keys and tidy send nothing', async () => {
  const hark = new FakeHark();
  const ptt = talk(hark);
  await ptt.key('up');
  await ptt.key('other');
  await ptt.key('tidy');
  assert.deepEqual(hark.sent, []);
});

test('a failed record-start is reported, the pill hidden, and the next dictation starts afresh', async () => {
  const hark = new FakeHark({ 'record-start': { ok: false, code: 'mic' } });
  const failures = [];
  const ptt = talk(hark, { observe: (step, detail) => step === 'failed' && failures.push(detail.error.message) });
  ptt.key('down');
  await ptt.key('up');
  assert.deepEqual(failures, ['record-start failed: mic']);
  assert.deepEqual(hark.sent.slice(-1), [{ cmd: 'pill', state: 'hidden' }]);
  assert.equal(hark.sent.includes('record-stop'), false);
  hark.replies['record-start'] = {};
  hark.replies['record-stop'] = { pcm: pcm.toString('base64'), micStartMs: 0 };
  ptt.key('down');
  await ptt.key('up');
  assert.equal(ptt.dictations, 1);
});

test('wavFromPcm writes a 16 kHz mono 16-bit RIFF header', () => {
  const wav = wavFromPcm(pcm);
  assert.equal(wav.length, 44 + pcm.length);
  assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
  assert.equal(wav.readUInt32LE(4), 36 + pcm.length);
  assert.equal(wav.toString('ascii', 8, 16), 'WAVEfmt ');
  assert.deepEqual([wav.readUInt16LE(20), wav.readUInt16LE(22), wav.readUInt32LE(24), wav.readUInt32LE(28),
    wav.readUInt16LE(32), wav.readUInt16LE(34)], [1, 1, 16000, 32000, 2, 16]);
  assert.equal(wav.toString('ascii', 36, 40), 'data');
  assert.equal(wav.readUInt32LE(40), pcm.length);
  assert.deepEqual(wav.subarray(44), pcm);
});
