// The shell's call binding, loaded on the first call to the core.
import { shellBridge } from '../shell';

/** Invokes a shell command; a failure rejects with its text alone, never an Error wrapper. */
export async function invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  const bridge = shellBridge();
  if (!bridge) throw 'the desktop shell is not available';
  try {
    return await bridge.invoke(command, args);
  } catch (e) {
    // The author must see the core's text unchanged, so an Error from the web view's
    // messaging layer is reduced to its message.
    throw e instanceof Error ? e.message : e;
  }
}
