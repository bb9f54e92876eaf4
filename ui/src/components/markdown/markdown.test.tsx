import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { MarkdownView } from "./MarkdownView";
import { parseMarkdown, type MarkdownBlock } from "./parseMarkdown";
import { scanInline, type InlineToken } from "./scanInline";

const blockCases: [string, string, MarkdownBlock[]][] = [
  ["a lone rule", "---", [{ type: "hr" }]],
  [
    "three-line front matter with a quoted value",
    "---\nname: 'x'\n---",
    [{ type: "yaml", entries: [{ key: "name", value: "x", items: [], continuations: [] }] }],
  ],
  [
    "front matter: items, an indented line as continuation, blank lines skipped",
    '---\nname: "Deck"\ntags:\n  - one\n  - "two"\n\n  note: wrapped\n---\nBody',
    [
      {
        type: "yaml",
        entries: [
          { key: "name", value: "Deck", items: [], continuations: [] },
          { key: "tags", value: "", items: ["one", "two"], continuations: ["note: wrapped"] },
        ],
      },
      { type: "paragraph", text: "Body" },
    ],
  ],
  [
    "front matter without an entry is read as ordinary lines",
    "---\n  indented only\n---",
    [{ type: "hr" }, { type: "paragraph", text: "indented only" }, { type: "hr" }],
  ],
  ["two rules in a row are no front matter", "---\n---\ntext", [{ type: "hr" }, { type: "hr" }, { type: "paragraph", text: "text" }]],
  ["CR LF and lone CR end lines", "# Title\r\nline one\rline two", [
    { type: "heading", level: 1, text: "Title" },
    { type: "paragraph", text: "line one line two" },
  ]],
  ["a fence with a language", "```ts\n  const a = 1;\n```", [{ type: "code", language: "ts", code: "  const a = 1;" }]],
  ["a fence with more than a language", "```js title\nx\n```", [{ type: "code", language: null, code: "x" }]],
  [
    "four backticks open a fence that three close",
    "````\na\n```\nafter",
    [
      { type: "code", language: null, code: "a" },
      { type: "paragraph", text: "after" },
    ],
  ],
  ["an unclosed fence runs to the end", "```\n# not a heading\n<script>x</script>", [
    { type: "code", language: null, code: "# not a heading\n<script>x</script>" },
  ]],
  ["headings of levels 1 to 6, seven hashes are text", "###### six\n####### seven", [
    { type: "heading", level: 6, text: "six" },
    { type: "paragraph", text: "####### seven" },
  ]],
  ["rules of stars and underscores", "***\n___\n- - -", [{ type: "hr" }, { type: "hr" }, { type: "list", ordered: false, items: ["- -"] }]],
  [
    "a table with a short row and a long row",
    "| A | B |\n|:---|---:|\n| 1 |\n| 2 | 3 | 4 |\nnext",
    [
      { type: "table", headers: ["A", "B"], rows: [["1"], ["2", "3", "4"]] },
      { type: "paragraph", text: "next" },
    ],
  ],
  ["a one-column separator makes no table", "| A |\n|---|", [{ type: "paragraph", text: "| A | |---|" }]],
  ["a blockquote drops the marker and one space", "> one\n>two\n>  three", [
    { type: "blockquote", text: "one\ntwo\n three" },
  ]],
  [
    "lists end at a blank line or a change of kind",
    "- a\n* b\n+ c\n\n1. one\n2) two\n- x",
    [
      { type: "list", ordered: false, items: ["a", "b", "c"] },
      { type: "list", ordered: true, items: ["one", "two"] },
      { type: "list", ordered: false, items: ["x"] },
    ],
  ],
  [
    "a paragraph stops where another block starts",
    "first\n  second\n# head\nthird\n> quote",
    [
      { type: "paragraph", text: "first second" },
      { type: "heading", level: 1, text: "head" },
      { type: "paragraph", text: "third" },
      { type: "blockquote", text: "quote" },
    ],
  ],
  ["a paragraph stops before a table", "intro\n| a | b |\n| --- | --- |", [
    { type: "paragraph", text: "intro" },
    { type: "table", headers: ["a", "b"], rows: [] },
  ]],
  ["raw HTML stays a paragraph", '<img src=x onerror="alert(1)">', [
    { type: "paragraph", text: '<img src=x onerror="alert(1)">' },
  ]],
  ["an empty document", "", []],
];

describe("parseMarkdown", () => {
  it.each(blockCases)("%s", (_name, text, expected) => {
    expect(parseMarkdown(text)).toEqual(expected);
  });
});

const text = (value: string): InlineToken => ({ type: "text", value });

