// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { installDecoderGuard } from '../../src/decoderGuard';
import { icon, iconNames } from '../../src/icons';

describe('the icon set', () => {
  it('holds the 58 names, each a square drawing hidden from assistive technology', () => {
    expect(iconNames).toHaveLength(58);
    for (const name of iconNames) {
      const svg = icon(name)!;
      expect(svg.getAttribute('viewBox')).toBe('0 0 256 256');
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.getAttribute('focusable')).toBe('false');
      expect(svg.querySelector('path')!.getAttribute('d')).toMatch(/^M[\d.-]/);
      expect(svg.querySelector('path')!.getAttribute('d')).not.toMatch(/NaN|undefined/);
    }
    expect(icon('history', 17)!.getAttribute('width')).toBe('17');
    expect(icon('history')!.getAttribute('height')).toBe('16');
  });

  it('has nothing for a name outside the set', () => {
    expect(icon('contents')).toBeNull();
  });
});

describe('the text decoder guard', () => {
  /** A platform decoder that counts its instances and what each decoded. */
  function platform() {
    const made: { bytes: number }[] = [];
    class Counting {
      private readonly seen = { bytes: 0 };
      constructor(public readonly label = 'utf-8') {
        made.push(this.seen);
      }
      decode(input?: Uint8Array, _options?: { stream?: boolean }): string {
        this.seen.bytes += input?.byteLength ?? 0;
        return String(input?.byteLength ?? 0);
      }
    }
    const scope = { TextDecoder: Counting as unknown as typeof TextDecoder };
    installDecoderGuard(scope);
    return { scope, made };
  }

  it('installs once', () => {
    const { scope } = platform();
    const first = scope.TextDecoder;
    installDecoderGuard(scope);
    expect(scope.TextDecoder).toBe(first);
  });

  it('starts a fresh inner decoder before 1.5 GB, never inside a stream', () => {
    const { scope, made } = platform();
    const decoder = new scope.TextDecoder('utf-8');
    const big = { byteLength: 700_000_000 } as Uint8Array;
    const inners = () => made.length - 1; // the first is the guard's own base
    decoder.decode(big);
    decoder.decode(big);
    expect(inners()).toBe(1);
    decoder.decode(big); // 2.1 GB would pass the limit: a fresh inner decoder
    expect(inners()).toBe(2);
    decoder.decode(big, { stream: true }); // a stream after bytes were decoded: fresh
    expect(inners()).toBe(3);
    decoder.decode(big, { stream: true }); // inside the stream: kept
    decoder.decode(big, { stream: true });
    expect(inners()).toBe(3);
    decoder.decode(big); // the stream's end is still inside it
    expect(inners()).toBe(3);
    decoder.decode(new Uint8Array(4));
    expect(inners()).toBe(4);
  });
});
