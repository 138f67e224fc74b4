// Opening a 150,000-word tab saved through the core, against Chromium laying out the same text
// as static HTML in the same run; then keypress-to-paint at the start, middle and end of it.
// Prints its figures; the targets are a ratio of at most 2 for the first paint and a p95 of
// at most 16 ms for a keypress.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, type Page } from '@playwright/test';
import { admitPages, commandHeaders, startDevserver } from '../tests/browser/devserver';

const WORDS = Number(process.env.KESTLE_BENCH_WORDS ?? 150_000);
const VOCABULARY = ('the of and to a in was her it that she had not be he his as for with you but at on ' +
  'Emma Harriet Mr Knightley Weston said could would very little much such must think every thing ' +
  'moor wind walked evening letter herself quite felt sure never always heard without before').split(' ');

/** Deterministic prose: paragraphs of 40 to 160 words, a chapter heading every 30 paragraphs. */
function novel(): { level: number; item: null; text: string }[] {
  let seed = 7;
  const rnd = (n: number) => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) % n;
  const out: { level: number; item: null; text: string }[] = [];
  let words = 0;
  while (words < WORDS) {
    if (out.length % 30 === 0) out.push({ level: 2, item: null, text: `Chapter ${out.length / 30 + 1}` });
    const n = 40 + rnd(120);
    const list: string[] = [];
    for (let k = 0; k < n; k++) list.push(VOCABULARY[rnd(VOCABULARY.length)]!);
    list[0] = list[0]![0]!.toUpperCase() + list[0]!.slice(1);
    if (rnd(4) === 0) list[3] = `*${list[3]}*`;
    out.push({ level: 0, item: null, text: `${list.join(' ')}.` });
    words += n;
  }
  return out;
}

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;

/** Milliseconds from a key press to the next painted frame, for 40 presses at the caret. */
async function keypressToPaint(page: Page): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < 40; i++) {
    // The listener is in place before the key is sent.
    await page.evaluate(() => {
      (window as any).painted = new Promise<number>((done) => {
        addEventListener(
          'keydown',
          (event) => {
            const t0 = event.timeStamp;
            requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0)));
          },
          { once: true, capture: true },
        );
      });
    });
    await page.keyboard.press('x');
    times.push(await page.evaluate(() => (window as any).painted as Promise<number>));
  }
  return times.sort((a, b) => a - b);
}

test('editor: first paint of a 150,000-word tab and keypress-to-paint', async ({ page }) => {
  const home = mkdtempSync(join(tmpdir(), 'kestle-bench-'));
  const server = await startDevserver(home);
  try {
    await admitPages(page.context(), server);
    const api = async (cmd: string, fields: object) => {
      const response = await fetch(`${server.url}api/${cmd}`, {
        method: 'POST',
        headers: commandHeaders(server),
        body: JSON.stringify(fields),
      });
      if (!response.ok) throw new Error(`${cmd}: ${await response.text()}`);
      return response.json();
    };
    const paragraphs = novel();
    const made = await api('newproject', { name: 'Bench' });
    await api('startblank', { project: made.path, name: 'Novel' });
    const head = (await api('log', { project: made.path })).at(-1);
    await api('checkpoint', { project: made.path, parent: head.id, note: 'bench', presentation: [],
      tabs: [{ name: 'Novel', kind: 'prose', paragraphs }] });

    // The page: from navigation to the frame after the editor's first block is on screen.
    await page.goto(`${server.url}?project=${encodeURIComponent(made.path)}`);
    await page.waitForSelector('#editor.ProseMirror p');
    const pageMs = await page.evaluate(() => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now()))));

    const figures: Record<string, [number, number]> = {};
    for (const [where, key] of [['start', 'Control+Home'], ['middle', ''], ['end', 'Control+End']] as const) {
      if (key) await page.keyboard.press(key);
      else {
        await page.evaluate(() => {
          const blocks = document.querySelectorAll('#editor > p');
          const middle = blocks[Math.floor(blocks.length / 2)]!;
          middle.scrollIntoView();
          const range = document.createRange();
          range.setStart(middle.firstChild!, 0);
          getSelection()!.removeAllRanges();
          getSelection()!.addRange(range);
        });
      }
      const times = await keypressToPaint(page);
      figures[where] = [quantile(times, 0.5), quantile(times, 0.95)];
    }

    // The peer: the same text as a static HTML page from the same server, in the same run; both
    // figures run from the start of the navigation to the first frame with the text.
    const html = paragraphs.map((p) => (p.level ? `<h2>${p.text}</h2>` : `<p>${p.text}</p>`)).join('');
    const peer = await page.context().newPage();
    await peer.route(`${server.url}static.html`, (route) =>
      route.fulfill({
        contentType: 'text/html; charset=utf-8',
        body: `<!doctype html><meta charset="utf-8"><div style="max-width:40rem;margin:auto;font-size:1.15rem;line-height:1.6">${html}</div>`,
      }),
    );
    await peer.goto(`${server.url}static.html`);
    const staticMs = await peer.evaluate(() => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now()))));

    console.log(`words ${WORDS.toLocaleString('en')} in ${paragraphs.length} blocks`);
    console.log(`first paint: page ${pageMs.toFixed(0)} ms, static HTML ${staticMs.toFixed(0)} ms, ratio ${(pageMs / staticMs).toFixed(2)} (target ≤ 2)`);
    for (const [where, [p50, p95]] of Object.entries(figures)) {
      console.log(`keypress to paint at the ${where}: p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms (target p95 ≤ 16 ms)`);
    }
  } finally {
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
