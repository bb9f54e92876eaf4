import { describe, expect, it, vi } from "vitest";
import { en } from "./en";
import { setUpI18n } from "./index";
import { zh } from "./zh";

function flatten(table: object, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(table)) {
    const path = prefix + key;
    if (typeof value === "string") out.set(path, value);
    else for (const [k, v] of flatten(value, path + ".")) out.set(k, v);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe("the two text tables", () => {
  const english = flatten(en);
  const chinese = flatten(zh);

  it("hold the same 285 keys", () => {
    expect(english.size).toBe(285);
    expect([...chinese.keys()]).toEqual([...english.keys()]);
  });

  it("use the same placeholders for every key, and only known ones", () => {
    const known = new Set(
      "version count created updated name completed total failed skills categories time source message query slug status license".split(" "),
    );
    for (const [key, text] of english) {
      expect([key, placeholders(chinese.get(key) ?? "")]).toEqual([key, placeholders(text)]);
      for (const name of placeholders(text)) expect(known).toContain(name);
    }
  });

  it.each([
    ["nav.skills", "技能库"],
    ["sidebar.vault", "技能库"],
    ["status.menuBarDeployment", "菜单栏部署已更新"],
    ["main.generateLoadouts", "AI 整理 Loadouts"],
    ["firstImportAnalysis.progress", "已完成 {{completed}} / {{total}}"],
    ["detail.confirmDelete", "确定删除 \"{{name}}\" 吗？"],
    ["market.noResults", "没有找到与“{{query}}”匹配的技能。"],
    ["detail.skillMdDoc", "SKILL.md文档"],
  ])("fixes %s in Chinese", (key, text) => {
    expect(chinese.get(key)).toBe(text);
  });
});

describe("i18next set-up", () => {
  it("inserts values as typed and reports a missing key", () => {
    const i18n = setUpI18n("en");
    expect(i18n.t("detail.confirmDelete", { name: "<b>{{x}}</b>" })).toBe('Delete "<b>{{x}}</b>"?');
    const report = vi.spyOn(console, "error").mockImplementation(() => {});
    i18n.t("nav.nowhere" as "nav.skills");
    expect(report).toHaveBeenCalledWith(expect.stringContaining("nav.nowhere"));
    report.mockRestore();
  });

  it("keeps the page's language tag on the interface language", async () => {
    const i18n = setUpI18n("en");
    expect(document.documentElement.lang).toBe("en");
    await i18n.changeLanguage("zh");
    expect(document.documentElement.lang).toBe("zh-CN");
    await i18n.changeLanguage("en");
    expect(document.documentElement.lang).toBe("en");
  });
});
