// Inline tokens of one text: code spans, links, strong and em, everything else plain text.
//
// Documents from a registry can be megabytes long and hostile, so the scan is linear: each pattern is matched by
// hand, keeps its next match until the cursor passes its start, and every character search remembers its last
// answer, so no stretch of text is searched again and again (a regex over "[[[[..." without a "]" would be).

export type InlineToken =
  | { type: "text"; value: string }
  | { type: "code"; value: string }
  | { type: "strong"; value: string }
  | { type: "em"; value: string }
  | { type: "link"; label: string; href: string };

type Match = { start: number; end: number; token: InlineToken };

// A pattern answers the earliest match starting at or after a position, or null when none is left.
type Pattern = (from: number) => Match | null;

// The first index >= from of any of the given characters, or -1; queries that do not move backwards past the last
// answer are answered without searching again.
function charFinder(text: string, chars: string): (from: number) => number {
  const codes = new Set(Array.from(chars, (char) => char.charCodeAt(0)));
  const search =
    chars.length === 1
      ? (from: number) => text.indexOf(chars, from)
      : (from: number) => {
          for (let i = from; i < text.length; i += 1) if (codes.has(text.charCodeAt(i))) return i;
          return -1;
        };
  let askedFrom = Number.POSITIVE_INFINITY;
  let answer = -1;
  return (from) => {
    if (from >= askedFrom && (answer === -1 || from <= answer)) return answer;
    askedFrom = from;
    answer = search(from);
    return answer;
  };
}

// `code`: one or more characters without a backtick between single backticks.
function codePattern(text: string): Pattern {
  const tick = charFinder(text, "`");
  return (from) => {
    for (let open = tick(from); open !== -1; ) {
      const close = tick(open + 1);
      if (close === -1) return null;
      if (close > open + 1) return { start: open, end: close + 1, token: { type: "code", value: text.slice(open + 1, close) } };
      open = close;
    }
    return null;
  };
}

// [label](target): a label without "]" and a target without ")" or white space, both non-empty. Every "[" before
// the same "]" ends the same way, so after a failure the search goes on after that "]".
function linkPattern(text: string): Pattern {
  const opener = charFinder(text, "[");
  const labelEnd = charFinder(text, "]");
  const targetEnd = charFinder(text, ") \t\n\r\f\v\u00a0\u2028\u2029");
  return (from) => {
    for (let open = opener(from); open !== -1; ) {
      const close = labelEnd(open + 1);
      if (close === -1) return null;
      if (close > open + 1 && text[close + 1] === "(") {
        const end = targetEnd(close + 2);
        if (end === -1) return null;
        if (end > close + 2 && text[end] === ")") {
          return {
            start: open,
            end: end + 1,
            token: { type: "link", label: text.slice(open + 1, close), href: text.slice(close + 2, end) },
          };
        }
      }
      open = opener(close + 1);
    }
    return null;
  };
}

// **strong** or __strong__: the doubled marker, one or more characters without that marker's character, the marker.
function strongPattern(text: string, marker: string): Pattern {
  const mark = charFinder(text, marker);
  return (from) => {
    for (let open = mark(from); open !== -1; ) {
      if (text[open + 1] !== marker) {
        open = mark(open + 1);
        continue;
      }
      const close = mark(open + 2);
      if (close === -1) return null;
      if (close > open + 2 && text[close + 1] === marker) {
        return { start: open, end: close + 2, token: { type: "strong", value: text.slice(open + 2, close) } };
      }
      open = close > open + 2 ? close : open + 1;
    }
    return null;
  };
}

// *em* or _em_: a single marker touching no other marker, one or more characters without the marker or a line
// break, a single marker.
function emPattern(text: string, marker: string): Pattern {
  const mark = charFinder(text, marker);
  const stop = charFinder(text, marker + "\n");
  return (from) => {
    for (let open = mark(from); open !== -1; ) {
      if (text[open - 1] === marker || text[open + 1] === marker) {
        open = mark(open + 1);
        continue;
      }
      const close = stop(open + 1);
      if (close === -1) return null;
      if (close > open + 1 && text[close] === marker && text[close + 1] !== marker) {
        return { start: open, end: close + 1, token: { type: "em", value: text.slice(open + 1, close) } };
      }
      open = mark(close);
    }
    return null;
  };
}

// The earlier of two patterns' matches (they never start at the same place).
function either(first: Pattern, second: Pattern): Pattern {
  let a: Match | null | undefined;
  let b: Match | null | undefined;
  return (from) => {
    if (a === undefined || (a !== null && a.start < from)) a = first(from);
    if (b === undefined || (b !== null && b.start < from)) b = second(from);
    if (a === null) return b;
    if (b === null) return a;
    return a.start <= b.start ? a : b;
  };
}

export function scanInline(text: string): InlineToken[] {
  // In order of precedence when two matches start at the same place.
  const patterns: Pattern[] = [
    codePattern(text),
    linkPattern(text),
    either(strongPattern(text, "*"), strongPattern(text, "_")),
    either(emPattern(text, "*"), emPattern(text, "_")),
  ];
  const next: (Match | null | undefined)[] = patterns.map(() => undefined);
  let cursor = 0;
  const earliest = (): Match | null => {
    let best: Match | null = null;
    patterns.forEach((pattern, index) => {
      let match = next[index];
      if (match === undefined || (match !== null && match.start < cursor)) next[index] = match = pattern(cursor);
      if (match && (best === null || match.start < best.start)) best = match;
    });
    return best;
  };

  const tokens: InlineToken[] = [];
  for (let found = earliest(); found !== null; found = earliest()) {
    if (found.start > cursor) tokens.push({ type: "text", value: text.slice(cursor, found.start) });
    tokens.push(found.token);
    cursor = found.end;
  }
  if (cursor < text.length) tokens.push({ type: "text", value: text.slice(cursor) });
  return tokens;
}