const inlineCases: [string, string, InlineToken[]][] = [
  ["plain text", "just words", [text("just words")]],
  ["code is literal", "run `**x**` now", [text("run "), { type: "code", value: "**x**" }, text(" now")]],
  ["empty backticks open nothing", "`` and `", [text("`"), { type: "code", value: " and " }]],
  ["a link", "see [docs](https://a.b/c)!", [text("see "), { type: "link", label: "docs", href: "https://a.b/c" }, text("!")]],
  ["a target with a space is no link", "[a](b c)", [text("[a](b c)")]],
  ["a label may hold a bracket", "[[x](y) [a]b", [{ type: "link", label: "[x", href: "y" }, text(" [a]b")]],
  ["code before link at the same place", "`[a](b)` [c](d)", [
    { type: "code", value: "[a](b)" },
    text(" "),
    { type: "link", label: "c", href: "d" },
  ]],
  ["strong holding em", "**a _b_ c**", [{ type: "strong", value: "a _b_ c" }]],
  ["em inside stray double stars", "**x *a* y**", [text("**x "), { type: "em", value: "a" }, text(" y**")]],
  ["underscore strong and em", "__bold__ and _it_", [{ type: "strong", value: "bold" }, text(" and "), { type: "em", value: "it" }]],
  ["triple stars", "***a**", [text("*"), { type: "strong", value: "a" }]],
  ["em does not cross a line break", "*a\nb*", [text("*a\nb*")]],
  ["markers touching others make no em", "a**b* c", [text("a**b* c")]],
];

describe("scanInline", () => {
  it.each(inlineCases)("%s", (_name, input, expected) => {
    expect(scanInline(input)).toEqual(expected);
  });

  it.each([
    ["*", "*"],
    ["[", "["],
    ["`", "`"],
    ["_", "_"],
    ["[a](", "[a]("],
  ])("stays linear on 100,000 unmatched %s", (_name, unit) => {
    const input = unit.repeat(100_000);
    expect(scanInline(input)).toEqual([text(input)]);
  });
});

function view(markdown: string): HTMLElement {
  return render(<MarkdownView markdown={markdown} className="markdown-report" />).container;
}

describe("MarkdownView", () => {
  it("renders every block kind with the view's classes", () => {
    const root = view(
      "---\nname: Deck\ntags:\n  - a\n---\n## Title\n\ntext with **bold**\n\n> q1\n> q2\n\n```sh\nls\n```\n\n1. one\n\n| h1 | h2 |\n|---|---|\n| c |\n\n---",
    );
    const top = root.firstElementChild!;
    expect(top.className).toBe("markdown-report");
    expect(Array.from(top.children).map((child) => child.tagName)).toEqual([
      "DIV", "H2", "P", "BLOCKQUOTE", "PRE", "OL", "DIV", "HR",
    ]);
    expect(top.querySelector(".markdown-yaml-panel")!.textContent).toBe("nameDecktagsa");
    expect(top.querySelector("p strong")!.textContent).toBe("bold");
    expect(top.querySelectorAll("blockquote p")).toHaveLength(2);
    expect(top.querySelector("pre")!.getAttribute("data-language")).toBe("sh");
    const table = top.querySelector(".markdown-report-table-wrap table")!;
    expect(Array.from(table.querySelectorAll("tbody td")).map((cell) => cell.textContent)).toEqual(["c", ""]);
  });

  it.each([
    ["https://example.com/a", "https://example.com/a"],
    ["HTTP://example.com", "HTTP://example.com"],
    ["mailto:a@example.com", "mailto:a@example.com"],
    ["javascript:alert(1)", null],
    ["JAVASCRIPT:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["/relative", null],
  ])("a link to %s carries the address %s", (target, href) => {
    const link = view(`[go](${target})`).querySelector("a")!;
    expect(link.getAttribute("href")).toBe(href);
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
  });

  it.each([
    ["an image tag", '<img src=x onerror="alert(1)">'],
    ["a script tag", "<script>alert(1)</script>"],
    ["a frame in a list", "- <iframe src=javascript:alert(1)></iframe>"],
    ["markup in a table and a quote", "| <b onclick=x> | b |\n|---|---|\n| <script>1</script> |\n\n> <img src=x onerror=y>"],
    ["markup in front matter and a heading", "---\nname: <img src=x onerror=y>\n---\n# <svg onload=alert(1)>"],
    ["markup in a link label", "[<img src=x onerror=y>](javascript:alert(1))"],
    ["an unclosed fence of markup", "```\n<script>alert(1)</script>"],
  ])("keeps %s as text", (_name, markdown) => {
    const root = view(markdown);
    expect(root.querySelector("img, script, iframe, svg, b, object, embed, style")).toBeNull();
    for (const element of Array.from(root.querySelectorAll("*"))) {
      const handlers = element.getAttributeNames().filter((name) => name.startsWith("on"));
      expect(handlers).toEqual([]);
    }
    expect(root.textContent).toContain("<");
  });
});
