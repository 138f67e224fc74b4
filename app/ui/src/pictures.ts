// Picture addresses for figures and cards: each stored picture is fetched once per project
// and page life, and drawn from an in-memory object address.
import { coreApi } from './core';

const pending = new Map<string, Promise<string | null>>();
const settled = new Map<string, string | null>();

function key(project: string, address: string): string {
  const digest = address.startsWith('sha256:') ? address.slice('sha256:'.length) : address;
  return `${project}\u0000${digest}`;
}

function bytesOf(base64: string): Uint8Array<ArrayBuffer> {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

async function fetchPicture(project: string, digest: string): Promise<string | null> {
  try {
    const reply = await coreApi.blob(project, digest);
    return URL.createObjectURL(new Blob([bytesOf(reply.base64)], { type: reply.mime }));
  } catch {
    // A picture that cannot be had is drawn as missing; asking again would fail the same way.
    return null;
  }
}

/** The drawable address of a stored picture ("sha256:{digest}" or the bare digest), or null. */
export function pictureUrl(project: string, address: string): Promise<string | null> {
  const k = key(project, address);
  let result = pending.get(k);
  if (!result) {
    result = fetchPicture(project, k.slice(project.length + 1));
    result.then((url) => settled.set(k, url));
    pending.set(k, result);
  }
  return result;
}

/** The settled result of `pictureUrl` for this picture, or null while it is unknown. */
export function pictureUrlNow(project: string, address: string): string | null {
  return settled.get(key(project, address)) ?? null;
}
