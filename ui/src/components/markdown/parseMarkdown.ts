// Block structure of a Markdown document. Every line lands in exactly one block; nothing here ever fails.

export type YamlEntry = { key: string; value: string; items: string[]; continuations: string[] };

export type MarkdownBlock =
  | { type: "heading"; level: number; text: string }
  | { type: "paragraph"; text: string }
  | { type: "blockquote"; text: string }
  | { type: "code"; language: string | null; code: string }
  | { type: "yaml"; entries: YamlEntry[] }
  | { type: "list"; ordered: boolean; items: string[] }
  | { type: "table"; headers: string[]; rows: string[][] }
  | { type: "hr" };

const FRONT_MATTER_KEY = /^([\p{L}\p{N}_-]+):(.*)$/u;
const FRONT_MATTER_ITEM = /^ *-\s(.*)$/;
const FENCE_LANGUAGE = /^```+([\p{L}\p{N}_-]+) *$/u;
const HEADING = /^(#{1,6})\s+(.+)$/;
const RULE = /^(?:-{3,}|\*{3,}|_{3,})$/;
const UNORDERED_ITEM = /^[-*+]\s+(.+)$/;
const ORDERED_ITEM = /^\d+[.)]\s+(.+)$/;
const SEPARATOR_CELL = /^:?-{3,}:?$/;

function unquote(text: string): string {
  const trimmed = text.trim();
  if (trimmed.length >= 2) {
    const first = trimmed[0];
    if ((first === '"' || first === "'") && trimmed[trimmed.length - 1] === first) return trimmed.slice(1, -1);
  }
  return trimmed;
}

function isFence(trimmed: string): boolean {
  return trimmed.startsWith("```");
}

function splitRow(line: string): string[] {
  let row = line.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|")) row = row.slice(0, -1);
  return row.split("|").map((cell) => cell.trim());
}

function isSeparatorRow(line: string | undefined): boolean {
  if (line === undefined || !line.includes("|")) return false;
  const cells = splitRow(line);
  return cells.length >= 2 && cells.every((cell) => SEPARATOR_CELL.test(cell));
}

function startsTable(lines: string[], index: number): boolean {
  const line = lines[index] ?? "";
  return line.includes("|") && !isFence(line.trim()) && isSeparatorRow(lines[index + 1]);
}

function listItem(trimmed: string, ordered: boolean): string | null {
  const match = (ordered ? ORDERED_ITEM : UNORDERED_ITEM).exec(trimmed);
  return match ? (match[1] ?? "").trim() : null;
}

function startsBlock(lines: string[], index: number): boolean {
  const trimmed = (lines[index] ?? "").trim();
  return (
    isFence(trimmed) ||
    HEADING.test(trimmed) ||
    RULE.test(trimmed) ||
    trimmed.startsWith(">") ||
    listItem(trimmed, false) !== null ||
    listItem(trimmed, true) !== null ||
    startsTable(lines, index)
  );
}

// The entries of a front matter, and the index of the first line after it; null when the text has none.
function readFrontMatter(lines: string[]): { entries: YamlEntry[]; next: number } | null {
  if (lines[0]?.trim() !== "---") return null;
  let close = 1;
  while (close < lines.length && lines[close]?.trim() !== "---") close += 1;
  if (close >= lines.length || close < 2) return null;

  const entries: YamlEntry[] = [];
  for (const line of lines.slice(1, close)) {
    if (line.trim() === "") continue;
    const key = FRONT_MATTER_KEY.exec(line);
    if (key) {
      entries.push({ key: key[1] ?? "", value: unquote(key[2] ?? ""), items: [], continuations: [] });
      continue;
    }
    const current = entries[entries.length - 1];
    if (!current) continue;
    const item = FRONT_MATTER_ITEM.exec(line)?.[1] ?? "";
    if (item.trim() !== "") current.items.push(unquote(item));
    else current.continuations.push(unquote(line));
  }
  return entries.length > 0 ? { entries, next: close + 1 } : null;
}

export function parseMarkdown(text: string): MarkdownBlock[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const blocks: MarkdownBlock[] = [];
  let i = 0;

  const frontMatter = readFrontMatter(lines);
  if (frontMatter) {
    blocks.push({ type: "yaml", entries: frontMatter.entries });
    i = frontMatter.next;
  }

  const at = (index: number) => lines[index] ?? "";
  while (i < lines.length) {
    const trimmed = at(i).trim();
    if (trimmed === "") {
      i += 1;
      continue;
    }

    if (isFence(trimmed)) {
      const language = FENCE_LANGUAGE.exec(trimmed);
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !isFence(at(i).trim())) body.push(at(i++));
      i += 1; // the closing fence, when there is one
      blocks.push({ type: "code", language: language?.[1] ?? null, code: body.join("\n") });
      continue;
    }

    const heading = HEADING.exec(trimmed);
    if (heading) {
      blocks.push({ type: "heading", level: (heading[1] ?? "").length, text: (heading[2] ?? "").trim() });
      i += 1;
      continue;
    }

    if (RULE.test(trimmed)) {
      blocks.push({ type: "hr" });
      i += 1;
      continue;
    }

    if (startsTable(lines, i)) {
      const headers = splitRow(at(i));
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && at(i).includes("|") && !isFence(at(i).trim())) rows.push(splitRow(at(i++)));
      blocks.push({ type: "table", headers, rows });
      continue;
    }

    if (trimmed.startsWith(">")) {
      const quoted: string[] = [];
      while (i < lines.length && at(i).trim().startsWith(">")) {
        const rest = at(i++).trim().slice(1);
        quoted.push(/^\s/.test(rest) ? rest.slice(1) : rest);
      }
      blocks.push({ type: "blockquote", text: quoted.join("\n") });
      continue;
    }

    const unordered = listItem(trimmed, false) !== null;
    if (unordered || listItem(trimmed, true) !== null) {
      const ordered = !unordered;
      const items: string[] = [];
      for (let item = listItem(trimmed, ordered); item !== null; item = listItem(at(i).trim(), ordered)) {
        items.push(item);
        i += 1;
      }
      blocks.push({ type: "list", ordered, items });
      continue;
    }

    const paragraph = [trimmed];
    i += 1;
    while (i < lines.length && at(i).trim() !== "" && !startsBlock(lines, i)) paragraph.push(at(i++).trim());
    blocks.push({ type: "paragraph", text: paragraph.join(" ") });
  }
  return blocks;
}
