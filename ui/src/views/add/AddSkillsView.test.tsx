import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { MarketInstallResult, MarketSkill } from "../../api/types";
import { Toast } from "../../app/Toast";
import { installFakeBridge } from "../../testing/fakeBridge";
import { testProviders } from "../../testing/providers";
import { AddSkillsView } from "./AddSkillsView";

const listing = (source: string, name: string): MarketSkill => ({
  source,
  remote_id: "acme/pdf",
  owner: "acme",
  slug: `pdf-${source}`,
  name,
  summary: `${name} summary`,
  version: "1.0.0",
  downloads: 10,
  installs: 0,
  stars: 0,
  updated_at: null,
  canonical_url: "",
  official: false,
  security_status: "clean",
  requires_api_key: false,
  local_status: "available",
});

describe("an install that ends after another listing was picked", () => {
  it("belongs to the listing it was started for, though both share a remote id", async () => {
    const listings = [listing("clawhub", "PDF from the registry"), listing("skills-sh", "PDF from the directory")];
    let finish: (result: MarketInstallResult) => void = () => {};
    const bridge = installFakeBridge({
      search_market_skills: () => ({ items: structuredClone(listings), source_errors: [] }),
      get_market_skill_detail: ({ skill }: Record<string, unknown>) => {
        const current = listings.find((item) => item.source === (skill as MarketSkill).source)!;
        return { skill: structuredClone(current), skill_md: "# PDF", license: null, changelog: null, topics: [], requirements: [] };
      },
      install_market_skill: () =>
        new Promise((resolve) => {
          finish = resolve;
        }),
      list_vault_skills: [],
    });
    const { wrapper } = testProviders();
    render(
      <>
        <AddSkillsView />
        <Toast />
      </>,
      { wrapper },
    );
    const panel = () => screen.getByTestId("market-detail");
    const button = (name: string) => within(panel()).queryByRole("button", { name });

    fireEvent.click(screen.getByRole("button", { name: "pdf" }));
    const rows = await screen.findAllByTestId("market-result");
    await waitFor(() => expect(button("Add to Library")?.hasAttribute("disabled")).toBe(false));
    expect(within(panel()).getByRole("heading").textContent).toBe("PDF from the registry");
    fireEvent.click(button("Add to Library")!);
    await waitFor(() => expect(button("Installing...")).not.toBeNull());

    fireEvent.click(rows[1]!);
    await waitFor(() => expect(within(panel()).getByRole("heading").textContent).toBe("PDF from the directory"));
    expect(button("Installing...")?.hasAttribute("disabled")).toBe(true);

    listings[0]!.local_status = "installed";
    finish({ skill: { id: "s1", slug: "pdf-clawhub" }, origin: {}, already_installed: false } as MarketInstallResult);
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Skill added safely to your library."));
    await waitFor(() => expect(button("Add to Library")?.hasAttribute("disabled")).toBe(false));
    expect(button("View & Deploy")).toBeNull();
    const install = bridge.calls.find((call) => call.command === "install_market_skill")!;
    expect(install.args).toEqual({ request: { skill: { ...listings[0], local_status: "available" }, locale: "en" } });

    // The re-search marks the installed listing in its row and its panel.
    await waitFor(() => expect(within(screen.getAllByTestId("market-result")[0]!).queryByRole("img", { name: "Installed" })).not.toBeNull());
    fireEvent.click(screen.getAllByTestId("market-result")[0]!);
    await waitFor(() => expect(button("View & Deploy")).not.toBeNull());
    expect(bridge.commands().filter((command) => command === "search_market_skills")).toHaveLength(2);
  });
});
