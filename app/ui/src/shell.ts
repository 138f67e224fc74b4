// The desktop shell injects its bridge object before any page script runs; its presence is
// the one sign that the page is inside the shell rather than in an ordinary browser.
//
// Contract with the shell: `window.__KESTLE__.invoke(command, args)` returns a promise that
// resolves with the command's reply value and rejects with the failure's text as a plain
// string. The page invokes only "api", with args `{ req }`. `open(options)` is the native file
// and folder picker (a path, a list of paths, or null), `listen(event, handler)` hears the
// shell's events ("menu").

export interface OpenOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

export interface ShellBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  open?(options: OpenOptions): Promise<string | string[] | null>;
  listen?(event: string, handler: (event: { event: string; payload: unknown }) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __KESTLE__?: ShellBridge;
  }
}

export function shellBridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__KESTLE__;
}

export const isShell: boolean = shellBridge() != null;
