import { describe, expect, it } from "vitest";
import { coreAndBrowserPerTest, type FakeAnswer, jsonAnswer, openShell, type SeedSkill, seedLibrary } from "./harness";

const LIBRARY = [{ slug: "tidy-imports", name: "Tidy Imports", description: "Sort and group import lines." }];

// A registry search result as the registry writes it.
const result = (slug: string, fields: Record<string, unknown> = {}) => ({
  slug,
  displayName: fields.displayName ?? slug,
  summary: fields.summary ?? "",
  owner: { handle: "acme" },
  moderation: { verdict: "clean" },
  ...fields,
});

const detail = (slug: string, name: string, fields: Record<string, unknown> = {}, version: string | null = "1.2.0") => ({
  skill: { slug, displayName: name, summary: `${name} summary`, description: `# ${name}\n\nThe **whole** document.\n`, ...fields },
  latestVersion: version === null ? { license: "MIT" } : { version, license: "MIT" },
  moderation: { verdict: "clean" },
});

describe("Add Skills", () => {
  const fixture = coreAndBrowserPerTest({ fakePeers: true });
  const answer = (path: string, reply: FakeAnswer) => fixture.fake.script(path, { answer: reply });

  const openAddSkills = async (more: SeedSkill[] = []) => {
    const { core, browser } = fixture;
    await seedLibrary(core, [...LIBRARY, ...more]);
    await openShell(browser, core);
    await fixture.browser.page.getByRole("navigation").getByRole("button", { name: "Add Skills" }).click();
    await fixture.browser.page.getByRole("heading", { name: "Add Skills" }).waitFor();
  };
  const field = () => fixture.browser.page.getByRole("searchbox", { name: "Search by skill name or purpose..." });
  const toast = (role: "alert" | "status") => fixture.browser.page.locator(`.app-toast-slot [role=${role}]`);

  it("refuses one letter with an error toast and sends no search", async () => {
    await openAddSkills();
    await expect.poll(() => field().evaluate((input) => input === document.activeElement)).toBe(true);
    await field().fill("  a ");
    await field().press("Enter");
    await expect.poll(() => toast("alert").textContent()).toBe("Enter at least 2 characters.");
    expect(fixture.browser.commands).not.toContain("search_market_skills");
    expect(await fixture.browser.page.getByText("What should your agent be able to do?").count()).toBe(1);
  });

  it("shows a conflicting listing as blocked and an installable one with its whole document as text", async () => {
    await answer("/api/v1/search", jsonAnswer({
      results: [
        result("tidy-imports", { displayName: "Tidy Imports Pro", summary: "<b>Sorts</b> imports", downloads: 0 }),
        result("pdf-kit", { displayName: "PDF Kit", summary: "Read and fill PDF forms", version: "1.2.0", downloads: 1234 }),
      ],
    }));
    await answer("/api/v1/skills/tidy-imports", jsonAnswer(detail("tidy-imports", "Tidy Imports Pro", { summary: "<b>Sorts</b> imports" }, null)));
    await answer("/api/v1/skills/pdf-kit", jsonAnswer(detail("pdf-kit", "PDF Kit", { topics: ["pdf", "<i>forms</i>"] })));
    await openAddSkills();
    const { page } = fixture.browser;
    await page.getByRole("button", { name: "pdf", exact: true }).click();
    expect(await field().inputValue()).toBe("pdf");

    const rows = page.getByTestId("market-result");
    await expect.poll(() => rows.count()).toBe(2);
    expect(await page.getByText("2 results").count()).toBe(1);
    const [conflictRow, kitRow] = [rows.nth(0), rows.nth(1)];
    expect(await conflictRow.getByRole("img", { name: "Name conflict" }).count()).toBe(1);
    expect(await conflictRow.getByTestId("market-downloads").count()).toBe(0);
    expect(await kitRow.getByTestId("market-downloads").textContent()).toBe("1.2K ↓");
    // Registry text stays text.
    expect(await conflictRow.innerText()).toContain("<b>Sorts</b> imports");
    expect(await page.locator("[data-testid=market-result] b").count()).toBe(0);

    // The first listing is selected: the conflict blocks the install.
    const panel = page.getByTestId("market-detail");
    await expect.poll(() => panel.getByRole("heading").first().textContent()).toBe("Tidy Imports Pro");
    await panel.getByText("View full SKILL.md").waitFor();
    expect(await panel.innerText()).toContain(
      "A different skill named tidy-imports is already in your library. Resolve the name conflict before installing.",
    );
    expect(await panel.getByRole("button", { name: "Add to Library" }).isDisabled()).toBe(true);
    const tile = (label: string) => panel.getByText(label, { exact: true }).locator("..").innerText();
    expect([await tile("Version"), await tile("Downloads"), await tile("Updated")]).toEqual(["Version\n—", "Downloads\n0", "Updated\n—"]);

    await kitRow.click();
    await expect.poll(() => panel.getByRole("heading").first().textContent()).toBe("PDF Kit");
    await panel.getByText("View full SKILL.md").click();
    await panel.locator(".skill-doc-markdown").waitFor();
    expect(await panel.locator(".skill-doc-markdown strong").textContent()).toBe("whole");
    expect(await panel.innerText()).toContain("<i>forms</i>");
    expect(await panel.getByText("License: MIT").count()).toBe(1);
    expect(await panel.getByText("Safety: clean").count()).toBe(1);
    expect(await panel.getByRole("button", { name: "Add to Library" }).isEnabled()).toBe(true);
    const searches = fixture.browser.calls.filter((call) => call.cmd === "search_market_skills");
    expect(searches.map((call) => call.args)).toEqual([{ query: "pdf", limit: 30 }]);
  });

  // Two installable listings; the fake registry's package acme/pdf-kit holds the skill "PDF Toolkit".
  const searchWithTwoInstallable = async (more: SeedSkill[] = []) => {
    await answer("/api/v1/search", jsonAnswer({
      results: [
        result("pdf-kit", { displayName: "PDF Kit", summary: "Read and fill PDF forms", version: "1.2.0" }),
        result("web-kit", { displayName: "Web Kit", summary: "Browse the web" }),
      ],
    }));
    await answer("/api/v1/skills/pdf-kit", jsonAnswer(detail("pdf-kit", "PDF Kit")));
    await answer("/api/v1/skills/web-kit", jsonAnswer(detail("web-kit", "Web Kit")));
    await openAddSkills(more);
    await field().fill("kit");
    await field().press("Enter");
    const panel = fixture.browser.page.getByTestId("market-detail");
    await expect.poll(() => panel.getByRole("heading").first().textContent()).toBe("PDF Kit");
    await expect.poll(() => panel.getByRole("button", { name: "Add to Library" }).isEnabled()).toBe(true);
    return panel;
  };

  it("installs a listing, marks it after the re-search and opens it in the Skill Library", async () => {
    const { page } = fixture.browser;
    await fixture.fake.script("/api/v1/download", { hold: true });
    const panel = await searchWithTwoInstallable();
    await panel.getByRole("button", { name: "Add to Library" }).click();
    const installing = panel.getByRole("button", { name: "Installing..." });
    await installing.waitFor();
    expect(await installing.isDisabled()).toBe(true);
    await fixture.fake.release("/api/v1/download");

    await expect.poll(() => toast("status").textContent()).toBe("Skill added safely to your library.");
    await panel.getByRole("button", { name: "View & Deploy" }).waitFor();
    const row = page.getByTestId("market-result").first();
    await row.getByRole("img", { name: "Installed" }).waitFor();
    const install = fixture.browser.calls.find((call) => call.cmd === "install_market_skill")!;
    expect(install.args).toMatchObject({ request: { skill: { source: "clawhub", remote_id: "acme/pdf-kit" }, locale: "en" } });
    expect(fixture.browser.calls.filter((call) => call.cmd === "search_market_skills")).toHaveLength(2);

    await panel.getByRole("button", { name: "View & Deploy" }).click();
    await expect.poll(() => page.getByRole("navigation").locator('[aria-current="page"]').textContent()).toBe("Skill Library");
    await expect.poll(() => page.locator(".app-detail h2").first().textContent()).toBe("PDF Toolkit");
  });

  it("opens a skill installed into a long library at its row, scrolled into view", async () => {
    const { page } = fixture.browser;
    // 1500 skills that sort before it.
    const earlier = Array.from({ length: 1500 }, (_, index) => ({ slug: `alpha-${index}`, name: `Alpha ${index}`, description: "Early." }));
    const panel = await searchWithTwoInstallable(earlier);
    await panel.getByRole("button", { name: "Add to Library" }).click();
    await panel.getByRole("button", { name: "View & Deploy" }).click();
    await expect.poll(() => page.locator(".app-detail h2").first().textContent()).toBe("PDF Toolkit");
    const row = page.locator("[data-skill-row] [aria-current=true]");
    await expect.poll(() => row.locator(".font-semibold").allTextContents()).toEqual(["PDF Toolkit"]);
    await expect
      .poll(() => row.evaluate((element) => {
        const box = element.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight;
      }))
      .toBe(true);
  });

  it("leaves the listing picked during a slow install installable", async () => {
    const { page } = fixture.browser;
    await fixture.fake.script("/api/v1/download", { hold: true });
    const panel = await searchWithTwoInstallable();
    await panel.getByRole("button", { name: "Add to Library" }).click();
    await panel.getByRole("button", { name: "Installing..." }).waitFor();

    await page.getByTestId("market-result").nth(1).click();
    await expect.poll(() => panel.getByRole("heading").first().textContent()).toBe("Web Kit");
    expect(await panel.getByRole("button", { name: "Installing..." }).isDisabled()).toBe(true);
    await fixture.fake.release("/api/v1/download");

    await expect.poll(() => toast("status").textContent()).toBe("Skill added safely to your library.");
    await expect.poll(() => panel.getByRole("button", { name: "Add to Library" }).isEnabled()).toBe(true);
    expect(await panel.getByRole("button", { name: "View & Deploy" }).count()).toBe(0);
    await page.getByTestId("market-result").first().getByRole("img", { name: "Installed" }).waitFor();
  });

  it("turns a registry that answers 429 into a warning banner and the no-results line", async () => {
    await answer("/api/v1/search", { status: 429, headers: [["Retry-After", "30"]], body: "" });
    await openAddSkills();
    await field().fill(" browser tools ");
    await fixture.browser.page.getByRole("button", { name: "Search", exact: true }).click();
    await fixture.browser.page.getByText("No skills found for “browser tools”.").waitFor();
    expect(await fixture.browser.page.locator("[data-tone=warning]").innerText()).toBe(
      "clawhub is temporarily unavailable: ClawHub returned 429 Too Many Requests",
    );
  });
});
