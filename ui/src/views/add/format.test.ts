import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatCompactNumber, formatShortDate, intlLocale } from "./format";

describe("formatShortDate", () => {
  // The dates below are noon in UTC: read in UTC, whatever zone the machine is in.
  const zone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = "UTC";
  });
  afterAll(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it.each([
    [null, "en", "—"],
    ["", "en", "—"],
    ["yesterday", "en", "—"],
    ["2023-13-45T00:00:00+00:00", "en", "—"],
    ["1970-01-01T00:00:00+00:00", "zh", "—"],
    ["1970-01-01T00:00:00.000Z", "en", "—"],
    ["1970-01-02T00:00:00+00:00", "en", "Jan 2, 1970"],
    ["2023-11-14T12:00:00+00:00", "en", "Nov 14, 2023"],
    ["2023-11-14T12:00:00+00:00", "zh", "2023年11月14日"],
    ["2023-11-14T12:00:00.123+00:00", "en", "Nov 14, 2023"],
  ])("%j in %s → %s", (text, language, expected) => {
    expect(formatShortDate(text, language)).toBe(expected);
  });
});

describe("formatCompactNumber", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1234, "1.2K"],
    [1_250_000, "1.3M"],
  ])("%d → %s", (value, expected) => {
    expect(formatCompactNumber(value)).toBe(expected);
  });
});

describe("intlLocale", () => {
  it.each([
    ["en-US", "en-US"],
    ["zh-cn", "zh-CN"],
    ["C", undefined],
    ["C.UTF-8", undefined],
    ["POSIX", "posix"],
    ["", undefined],
    [undefined, undefined],
  ])("%j → %j", (tag, expected) => {
    expect(intlLocale(tag)).toBe(expected);
  });
});
