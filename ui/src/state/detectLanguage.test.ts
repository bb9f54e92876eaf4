import { describe, expect, it } from "vitest";
import { detectLanguage } from "./detectLanguage";

describe("detectLanguage", () => {
  it.each([
    { stored: "fr", preferred: ["zh-TW", "en"], single: "zh-TW", expected: "zh" },
    { stored: "en", preferred: ["zh-CN"], single: "zh-CN", expected: "en" },
    { stored: "zh", preferred: ["en-US"], single: "en-US", expected: "zh" },
    { stored: null, preferred: ["en-GB", "ZH-hk"], single: "en-GB", expected: "zh" },
    { stored: null, preferred: ["de", "fr"], single: "de", expected: "en" },
    { stored: null, preferred: [], single: "zh", expected: "zh" },
    { stored: "EN", preferred: [], single: undefined, expected: "en" },
    { stored: "", preferred: undefined, single: "zh-SG", expected: "zh" },
  ])("stored $stored, browser $preferred / $single → $expected", ({ stored, preferred, single, expected }) => {
    expect(detectLanguage(stored, preferred, single)).toBe(expected);
  });
});
