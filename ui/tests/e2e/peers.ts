// The fake peers program (registry and analysis service on 127.0.0.1) and recording stand-ins for the desktop's
// folder opener and folder chooser, for the flows that reach beyond the core.
import { type ChildProcess, spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { BINARY } from "./harness";

const FAKE_PEERS = process.env.DORNAVELT_FAKE_PEERS ?? resolve(BINARY, "../fake_peers");
// The key the fake checks signatures with (tests/fake_peers/fake_peers.hpp).
const TEST_SIGNING_KEY = "test_key_0123456789abc";

export interface FakeAnswer {
  status?: number;
  headers?: [string, string][];
  body?: string;
}

export interface FakePeers {
  url: string;
  // The settings that point the core at this fake.
  env: Record<string, string>;
  answer(path: string, answer: FakeAnswer): Promise<void>;
  hold(path: string): Promise<void>;
  release(path: string): Promise<void>;
  requests(path: string): Promise<{ target: string; body: string }[]>;
  stop(): Promise<void>;
}

export async function startFakePeers(): Promise<FakePeers> {
  const child: ChildProcess = spawn(FAKE_PEERS, [], { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  const line = await new Promise<string>((done, fail) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", (first) => {
      lines.close();
      done(first);
    });
    child.once("exit", (code) => fail(new Error(`fake_peers ended (${code}) before its URL line`)));
  });
  const url = /^FAKE_PEERS_URL=(http:\/\/127\.0\.0\.1:\d+)$/.exec(line)?.[1];
  if (!url) {
    child.kill("SIGTERM");
    throw new Error(`unexpected first line of fake_peers: ${JSON.stringify(line)}`);
  }
  const control = async (path: string, body: unknown) => {
    const response = await fetch(url + path, { method: "POST", body: JSON.stringify(body) });
    if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
  };
  return {
    url,
    env: { DORNAVELT_CLAWHUB_URL: url, DORNAVELT_API_URL: url, DORNAVELT_API_SIGNING_KEY: TEST_SIGNING_KEY },
    answer: (path, answer) => control("/__fake/script", { path, answer }),
    hold: (path) => control("/__fake/script", { path, hold: true }),
    release: (path) => control("/__fake/release", { path }),
    async requests(path) {
      const response = await fetch(`${url}/__fake/requests?path=${encodeURIComponent(path)}`);
      return (await response.json()) as { target: string; body: string }[];
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

export const jsonAnswer = (value: unknown, status = 200): FakeAnswer => ({
  status,
  headers: [["Content-Type", "application/json"]],
  body: JSON.stringify(value),
});

export interface DesktopTools {
  // PATH with the stand-ins first.
  env: Record<string, string>;
  // The arguments of every run of the tool, one list per run.
  runs(tool: "xdg-open" | "zenity"): string[][];
  // The next runs of the tool print this and exit with this status.
  script(tool: "xdg-open" | "zenity", output: string, status: number): void;
  remove(): void;
}

// xdg-open and zenity as scripts that record their arguments (one JSON line per run) and answer as scripted.
export function desktopTools(): DesktopTools {
  const dir = mkdtempSync(join(tmpdir(), "dornavelt-tools-"));
  const bin = join(dir, "bin");
  mkdirSync(bin);
  const log = (tool: string) => join(dir, `${tool}.log`);
  const answerFile = (tool: string) => join(dir, `${tool}.answer`);
  for (const tool of ["xdg-open", "zenity"]) {
    writeFileSync(answerFile(tool), JSON.stringify({ output: "", status: 0 }));
    const script = join(bin, tool);
    writeFileSync(
      script,
      `#!/usr/bin/env node
const fs = require("fs");
fs.appendFileSync(${JSON.stringify(log(tool))}, JSON.stringify(process.argv.slice(2)) + "\\n");
const answer = JSON.parse(fs.readFileSync(${JSON.stringify(answerFile(tool))}, "utf8"));
process.stdout.write(answer.output);
process.exit(answer.status);
`,
    );
    chmodSync(script, 0o755);
  }
  return {
    env: { PATH: `${bin}:${process.env.PATH ?? "/usr/bin:/bin"}` },
    runs(tool) {
      try {
        return readFileSync(log(tool), "utf8")
          .split("\n")
          .filter((line) => line !== "")
          .map((line) => JSON.parse(line) as string[]);
      } catch {
        return [];
      }
    },
    script(tool, output, status) {
      writeFileSync(answerFile(tool), JSON.stringify({ output, status }));
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
