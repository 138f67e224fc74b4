// The page's icon set: square drawings on a 256-unit grid, filled with the text colour, hidden
// from assistive technology. Each drawing is built from a few filled shapes (even-odd fill, so
// an inner shape cuts a hole).

const R = (x: number, y: number, w: number, h: number) => `M${x} ${y}h${w}v${h}h${-w}z`;
const C = (cx: number, cy: number, r: number) =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`;
const ring = (cx: number, cy: number, r: number, t = 16) => C(cx, cy, r) + C(cx, cy, r - t);
const frame = (x: number, y: number, w: number, h: number, t = 16) => R(x, y, w, h) + R(x + t, y + t, w - 2 * t, h - 2 * t);
const poly = (...p: number[]) => `M${p.slice(0, 2).join(' ')}L${p.slice(2).join(' ')}z`;
/** A straight stroke of thickness t from one point to another. */
function line(x1: number, y1: number, x2: number, y2: number, t = 16): string {
  const len = Math.hypot(x2 - x1, y2 - y1) || 1;
  const nx = (-(y2 - y1) / len) * (t / 2);
  const ny = ((x2 - x1) / len) * (t / 2);
  const f = (n: number) => Math.round(n * 10) / 10;
  return poly(f(x1 + nx), f(y1 + ny), f(x2 + nx), f(y2 + ny), f(x2 - nx), f(y2 - ny), f(x1 - nx), f(y1 - ny));
}
/** Horizontal rules of a text block, from y, one every `gap` units, the last one shorter. */
function rules(x: number, y: number, w: number, n: number, gap = 40, last = 0.6): string {
  let d = '';
  for (let i = 0; i < n; i++) d += R(x, y + i * gap, i === n - 1 ? Math.round(w * last) : w, 16);
  return d;
}
const chevron = (dir: 'left' | 'right' | 'up' | 'down') =>
  ({
    left: line(160, 48, 88, 128, 24) + line(88, 128, 160, 208, 24),
    right: line(96, 48, 168, 128, 24) + line(168, 128, 96, 208, 24),
    up: line(48, 160, 128, 88, 24) + line(128, 88, 208, 160, 24),
    down: line(48, 96, 128, 168, 24) + line(128, 168, 208, 96, 24),
  })[dir];
const page = frame(56, 24, 144, 208);
const aligned = (xs: number[], ws: number[]) => xs.map((x, i) => R(x, 48 + i * 44, ws[i]!, 18)).join('');
const heading = (n: string) =>
  R(32, 48, 20, 160) + R(112, 48, 20, 160) + R(32, 118, 100, 20) + (n === '1'
    ? R(188, 88, 20, 120) + poly(188, 88, 208, 88, 168, 118, 160, 108)
    : n === '2'
      ? R(160, 88, 64, 18) + R(206, 88, 18, 62) + R(160, 132, 64, 18) + R(160, 132, 18, 76) + R(160, 190, 64, 18)
      : R(160, 88, 64, 18) + R(206, 88, 18, 120) + R(170, 139, 54, 18) + R(160, 190, 64, 18));

const drawings: Record<string, string> = {
  select: poly(56, 32, 200, 140, 136, 152, 176, 228, 148, 240, 108, 164, 56, 208),
  folder: poly(24, 56, 104, 56, 128, 80, 232, 80, 232, 208, 24, 208) + R(40, 104, 176, 88),
  'align-left': aligned([32, 32, 32, 32], [192, 128, 192, 104]),
  'align-center': aligned([32, 64, 32, 76], [192, 128, 192, 104]),
  'align-right': aligned([32, 96, 32, 120], [192, 128, 192, 104]),
  'align-justify': aligned([32, 32, 32, 32], [192, 192, 192, 192]),
  manuscript: page + rules(84, 64, 88, 4),
  material: frame(32, 40, 192, 176) + R(32, 40, 192, 40) + rules(60, 112, 136, 2, 40, 0.7),
  checkpoint: ring(128, 128, 96, 20) + C(128, 128, 44),
  heading: R(56, 40, 28, 176) + R(172, 40, 28, 176) + R(56, 114, 144, 28),
  'heading-one': heading('1'),
  'heading-two': heading('2'),
  'heading-three': heading('3'),
  paragraph: C(100, 88, 56) + R(100, 32, 96, 112) + R(128, 32, 20, 192) + R(176, 32, 20, 192),
  outline: R(32, 40, 40, 24) + R(88, 40, 136, 24) + R(72, 104, 32, 24) + R(120, 104, 104, 24) + R(72, 168, 32, 24) + R(120, 168, 104, 24),
  notes: frame(40, 32, 176, 192) + rules(72, 72, 112, 3, 40, 0.6) + R(40, 32, 176, 16),
  comment: poly(24, 40, 232, 40, 232, 176, 112, 176, 56, 224, 64, 176, 24, 176) + R(48, 64, 160, 88),
  footnote: rules(32, 48, 192, 3, 36, 0.8) + R(32, 168, 56, 12) + R(32, 200, 144, 16),
  'bullet-list': C(52, 64, 20) + C(52, 128, 20) + C(52, 192, 20) + R(96, 56, 136, 16) + R(96, 120, 136, 16) + R(96, 184, 136, 16),
  'numbered-list': R(44, 44, 16, 40) + R(36, 108, 32, 12) + R(36, 136, 32, 12) + R(36, 172, 32, 12) + R(36, 200, 32, 12) + R(96, 56, 136, 16) + R(96, 120, 136, 16) + R(96, 184, 136, 16),
  rename: poly(168, 32, 224, 88, 104, 208, 48, 224, 48, 208, 48, 168) + R(120, 216, 104, 16),
  remove: R(40, 56, 176, 20) + R(100, 32, 56, 24) + poly(60, 88, 196, 88, 184, 232, 72, 232),
  cut: ring(72, 192, 36, 16) + ring(184, 192, 36, 16) + line(88, 164, 184, 32, 18) + line(168, 164, 72, 32, 18),
  copy: frame(80, 24, 152, 168) + poly(24, 72, 64, 72, 64, 88, 40, 88, 40, 216, 168, 216, 168, 208, 184, 208, 184, 232, 24, 232),
  paste: frame(48, 40, 160, 192) + R(96, 24, 64, 40) + rules(80, 104, 96, 3, 36, 0.6),
  bold: poly(64, 32, 148, 32, 196, 72, 180, 120, 204, 168, 156, 224, 64, 224) + poly(100, 64, 140, 64, 156, 88, 140, 112, 100, 112) + poly(100, 144, 148, 144, 164, 168, 148, 192, 100, 192),
  italic: R(104, 32, 112, 24) + R(40, 200, 112, 24) + poly(140, 56, 172, 56, 116, 200, 84, 200),
  strikethrough: poly(176, 56, 80, 56, 64, 80, 80, 112, 112, 112, 96, 88, 176, 88) + R(32, 120, 192, 20) + poly(160, 148, 176, 176, 160, 200, 72, 200, 72, 168, 144, 168, 128, 148),
  underline: poly(64, 32, 96, 32, 96, 128, 128, 160, 160, 128, 160, 32, 192, 32, 192, 136, 128, 192, 64, 136) + R(48, 208, 160, 20),
  typeface: poly(108, 32, 148, 32, 232, 224, 196, 224, 176, 176, 80, 176, 60, 224, 24, 224) + poly(128, 76, 94, 144, 162, 144),
  image: frame(24, 40, 208, 176) + C(88, 96, 20) + poly(40, 200, 104, 136, 136, 168, 176, 112, 216, 200),
  'page-break': R(32, 24, 192, 72) + R(32, 160, 192, 72) + R(24, 120, 40, 16) + R(88, 120, 32, 16) + R(136, 120, 32, 16) + R(192, 120, 40, 16),
  find: ring(104, 104, 72, 20) + line(154, 154, 224, 224, 28),
  pin: poly(88, 24, 168, 24, 160, 48, 176, 128, 200, 152, 56, 152, 80, 128, 96, 48) + R(120, 152, 16, 80),
  unpin: poly(88, 24, 168, 24, 160, 48, 176, 128, 200, 152, 56, 152, 80, 128, 96, 48) + R(120, 152, 16, 80) + line(32, 32, 224, 224, 18),
  clear: line(56, 56, 200, 200, 28) + line(200, 56, 56, 200, 28),
  view: `M16 128C56 56 200 56 240 128C200 200 56 200 16 128z` + C(128, 128, 56) + C(128, 128, 28),
  verify: C(128, 128, 104) + poly(72, 128, 112, 168, 184, 88, 200, 104, 112, 196, 56, 144),
  compare: frame(24, 40, 96, 176) + frame(136, 40, 96, 176) + R(48, 80, 48, 16) + R(160, 80, 48, 16) + R(160, 120, 48, 16),
  reorder: poly(128, 16, 184, 72, 72, 72) + poly(128, 240, 72, 184, 184, 184) + R(40, 104, 176, 16) + R(40, 136, 176, 16),
  jump: R(32, 120, 144, 20) + poly(152, 72, 224, 130, 152, 188),
  split: R(120, 24, 16, 208) + frame(24, 56, 208, 144),
  question: ring(128, 128, 104, 18) + poly(88, 96, 104, 64, 152, 64, 168, 96, 140, 132, 140, 152, 116, 152, 116, 124, 144, 96, 128, 84, 112, 96) + C(128, 184, 14),
  history: ring(128, 128, 96, 20) + R(118, 72, 20, 64) + R(118, 120, 56, 18),
  typography: poly(24, 56, 136, 56, 136, 88, 96, 88, 96, 216, 64, 216, 64, 88, 24, 88) + poly(144, 112, 232, 112, 232, 136, 200, 136, 200, 216, 176, 216, 176, 136, 144, 136),
  accessibility: C(128, 48, 24) + poly(40, 84, 216, 84, 216, 108, 152, 116, 164, 224, 140, 224, 128, 160, 116, 224, 92, 224, 104, 116, 40, 108),
  settings: ring(128, 128, 84, 28) + R(116, 16, 24, 40) + R(116, 200, 24, 40) + R(16, 116, 40, 24) + R(200, 116, 40, 24),
  board: frame(24, 32, 208, 192) + R(40, 56, 72, 64) + R(128, 56, 88, 40) + R(128, 112, 88, 88) + R(40, 136, 72, 64),
  collapse: frame(24, 40, 208, 176) + R(160, 40, 16, 176) + line(72, 88, 112, 128) + line(112, 128, 72, 168),
  expand: frame(24, 40, 208, 176) + R(160, 40, 16, 176) + line(112, 88, 72, 128) + line(72, 128, 112, 168),
  library: R(32, 40, 40, 176) + R(88, 40, 40, 176) + poly(144, 56, 180, 44, 228, 208, 192, 220),
  'add-files': page + R(116, 88, 24, 104) + R(76, 128, 104, 24),
  'new-tab': frame(24, 56, 208, 160) + R(24, 40, 96, 32) + R(116, 100, 24, 88) + R(84, 132, 88, 24),
  save: poly(32, 32, 192, 32, 224, 64, 224, 224, 32, 224) + R(72, 48, 104, 56) + R(64, 136, 128, 72),
  close: line(64, 64, 192, 192, 24) + line(192, 64, 64, 192, 24),
  next: chevron('right'),
  previous: chevron('left'),
  replace: poly(40, 96, 160, 96, 160, 64, 216, 112, 160, 160, 160, 128, 40, 128) + poly(216, 160, 96, 160, 96, 128, 40, 176, 96, 224, 96, 192, 216, 192),
};

/** Every icon name, in the set's order. */
export const iconNames: readonly string[] = Object.keys(drawings);

const SVG = 'http://www.w3.org/2000/svg';

/** The named icon at the size in pixels, or null for a name outside the set. */
export function icon(name: string, size = 16): SVGSVGElement | null {
  const d = drawings[name];
  if (d == null) return null;
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 256 256');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('fill', 'currentColor');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  svg.classList.add('icon');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', d);
  path.setAttribute('fill-rule', 'evenodd');
  svg.append(path);
  return svg;
}
