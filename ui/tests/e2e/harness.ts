// The browser harness: the real core over its loopback bridge on a temporary HOME, Debian's Chromium driven by
// playwright-core, the built interface served on 127.0.0.1 without the bridge, and the development server. Nothing here
// downloads a browser or reaches beyond 127.0.0.1.
import { type ChildProcess, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { createInterface } from "node:readline";
import { type BrowserContext, chromium, type Page, type Request } from "playwright-core";
import { createServer as createViteServer } from "vite";
import { afterEach, beforeEach, expect } from "vitest";

const UI_DIR = resolve(import.meta.dirname, "../..");
export const BINARY = process.env.DORNAVELT_BINARY ?? resolve(UI_DIR, "../build/dornavelt");
const FAKE_PEERS = process.env.DORNAVELT_FAKE_PEERS ?? resolve(UI_DIR, "../build/fake_peers");
export const DIST = resolve(UI_DIR, "dist");
const CHROMIUM = "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
const URL_LINE = /^DORNAVELT_BRIDGE_URL=(http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64}))$/;
const PROXY_VARIABLES = /^(https?|ftp|all|no|socks)_proxy$/i;

// The environment without proxies, so nothing is routed away from 127.0.0.1.
function cleanEnvironment(): Record<string, string> {
  const env: Record<string, string> = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (value !== undefined && !PROXY_VARIABLES.test(key)) env[key] = value;
  }
  return env;
}

// The first line a child prints; fails when it ends before printing one.
function firstLine(child: ChildProcess, failure: () => string): Promise<string> {
  return new Promise<string>((done, fail) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", (first) => {
      lines.close();
      done(first);
    });
    child.once("exit", (code) => fail(new Error(`${failure()} (status ${code})`)));
  });
}

export interface Core {
  url: string;
  origin: string;
  token: string;
  home: string;
  data: string;
  vaultPath: string;
  ipc<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  trayMenu(): Promise<TrayEntry[]>;
  selectTrayItem(id: string): Promise<void>;
  stop(): Promise<void>;
}

export interface TrayEntry {
  kind: string;
  id: string;
  text: string;
  enabled: boolean;
  children: TrayEntry[];
}

