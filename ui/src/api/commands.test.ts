import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";

const calls = vi.hoisted(() => [] as { command: string; keys: string[] }[]);
vi.mock("./runtime", () => ({
  invokeCommand: (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, keys: Object.keys(args).sort() });
    return Promise.resolve(null);
  },
}));

import * as commands from "./commands";

// The core's command table as the build writes it: each command's name and the keys of its arguments.
const listPath = process.env.DORNAVELT_COMMAND_LIST ?? join(import.meta.dirname, "../../../build/generated/command_list.json");

describe("command wrappers", () => {
  it("call only commands of the core's table, with the keys it reads", async () => {
    const table = new Map(
      (JSON.parse(readFileSync(listPath, "utf8")) as { name: string; keys: string[] }[]).map((row) => [row.name, [...row.keys].sort()]),
    );
    const wrappers = Object.entries(commands as Record<string, unknown>).filter(([, value]) => typeof value === "function");
    expect(wrappers.length).toBeGreaterThan(0);
    for (const [name, value] of wrappers) {
      const wrapper = value as (...args: unknown[]) => Promise<unknown>;
      calls.length = 0;
      await wrapper(...Array.from({ length: wrapper.length }, () => "x"));
      expect(calls, name).toHaveLength(1);
      const [{ command, keys }] = calls as [{ command: string; keys: string[] }];
      expect(table.get(command), `${name} calls ${command}`).toEqual(keys);
    }
  });
});
