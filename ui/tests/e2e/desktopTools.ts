// Recording stand-ins for the desktop's folder opener and folder chooser, first on the core's PATH.
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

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
