// The desktop shell injects its bridge object before any page script runs; its presence is
// the one sign that the page is inside the shell rather than in an ordinary browser.
//
// Contract with the shell: `window.__KESTLE__.invoke(command, args)` returns a promise that
// resolves with the command's reply value and rejects with the failure's text as a plain
// string. The page invokes only "api", with args `{ req }`.

export interface ShellBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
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
