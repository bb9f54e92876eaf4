// The decorative mark drawn beside a skill: a mirrored 5 × 5 grid of cells and a palette, both derived from the
// skill's name alone, so a name looks the same in every view and on every start.

export type SkillMarkTone = "primary" | "secondary";
export type SkillMarkCell = { x: number; y: number; tone: SkillMarkTone };
export type SkillMarkShape = { paletteIndex: number; attempt: number; cells: SkillMarkCell[] };

const SALT = "dornavelt-skill-mark-v1";
const ATTEMPTS = 8;
const MIN_CELLS = 9;
const MAX_CELLS = 17;

const utf8 = new TextEncoder();

// 32-bit FNV-1a over the text's UTF-8 bytes.
export function fnv1a(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of utf8.encode(text)) {
    hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

export function skillMarkKey(name: string): string {
  const key = name.normalize("NFKC").trim().replace(/\s+/g, " ").toLowerCase();
  return key === "" ? "skill" : key;
}

// Draws in [0, 1) from an unsigned 32-bit state.
function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1) >>> 0;
    t = (t ^ ((t + (Math.imul(t ^ (t >>> 7), t | 61) >>> 0)) >>> 0)) >>> 0;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function attemptCells(seed: number, attempt: number): SkillMarkCell[] {
  const draw = generator((seed ^ (Math.imul(attempt + 1, 0x9e3779b9) >>> 0)) >>> 0);
  const cells: SkillMarkCell[] = [];
  for (let y = 0; y < 5; y++) {
    for (let x = 0; x < 3; x++) {
      if (draw() < 0.48) continue;
      const tone: SkillMarkTone = draw() > 0.76 ? "secondary" : "primary";
      cells.push({ x, y, tone });
      if (x !== 2) cells.push({ x: 4 - x, y, tone });
    }
  }
  return cells;
}

export function skillMark(name: string): SkillMarkShape {
  const key = skillMarkKey(name);
  const seed = fnv1a(`${SALT}:${key}`);
  const paletteIndex = fnv1a(`${SALT}:palette:${key}`) % 8;
  let cells: SkillMarkCell[] = [];
  for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
    cells = attemptCells(seed, attempt);
    if (cells.length >= MIN_CELLS && cells.length <= MAX_CELLS) return { paletteIndex, attempt, cells };
  }
  return { paletteIndex, attempt: ATTEMPTS - 1, cells };
}