// A JSON request to a local server; anything but a 2xx answer fails with the status and the body.
export async function requestJson(
  origin: string,
  method: string,
  path: string,
  body?: unknown,
  headers: Record<string, string> = {},
): Promise<unknown> {
  const response = await fetch(origin + path, {
    method,
    headers: { ...headers, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
  return JSON.parse(text) as unknown;
}

// `dornavelt --serve` with its own HOME and XDG_DATA_HOME and the test hooks on.
export async function startCore(extraEnv: Record<string, string> = {}): Promise<Core> {
  const root = mkdtempSync(join(tmpdir(), "dornavelt-e2e-"));
  const home = join(root, "home");
  const data = join(root, "data");
  mkdirSync(home);
  // The installation's own settings stay out: a test names every setting it wants.
  const inherited = Object.fromEntries(Object.entries(cleanEnvironment()).filter(([key]) => !key.startsWith("DORNAVELT_")));
  const child: ChildProcess = spawn(BINARY, ["--serve"], {
    env: { ...inherited, HOME: home, XDG_DATA_HOME: data, DORNAVELT_TEST_HOOKS: "1", ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const exited = new Promise<void>((done) => child.once("exit", () => done()));

  const line = await firstLine(child, () => `dornavelt --serve ended before its URL line: ${stderr}`);
  const match = URL_LINE.exec(line);
  if (!match) {
    child.kill("SIGTERM");
    throw new Error(`unexpected first line ${JSON.stringify(line)}; ${stderr}`);
  }
  const [, url, port, token] = match as unknown as [string, string, string, string];
  const origin = `http://127.0.0.1:${port}`;

  const request = (method: string, path: string, body?: unknown) =>
    requestJson(origin, method, path, body, { "X-Dornavelt-Token": token });

  return {
    url,
    origin,
    token,
    home,
    data,
    vaultPath: join(home, ".dornavelt", "Vault"),
    async ipc<T>(command: string, args: Record<string, unknown> = {}) {
      const answer = (await request("POST", "/__dornavelt/ipc", { cmd: command, args })) as { ok?: T; err?: string };
      if ("err" in answer) throw new Error(`${command}: ${answer.err}`);
      return answer.ok as T;
    },
    trayMenu: () => request("GET", "/__dornavelt/test/tray") as Promise<TrayEntry[]>,
    async selectTrayItem(id: string) {
      await request("POST", "/__dornavelt/test/tray/select", { id });
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// The fake analysis service and registry on 127.0.0.1, scripted through its control endpoint.
export interface FakePeers {
  url: string;
  // What points the core at the fake.
  env: Record<string, string>;
  script(
    path: string,
    script: { answer?: FakeAnswer; fail_nth?: number; failure?: FakeAnswer; hold?: boolean; hold_nth?: number },
  ): Promise<void>;
  // Lets the path's held requests go and drops its holds.
  release(path: string): Promise<void>;
  requests(path: string): Promise<{ method: string; path: string; body: string; refusal: string | null }[]>;
  stop(): Promise<void>;
}

export interface FakeAnswer {
  status?: number;
  headers?: [string, string][];
  body?: string;
}

export const jsonAnswer = (body: unknown, status = 200): FakeAnswer => ({
  status,
  headers: [["Content-Type", "application/json"]],
  body: JSON.stringify(body),
});

// The analysis service's path for one skill's summary, which the summary job asks once per skill.
export const SUMMARIZE = "/api/v1/skills/summarize";

export const FAKE_SIGNING_KEY = "test_key_0123456789abc";

export async function startFakePeers(): Promise<FakePeers> {
  const child = spawn(FAKE_PEERS, [], { env: cleanEnvironment(), stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  const line = await firstLine(child, () => "the fake peers ended before their URL line");
  const prefix = "FAKE_PEERS_URL=";
  if (!line.startsWith(prefix)) {
    child.kill("SIGTERM");
    throw new Error(`unexpected first line of the fake peers ${JSON.stringify(line)}`);
  }
  const url = line.slice(prefix.length);
  const control = (method: string, path: string, body?: unknown) => requestJson(url, method, path, body);
  return {
    url,
    env: { DORNAVELT_API_URL: url, DORNAVELT_CLAWHUB_URL: url, DORNAVELT_API_SIGNING_KEY: FAKE_SIGNING_KEY },
    async script(path, script) {
      await control("POST", "/__fake/script", { path, ...script });
    },
    async release(path) {
      await control("POST", "/__fake/release", { path });
    },
    requests: (path) => control("GET", `/__fake/requests?path=${encodeURIComponent(path)}`) as ReturnType<FakePeers["requests"]>,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

export interface SeedSkill {
  slug: string;
  name: string;
  description: string;
  body?: string;
  // Further files of the folder, by name.
  files?: Record<string, string | Uint8Array>;
}

// One skill folder in `folder` (relative to $HOME); returns the text of its SKILL.md.
export function seedSkillFolder(core: Core, folder: string, skill: SeedSkill): string {
  const dir = join(core.home, folder, skill.slug);
  mkdirSync(dir, { recursive: true });
  const text = `---\nname: ${skill.name}\ndescription: ${skill.description}\n---\n\n# ${skill.name}\n\n${skill.body ?? skill.description}\n`;
  writeFileSync(join(dir, "SKILL.md"), text);
  for (const [name, contents] of Object.entries(skill.files ?? {})) writeFileSync(join(dir, name), contents);
  return text;
}

// Skill folders under $HOME/.agents/skills, a folder the program only scans: deploying never moves them.
export function seedSkills(core: Core, skills: SeedSkill[]): string {
  for (const skill of skills) seedSkillFolder(core, ".agents/skills", skill);
  return join(core.home, ".agents", "skills");
}

// Seeds the skills and imports every one of them over the bridge, as the onboarding would.
export async function seedLibrary(core: Core, skills: SeedSkill[]) {
  const folder = seedSkills(core, skills);
  const candidates = await core.ipc<{ path: string }[]>("scan_skill_dirs", { paths: [folder] });
  const results = await core.ipc<{ status: string; skill: { id: string; slug: string } | null; message: string }[]>(
    "batch_import_skills",
    { plans: candidates.map((candidate) => ({ candidatePath: candidate.path, action: "import" })), locale: "en" },
  );
  for (const result of results) expect(result.status, result.message).toBe("imported");
  return results.map((result) => result.skill!);
}

export interface Browser {
  context: BrowserContext;
  page: Page;
  // Every command the page sent, in order, and the same with its arguments.
  commands: string[];
  calls: { cmd: string; args: Record<string, unknown> }[];
  // Page errors, unhandled rejections and console errors; a test fails on any of them.
  problems: string[];
  // Resolves once every command the page has sent so far is answered.
  answered(): Promise<void>;
  close(): Promise<void>;
}

// Chromium with a new empty profile, locale and window size of a fresh desktop start; `args` adds flags.
export async function openBrowser(options: { locale?: string; args?: string[] } = {}): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), "dornavelt-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_FLAGS, ...(options.args ?? [])],
    locale: options.locale ?? "en-US",
    viewport: { width: 1360, height: 890 },
    env: cleanEnvironment(),
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const commands: string[] = [];
  const calls: Browser["calls"] = [];
  const problems: string[] = [];
  const unanswered = new Set<Request>();
  let whenAnswered: (() => void)[] = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === "/__dornavelt/ipc") {
      const call = request.postDataJSON() as Browser["calls"][number];
      calls.push(call);
      commands.push(call.cmd);
      unanswered.add(request);
    }
  });
  const settle = (request: Request) => {
    if (!unanswered.delete(request) || unanswered.size > 0) return;
    for (const done of whenAnswered) done();
    whenAnswered = [];
  };
  page.on("requestfinished", settle);
  page.on("requestfailed", settle);
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  return {
    context,
    page,
    commands,
    calls,
    problems,
    answered: () => (unanswered.size === 0 ? Promise.resolve() : new Promise<void>((done) => whenAnswered.push(done))),
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
};

// The development server of the interface on 127.0.0.1, where the page plays the core from its sample data.
export async function serveDevelopment(): Promise<{ url: string; close(): Promise<void> }> {
  const cacheDir = mkdtempSync(join(tmpdir(), "dornavelt-vite-"));
  const server = await createViteServer({
    root: UI_DIR,
    cacheDir,
    logLevel: "error",
    server: { host: "127.0.0.1", port: 0, hmr: false, watch: null },
  });
  await server.listen();
  const url = server.resolvedUrls?.local[0];
  if (!url) throw new Error("the development server printed no address");
  return {
    url,
    close: async () => {
      await server.close();
      rmSync(cacheDir, { recursive: true, force: true });
    },
  };
}

// The built interface on 127.0.0.1 with no bridge in front of it.
export async function serveDist(): Promise<{ url: string; close(): Promise<void> }> {
  const server: Server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
    const file = normalize(join(DIST, path === "/" ? "index.html" : path));
    try {
      if (!file.startsWith(DIST)) throw new Error("outside");
      const body = readFileSync(file);
      response.writeHead(200, { "Content-Type": MIME[extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((done) => server.close(() => done())),
  };
}

// Opens the bridge's address (which hands the token to the page) and waits for the shell.
export async function openShell(browser: Browser, core: Core) {
  await browser.page.goto(core.url);
  await browser.page.locator(".app-shell").waitFor();
}

// A fresh core and browser for each test of the file (with the fake peers when asked for, the core pointed at
// them); a test fails if the page reported any problem.
export function coreAndBrowserPerTest(options: { locale?: string; env?: Record<string, string>; fakePeers?: boolean } = {}) {
  const fixture = {} as { core: Core; browser: Browser; fake: FakePeers };
  beforeEach(async () => {
    if (options.fakePeers) fixture.fake = await startFakePeers();
    fixture.core = await startCore({ ...fixture.fake?.env, ...options.env });
    fixture.browser = await openBrowser(options);
  });
  afterEach(async () => {
    const problems = fixture.browser ? [...fixture.browser.problems] : [];
    await fixture.browser?.close();
    await fixture.core?.stop();
    await fixture.fake?.stop();
    expect(problems).toEqual([]);
  });
  return fixture;
}
