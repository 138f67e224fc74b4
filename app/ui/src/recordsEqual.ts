// Whether two record lists say the same: same length, and each pair with the same level, the
// same item (a missing item equals null) and the same text.
import type { ParaInput } from './editor/records';

export function sameRecords(a: readonly ParaInput[], b: readonly ParaInput[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x === y) continue;
    if (x.level !== y.level || x.text !== y.text) return false;
    const xi = x.item ?? null;
    const yi = y.item ?? null;
    if (xi === yi) continue;
    if (!xi || !yi || xi.ordered !== yi.ordered || xi.depth !== yi.depth) return false;
  }
  return true;
}
