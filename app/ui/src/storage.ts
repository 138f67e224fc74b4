// The page's preferences in local storage. Values are strings; objects are JSON text. A value
// that cannot be read stands as the default, and a storage that refuses a write is ignored by
// the callers that say so (the navigation keys, the recent list).

/** The stored text under the key, or null when there is none or the storage cannot be read. */
export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores the text; false when the storage refused it. */
export function writeStored(key: string, value: string): boolean {
  try {
    localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** The stored JSON value under the key, or undefined when absent or unreadable. */
export function readStoredJson(key: string): unknown {
  const text = readStored(key);
  if (text == null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Stores the text, or removes the key for null; throws what the storage threw, for callers that tell the author. */
export function storeOrThrow(key: string, value: string | null): void {
  if (value == null) localStorage.removeItem(key);
  else localStorage.setItem(key, value);
}
