import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const digest = 'ab'.repeat(32);
let asked: { project: string; hash: string }[];
let answer: (hash: string) => Response;

beforeEach(() => {
  asked = [];
  answer = () => new Response(JSON.stringify({ base64: btoa('GIF89a'), mime: 'image/gif' }));
  vi.stubGlobal('fetch', async (_path: string, init: RequestInit) => {
    const fields = JSON.parse(String(init.body));
    asked.push(fields);
    return answer(fields.hash);
  });
  vi.resetModules();
});

afterEach(() => vi.unstubAllGlobals());

const load = () => import('../../src/pictures');

describe('picture cache', () => {
  it('asks once per project and picture, whichever way the picture is named', async () => {
    const { pictureUrl } = await load();
    const first = pictureUrl('/books/moor', `sha256:${digest}`);
    expect(pictureUrl('/books/moor', digest)).toBe(first);
    const elsewhere = pictureUrl('/books/fen', digest);
    const [url, other] = await Promise.all([first, elsewhere]);
    expect(asked).toEqual([
      { project: '/books/moor', hash: digest },
      { project: '/books/fen', hash: digest },
    ]);
    expect(url).toMatch(/^blob:/);
    expect(other).toMatch(/^blob:/);
    expect(other).not.toBe(url);
  });

  it('draws the bytes under the reply\'s type', async () => {
    const { pictureUrl } = await load();
    const url = await pictureUrl('/p', digest);
    const blob = await (await fetchBlob(url!)).arrayBuffer();
    expect(new TextDecoder().decode(blob)).toBe('GIF89a');
  });

  it('knows a picture synchronously only once it has settled', async () => {
    const { pictureUrl, pictureUrlNow } = await load();
    expect(pictureUrlNow('/p', digest)).toBeNull();
    const pending = pictureUrl('/p', digest);
    expect(pictureUrlNow('/p', digest)).toBeNull();
    const url = await pending;
    expect(pictureUrlNow('/p', `sha256:${digest}`)).toBe(url);
  });

  it.each([
    ['a failed "blob"', () => new Response('no such picture', { status: 500 })],
    ['a reply that is not base64', () => new Response(JSON.stringify({ base64: '%%%', mime: 'image/png' }))],
  ])('gives null for %s and does not ask again', async (_, failing) => {
    answer = failing;
    const { pictureUrl, pictureUrlNow } = await load();
    await expect(pictureUrl('/p', digest)).resolves.toBeNull();
    await expect(pictureUrl('/p', digest)).resolves.toBeNull();
    expect(asked).toHaveLength(1);
    expect(pictureUrlNow('/p', digest)).toBeNull();
  });
});

/** Reads an object address back, the way an <img> would. */
async function fetchBlob(url: string): Promise<Blob> {
  const { resolveObjectURL } = await import('node:buffer');
  const blob = resolveObjectURL(url);
  if (!blob) throw new Error(`no object at ${url}`);
  return blob as unknown as Blob;
}
