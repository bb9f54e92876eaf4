import { describe, expect, it } from "vitest";
import { fnv1a, skillMark } from "./skillMark";

const grid = (name: string) => {
  const rows = Array.from({ length: 5 }, () => Array<string>(5).fill("."));
  for (const cell of skillMark(name).cells) rows[cell.y]![cell.x] = cell.tone === "primary" ? "P" : "s";
  return rows.map((row) => row.join(""));
};

describe("skillMark", () => {
  it("hashes with 32-bit FNV-1a over UTF-8", () => {
    expect([fnv1a(""), fnv1a("a"), fnv1a("foobar"), fnv1a("é")]).toEqual([0x811c9dc5, 0xe40c292c, 0xbf9cf968, 0x1e9de8c1]);
  });

  it("draws abc as its first attempt: palette 1, twelve mirrored cells", () => {
    const mark = skillMark("abc");
    expect([mark.paletteIndex, mark.attempt, mark.cells.length]).toEqual([1, 0, 12]);
    expect(grid("abc")).toEqual(["P.P.P", "ss.ss", ".....", ".....", "PPPPP"]);
  });

  it.each([
    ["test", 1, 10],
    ["docx", 1, 17],
  ])("skips a first attempt outside 9..17 cells for %s", (name, attempt, count) => {
    const mark = skillMark(name);
    expect([mark.attempt, mark.cells.length]).toEqual([attempt, count]);
  });

  it.each([
    ["", "skill"],
    ["   \t", "skill"],
    ["  Pdf   Tools ", "pdf tools"],
    ["ＡＢＣ", "abc"],
  ])("draws %j as %j", (name, same) => {
    expect(skillMark(name)).toEqual(skillMark(same));
  });

  it("keeps every mark symmetric and inside the grid", () => {
    for (const name of ["abc", "test", "docx", "Lint Fix", "日本語スキル"]) {
      const cells = skillMark(name).cells;
      const key = (x: number, y: number) => `${x}:${y}`;
      const tones = new Map(cells.map((cell) => [key(cell.x, cell.y), cell.tone]));
      for (const cell of cells) {
        expect(cell.x >= 0 && cell.x <= 4 && cell.y >= 0 && cell.y <= 4).toBe(true);
        expect(tones.get(key(4 - cell.x, cell.y))).toBe(cell.tone);
      }
    }
  });
});
