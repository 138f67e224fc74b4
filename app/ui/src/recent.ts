// The projects opened from elsewhere on disk, newest first, kept in local storage.
import { readStoredJson, writeStored } from './storage';

const KEY = 'kestle.recentProjects';
const KEEP = 12;

/**
 * The form in which two paths name the same project. Windows-form paths (a drive letter or a
 * backslash) compare without case; every other path keeps its case, as Linux file names do.
 */
export function normalisePath(path: string): string {
  const windows = /^[A-Za-z]:[\\/]/.test(path) || path.includes('\\');
  let out = path.replaceAll('\\', '/');
  while (out.length > 1 && out.endsWith('/')) out = out.slice(0, -1);
  return windows ? out.toLowerCase() : out;
}

/** The recent list as stored; anything unreadable reads as empty, non-text entries are dropped. */
export function recentProjects(): string[] {
  const value = readStoredJson(KEY);
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is string => typeof entry === 'string');
}

function store(list: string[]): void {
  // A storage that refuses the list only loses the convenience of the list.
  writeStored(KEY, JSON.stringify(list));
}

/** Puts the path first; an entry naming the same project is dropped, the list cut to 12. */
export function rememberRecent(path: string): void {
  const key = normalisePath(path);
  store([path, ...recentProjects().filter((p) => normalisePath(p) !== key)].slice(0, KEEP));
}

/** Removes every entry naming the same project as the path. */
export function forgetRecent(path: string): void {
  const key = normalisePath(path);
  store(recentProjects().filter((p) => normalisePath(p) !== key));
}
