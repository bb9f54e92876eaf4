// Interface-at-scale benchmark: the page in Debian's Chromium against `dornavelt --serve` and the fake peers, with
// libraries of 100, 1000 and 5000 skills. Each action is reported as the ratio of its time at 5000 to its time at
// 100 (flat when a view costs what is on screen), the onboarding import per skill likewise, and the import's total
// against the same number of `import_skill` calls made directly in the same run. Sets no limits.
// Run after building and `npm ci` in ui/: node bench/ui_bench.mjs [--import] [sizes...] (--import: the import figures
// alone)
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(path.join(root, "ui", "package.json"))("playwright-core");
const BINARY = process.env.DORNAVELT_BINARY ?? path.join(root, "build", "dornavelt");
const FAKE_PEERS = process.env.DORNAVELT_FAKE_PEERS ?? path.join(root, "build", "fake_peers");
const IMPORT_ONLY = process.argv.includes("--import");
const SIZES = process.argv.slice(2).map(Number).filter((size) => size > 0);
if (SIZES.length === 0) SIZES.push(100, 1000, 5000);
const REPEATS = 5;
const WORDS = ["lint", "review", "deploy", "docs", "test", "search", "format", "release", "audit", "plan"];

const environment = () =>
  Object.fromEntries(Object.entries(process.env).filter(([key]) => !/_proxy$/i.test(key) && !key.startsWith("DORNAVELT_")));

// A child's first line of output.
function firstLine(child) {
  return new Promise((done, fail) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (line) => {
      lines.close();
      done(line);
    });
    child.once("exit", (code) => fail(new Error(`ended before its first line (status ${code})`)));
  });
}

async function startFakePeers() {
  const child = spawn(FAKE_PEERS, [], { env: environment(), stdio: ["ignore", "pipe", "inherit"] });
  const url = (await firstLine(child)).replace(/^FAKE_PEERS_URL=/, "");
  return {
    env: { DORNAVELT_API_URL: url, DORNAVELT_CLAWHUB_URL: url, DORNAVELT_API_SIGNING_KEY: "test_key_0123456789abc" },
    stop: () => child.kill("SIGTERM"),
  };
}

