import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { getSkillDetail, listDeploymentHistory } from "./commands";
import { invokeCommand, RUNTIME_REQUIRED_MESSAGE } from "./runtime";

declare const jsdom: { reconfigure(options: { url: string }): void };

const PREVIEW_PATHS = { vault_path: "/web-preview/vault", db_path: "/web-preview/dornavelt.db", backups_path: "/web-preview/backups" };

async function outcome(promise: Promise<unknown>) {
  try {
    return { value: await promise };
  } catch (reason) {
    return { reason: reason instanceof Error ? `Error: ${reason.message}` : reason };
  }
}

describe("invokeCommand", () => {
  afterEach(() => {
    delete window.__DORNAVELT__;
    jsdom.reconfigure({ url: "http://localhost:3000/" });
  });

  it.each([
    { url: "dornavelt://app/index.html", bridge: true, expected: { value: { vault_path: "/v" } } },
    { url: "http://127.0.0.1:4123/", bridge: true, expected: { value: { vault_path: "/v" } } },
    { url: "http://localhost:5173/", bridge: false, expected: { value: PREVIEW_PATHS } },
    { url: "http://127.0.0.1:5173/", bridge: false, expected: { value: PREVIEW_PATHS } },
    { url: "http://192.168.1.4:5173/", bridge: false, expected: { reason: `Error: ${RUNTIME_REQUIRED_MESSAGE}` } },
    { url: "http://localhost.example/", bridge: false, expected: { reason: `Error: ${RUNTIME_REQUIRED_MESSAGE}` } },
    { url: "dornavelt://app/index.html", bridge: false, expected: { reason: `Error: ${RUNTIME_REQUIRED_MESSAGE}` } },
  ])("at $url with bridge $bridge", async ({ url, bridge, expected }) => {
    jsdom.reconfigure({ url });
    const fake = bridge ? installFakeBridge({ get_app_paths: { vault_path: "/v" } }) : null;
    expect(await outcome(invokeCommand("get_app_paths"))).toEqual(expected);
    if (fake) expect(fake.calls).toEqual([{ command: "get_app_paths", args: {} }]);
  });

  it("passes the core's error text on unchanged and leaves undefined keys out", async () => {
    const fake = installFakeBridge({ list_deployment_history: [] });
    expect(await outcome(getSkillDetail("s1", undefined))).toEqual({ reason: "command get_skill_detail not found" });
    await listDeploymentHistory();
    await invokeCommand("list_deployment_history", { request: { name: "x", icon: undefined }, list: [{ a: undefined }] });
    expect(fake.calls.map((call) => call.args)).toEqual([
      { skillId: "s1" },
      { limit: 20 },
      { request: { name: "x" }, list: [{}] },
    ]);
  });
});
