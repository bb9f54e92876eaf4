// Markdown view benchmark: parsing and rendering hostile documents of 1 MiB and 10 MiB, each reported as a ratio
// against splitting the same text into lines. Linear work keeps the ratio flat as the size grows; sets no limits.
// Run after `npm ci` in ui/: node bench/markdown_bench.mjs
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const uiDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "ui");
const fromUi = createRequire(path.join(uiDir, "package.json"));
const load = (name) => import(pathToFileURL(fromUi.resolve(name)).href);

const MiB = 1024 * 1024;
const REPEATS = 5;

// Text that repeats one piece up to the size.
function repeatTo(size, piece) {
  return piece.repeat(Math.ceil(size / piece.length)).slice(0, size);
}

// Documents that defeat naive scans: markers that never close, in one endless paragraph or over many short blocks.
const KINDS = {
  "unclosed markers, one line": (size) => repeatTo(size, "[a*b_c`d**e__f](g "),
  "brackets without a close": (size) => repeatTo(size, "[[[[[[[[[[[[[[[("),
  "mixed blocks": (size) =>
    repeatTo(
      size,
      "# *heading [x](javascript:alert(1)\n" +
        "<img src=x onerror=alert(1)> **open _em `tick\n" +
        "| a | b |\n|---|---|\n| 1 | 2 |\n" +
        "> quote [link](https://example.com/a b)\n" +
        "- item *one\n1. item __two\n\n" +
        "```js title\n<script>alert(1)</script>\n",
    ),
};

function bestOf(run) {
  let best = Number.POSITIVE_INFINITY;
  for (let i = 0; i < REPEATS; i += 1) {
    const start = process.hrtime.bigint();
    run();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
  }
  return best;
}

const { createServer } = await load("vite");
const server = await createServer({
  root: uiDir,
  configFile: false,
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true, hmr: false, ws: false },
});
try {
  const { createElement } = await load("react");
  const { renderToStaticMarkup } = await load("react-dom/server");
  const { parseMarkdown } = await server.ssrLoadModule("/src/components/markdown/parseMarkdown.ts");
  const { MarkdownView } = await server.ssrLoadModule("/src/components/markdown/MarkdownView.tsx");

  console.log("kind                          size    split ms   parse+render ms   ratio");
  for (const [kind, make] of Object.entries(KINDS)) {
    const ratios = [];
    for (const size of [MiB, 10 * MiB]) {
      const text = make(size);
      const split = bestOf(() => text.split(/\r\n?|\n/));
      let blocks = 0;
      const full = bestOf(() => {
        blocks = parseMarkdown(text).length;
        renderToStaticMarkup(createElement(MarkdownView, { markdown: text, className: "markdown-report" }));
      });
      const ratio = full / split;
      ratios.push(ratio);
      console.log(
        `${kind.padEnd(28)} ${String(size / MiB).padStart(3)} MiB ${split.toFixed(1).padStart(9)} ${full.toFixed(1).padStart(17)} ${ratio.toFixed(1).padStart(8)}  (${blocks} blocks)`,
      );
    }
    console.log(`${"".padEnd(28)} growth of the ratio from 1 to 10 MiB: ${(ratios[1] / ratios[0]).toFixed(2)}`);
  }
} finally {
  await server.close();
}