// A core on a HOME of its own, with `count` skill folders in a scanned folder.
async function startCore(peers, count) {
  const dir = mkdtempSync(path.join(tmpdir(), "dornavelt-ui-bench-"));
  const home = path.join(dir, "home");
  const skills = path.join(home, ".agents", "skills");
  for (let i = 0; i < count; i += 1) {
    const slug = `skill-${String(i).padStart(5, "0")}`;
    const word = WORDS[i % WORDS.length];
    mkdirSync(path.join(skills, slug), { recursive: true });
    writeFileSync(
      path.join(skills, slug, "SKILL.md"),
      `---\nname: ${word} helper ${i}\ndescription: Helps with ${word} work, case ${i}.\n---\n\n# ${word} ${i}\n`,
    );
  }
  const child = spawn(BINARY, ["--serve"], {
    env: { ...environment(), HOME: home, XDG_DATA_HOME: path.join(dir, "data"), ...peers.env },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const url = (await firstLine(child)).replace(/^DORNAVELT_BRIDGE_URL=/, "");
  const { origin, searchParams } = new URL(url);
  const token = searchParams.get("token");
  const ipc = async (cmd, args = {}) => {
    const response = await fetch(`${origin}/__dornavelt/ipc`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Dornavelt-Token": token },
      body: JSON.stringify({ cmd, args }),
    });
    const answer = await response.json();
    if ("err" in answer) throw new Error(`${cmd}: ${answer.err}`);
    return answer.ok;
  };
  return {
    url,
    skills,
    ipc,
    stop() {
      child.kill("SIGTERM");
      return new Promise((done) => child.once("exit", done)).then(() => rmSync(dir, { recursive: true, force: true }));
    },
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

// In the page: runs an action and resolves once `done` holds and a frame has been drawn after it.
const IN_PAGE = `
  window.__bench = (act, done) => new Promise((resolve) => {
    const start = performance.now();
    act();
    const check = () => (done() ? requestAnimationFrame(() => resolve(performance.now() - start)) : requestAnimationFrame(check));
    requestAnimationFrame(check);
  });
  window.__type = (text) => {
    const field = document.querySelector('input[type="search"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };
  window.__heading = () => document.querySelector(".app-detail h2")?.textContent ?? "";
  window.__firstRow = () => document.querySelector("[data-skill-row]")?.getAttribute("data-skill-row") ?? "";
`;

async function libraryFigures(browser, peers, count) {
  const core = await startCore(peers, count);
  try {
    const candidates = await core.ipc("scan_skill_dirs", { paths: [core.skills] });
    const results = await core.ipc("batch_import_skills", {
      plans: candidates.map((candidate) => ({ candidatePath: candidate.path, action: "import" })),
    });
    const ids = results.map((result) => result.skill.id);
    // The same 50 members at every size, so that the chip's view holds the same rows: skills of the first five words,
    // while the library's first row ("audit ...") is not among them.
    const members = ids.filter((_, index) => index % 10 < 5).slice(0, 50);
    await core.ipc("create_loadout", { request: { name: "Bench", skillIds: members } });
    // The views are measured on a library at rest: the import's summary job ends at once at 100 skills but runs on
    // for seconds at 5000, and the page reads the library again as its summaries arrive.
    while ((await core.ipc("get_skill_summary_job_status")).running) await new Promise((done) => setTimeout(done, 100));
    const page = await browser.newPage({ viewport: { width: 1360, height: 890 } });
    await page.addInitScript(IN_PAGE);

    // Each opening starts once the one before has had all its calls answered, as when the app is opened anew.
    const unanswered = new Set();
    const settled = [];
    const answered = (request) => {
      if (unanswered.delete(request) && unanswered.size === 0) settled.splice(0).forEach((done) => done());
    };
    page.on("request", (request) => request.url().endsWith("/__dornavelt/ipc") && unanswered.add(request));
    page.on("requestfinished", answered);
    page.on("requestfailed", answered);
    const allAnswered = () => (unanswered.size === 0 ? Promise.resolve() : new Promise((done) => settled.push(done)));
    const firstRows = [];
    for (let i = 0; i < REPEATS; i += 1) {
      const start = process.hrtime.bigint();
      await page.goto(core.url);
      await page.locator("[data-skill-row]").first().waitFor();
      firstRows.push(milliseconds(start));
      await allAnswered();
    }
    const nodes = await page.evaluate(() => ({
      library: document.querySelectorAll(".app-main *").length,
      page: document.querySelectorAll("*").length,
    }));

    const figures = { firstRows: median(firstRows), nodes };
    // Each repeat runs `measure` in the page with the repeat's number.
    const run = async (name, measure) => {
      const times = [];
      for (let i = 0; i < REPEATS; i += 1) times.push(await page.evaluate(measure, i));
      figures[name] = median(times);
    };
    await run("scrollPage", () => {
      const main = document.querySelector(".app-main");
      const top = main.scrollTop;
      return window.__bench(
        () => (main.scrollTop += main.clientHeight),
        () => main.scrollTop !== top,
      );
    });
    await run("selectRow", (i) => {
      const row = document.querySelectorAll("[data-skill-row] button[data-row-stop]")[i + 1];
      const name = row.querySelector(".font-semibold").textContent;
      return window.__bench(
        () => row.click(),
        () => window.__heading() === name,
      );
    });
    await page.evaluate(() => (document.querySelector(".app-main").scrollTop = 0));
    for (const [name, text] of [["searchLetter", "l"], ["clearSearch", ""]]) {
      const times = [];
      for (let i = 0; i < REPEATS; i += 1) {
        await page.evaluate((text) => window.__type(text === "" ? "l" : ""), text);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        times.push(await page.evaluate((text) => window.__bench(() => window.__type(text), () => true), text));
      }
      figures[name] = median(times);
    }
    await page.evaluate(() => window.__type(""));
    const chips = [];
    for (let i = 0; i < REPEATS; i += 1) {
      chips.push(
        await page.evaluate(
          (members) =>
            window.__bench(
              () => [...document.querySelectorAll("button[aria-pressed]")].find((chip) => chip.textContent.startsWith("Bench")).click(),
              () => window.__heading() === "Bench" && members.includes(window.__firstRow()),
            ),
          members,
        ),
      );
      await page.evaluate(() => [...document.querySelectorAll("button[aria-pressed]")].find((chip) => chip.textContent.startsWith("All")).click());
      await page.waitForFunction((members) => !members.includes(window.__firstRow()), members);
    }
    figures.loadoutChip = median(chips);
    await page.close();
    return figures;
  } finally {
    await core.stop();
  }
}

// The onboarding import of every candidate; the same calls made by the page with nothing drawn (what the browser's
// own requests cost); and the same number of direct `import_skill` calls. Each on a fresh core.
async function importFigures(browser, peers, count) {
  const figures = {};
  const core = await startCore(peers, count);
  try {
    const page = await browser.newPage({ viewport: { width: 1360, height: 890 } });
    await page.goto(core.url);
    await page.getByRole("button", { name: "Scan local skills" }).click();
    await page.getByRole("button", { name: `Review ${count} skills` }).click();
    // Timed in the page, from the press to the frame that shows the complete screen: the driver's own waits for a
    // button to settle and for a heading to appear are not the page's cost.
    const shown = page.evaluate(
      (heading) =>
        new Promise((resolve) => {
          let pressed = 0;
          document.addEventListener("click", () => (pressed = performance.now()), { capture: true, once: true });
          const watch = new MutationObserver(() => {
            if (![...document.querySelectorAll("h1, h2")].some((element) => element.textContent === heading)) return;
            watch.disconnect();
            requestAnimationFrame(() => resolve(performance.now() - pressed));
          });
          watch.observe(document.body, { subtree: true, childList: true, characterData: true });
        }),
      `${count} skills collected.`,
    );
    await page.getByRole("button", { name: `Import ${count} skills` }).click();
    figures.onboardingImport = await shown;
    await page.close();
  } finally {
    await core.stop();
  }
  const bare = await startCore(peers, count);
  try {
    const candidates = await bare.ipc("scan_skill_dirs", { paths: [bare.skills] });
    const page = await browser.newPage();
    await page.goto(bare.url);
    figures.pageCalls = await page.evaluate(async (paths) => {
      const start = performance.now();
      for (const candidatePath of paths) {
        await window.__DORNAVELT__.invoke("batch_import_skills", { plans: [{ candidatePath, action: "import" }], locale: "en" });
      }
      return performance.now() - start;
    }, candidates.map((candidate) => candidate.path));
    await page.close();
  } finally {
    await bare.stop();
  }
  const direct = await startCore(peers, count);
  try {
    const candidates = await direct.ipc("scan_skill_dirs", { paths: [direct.skills] });
    const start = process.hrtime.bigint();
    for (const candidate of candidates) await direct.ipc("import_skill", { candidatePath: candidate.path, locale: "en" });
    figures.directImport = milliseconds(start);
  } finally {
    await direct.stop();
  }
  return figures;
}

const peers = await startFakePeers();
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  env: environment(),
});
const bySize = new Map();
try {
  for (const size of SIZES) {
    if (IMPORT_ONLY) {
      const f = await importFigures(browser, peers, size);
      console.log(
        `${size} skills: onboarding import ${f.onboardingImport.toFixed(0)} ms, the page's own calls with nothing drawn ` +
          `${f.pageCalls.toFixed(0)} ms (ratio ${(f.onboardingImport / f.pageCalls).toFixed(2)}), direct import_skill ` +
          `${f.directImport.toFixed(0)} ms (onboarding / direct ${(f.onboardingImport / f.directImport).toFixed(2)})`,
      );
      continue;
    }
    bySize.set(size, { ...(await libraryFigures(browser, peers, size)), ...(await importFigures(browser, peers, size)) });
    const f = bySize.get(size);
    console.log(
      `${size} skills: first rows ${f.firstRows.toFixed(0)} ms, scroll ${f.scrollPage.toFixed(1)} ms, select ${f.selectRow.toFixed(1)} ms, ` +
        `search letter ${f.searchLetter.toFixed(1)} ms, clear ${f.clearSearch.toFixed(1)} ms, loadout chip ${f.loadoutChip.toFixed(1)} ms, ` +
        `import ${f.onboardingImport.toFixed(0)} ms (${(f.onboardingImport / size).toFixed(2)} ms a skill; direct ${f.directImport.toFixed(0)} ms, ` +
        `ratio ${(f.onboardingImport / f.directImport).toFixed(2)}; the page's own calls with nothing drawn ${f.pageCalls.toFixed(0)} ms, ` +
        `ratio ${(f.pageCalls / f.directImport).toFixed(2)}), DOM nodes ${f.nodes.library} in the library view, ${f.nodes.page} in the page`,
    );
  }
} finally {
  await browser.close();
  peers.stop();
}

const small = bySize.get(Math.min(...SIZES));
const large = bySize.get(Math.max(...SIZES));
if (!IMPORT_ONLY && small !== large) {
  const ratio = (key) => (large[key] / small[key]).toFixed(2);
  console.log(`\nratio ${Math.max(...SIZES)} / ${Math.min(...SIZES)} skills (goal <= 1.5):`);
  for (const key of ["firstRows", "scrollPage", "selectRow", "searchLetter", "clearSearch", "loadoutChip"]) {
    console.log(`  ${key.padEnd(14)} ${ratio(key)}`);
  }
  const perSkill = (figures, size) => figures.onboardingImport / size;
  console.log(`  import a skill ${(perSkill(large, Math.max(...SIZES)) / perSkill(small, Math.min(...SIZES))).toFixed(2)}`);
  console.log(`  DOM nodes      ${large.nodes.library} vs ${small.nodes.library}`);
}
