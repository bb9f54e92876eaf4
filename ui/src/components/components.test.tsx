import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type RenderResult } from "@testing-library/react";
import { AgentIcon } from "./AgentIcon";
import { CUSTOM_GLYPH } from "./agentGlyphs";
import { ConfirmDialog, type ConfirmDialogProps } from "./modal/ConfirmDialog";
import { useCopyToClipboard } from "./useCopyToClipboard";

let rendered: RenderResult | null = null;
afterEach(() => {
  rendered = null;
  vi.useRealTimers();
});

describe("AgentIcon", () => {
  const path = (agentId: string) => {
    rendered?.unmount();
    rendered = render(<AgentIcon agentId={agentId} size={32} />);
    const svg = rendered.container.querySelector("svg")!;
    expect([svg.getAttribute("viewBox"), svg.getAttribute("width"), svg.getAttribute("aria-hidden")]).toEqual(["0 0 24 24", "32", "true"]);
    expect(svg.getAttribute("fill")).toBe("currentColor");
    return svg.querySelector("path")!;
  };

  it("draws a distinct mark per agent, cut with the even-odd rule where it has holes", () => {
    const ids = ["claude", "codex", "gemini", "cursor", "openclaw", "hermes", "pi_agent", "antigravity", "trae", "workbuddy", "grok"];
    const drawn = ids.map((id) => path(id).getAttribute("d"));
    expect(new Set([...drawn, CUSTOM_GLYPH.path]).size).toBe(ids.length + 1);
    const evenOdd = ids.filter((id) => path(id).getAttribute("fill-rule") === "evenodd");
    expect(evenOdd).toEqual(["codex", "openclaw", "hermes", "pi_agent", "trae"]);
  });

  it.each(["custom", "unknown-agent", "toString", ""])("draws the puzzle piece for %j", (agentId) => {
    expect(path(agentId).getAttribute("d")).toBe(CUSTOM_GLYPH.path);
  });
});

type DialogHarness = { props: ConfirmDialogProps; onOpenChange: ReturnType<typeof vi.fn>; onConfirm: ReturnType<typeof vi.fn> };

function openDialog(overrides: Partial<ConfirmDialogProps> = {}): DialogHarness {
  const onOpenChange = vi.fn();
  const onConfirm = vi.fn();
  const props: ConfirmDialogProps = {
    open: true,
    title: "Delete loadout?",
    description: "The skills stay in the Vault.",
    confirmLabel: "Delete",
    cancelLabel: "Cancel",
    closeLabel: "Close",
    variant: "danger",
    onConfirm,
    onOpenChange,
    ...overrides,
  };
  return { props, onOpenChange, onConfirm };
}

const dialog = () => document.body.querySelector<HTMLElement>('[role="alertdialog"]');
const button = (name: string) =>
  Array.from(document.body.querySelectorAll("button")).find((b) => (b.getAttribute("aria-label") ?? b.textContent) === name)!;
const press = (key: string, init: KeyboardEventInit = {}) =>
  act(() => {
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });

describe("ConfirmDialog", () => {
  it("renders nothing while closed and a labelled alert dialog at the end of the body while open", () => {
    const { props } = openDialog({ open: false });
    rendered = render(<ConfirmDialog {...props} />);
    expect(dialog()).toBeNull();
    rendered.rerender(<ConfirmDialog {...props} open />);
    const element = dialog()!;
    expect(element.parentElement!.parentElement).toBe(document.body);
    expect(document.getElementById(element.getAttribute("aria-labelledby")!)!.textContent).toBe("Delete loadout?");
    expect(document.getElementById(element.getAttribute("aria-describedby")!)!.textContent).toBe("The skills stay in the Vault.");
    rendered.rerender(<ConfirmDialog {...props} open description={undefined} />);
    expect(dialog()!.hasAttribute("aria-describedby")).toBe(false);
  });

  it("focuses cancel on the next turn, cycles Tab inside and gives focus back on closing", () => {
    vi.useFakeTimers();
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    opener.focus();
    const { props } = openDialog();
    rendered = render(<ConfirmDialog {...props} />);
    expect(document.activeElement).toBe(opener);
    act(() => vi.runAllTimers());
    expect(document.activeElement).toBe(button("Cancel"));

    act(() => button("Delete").focus());
    press("Tab");
    expect(document.activeElement).toBe(button("Close"));
    press("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(button("Delete"));

    rendered.rerender(<ConfirmDialog {...props} open={false} />);
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  const backdropPress = (target: Element) =>
    act(() => {
      target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });

  it.each([
    { isPending: false, dismissals: 4 },
    { isPending: true, dismissals: 0 },
  ])("close, cancel, Escape and the backdrop dismiss $dismissals times when pending is $isPending", ({ isPending, dismissals }) => {
    const { props, onOpenChange } = openDialog({ isPending });
    rendered = render(<ConfirmDialog {...props} />);
    act(() => button("Close").click());
    act(() => button("Cancel").click());
    press("Escape");
    backdropPress(dialog()!.parentElement!);
    expect(onOpenChange.mock.calls).toEqual(Array(dismissals).fill([false]));
    expect(button("Delete").disabled).toBe(isPending);
    expect(button("Delete").querySelector("svg.animate-spin") !== null).toBe(isPending);
  });

  it("confirms through its button and stays open on a press inside the panel", () => {
    const { props, onOpenChange, onConfirm } = openDialog();
    rendered = render(<ConfirmDialog {...props} />);
    backdropPress(dialog()!);
    act(() => button("Delete").click());
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("labels the close button with cancelLabel when no closeLabel is given", () => {
    const { props } = openDialog({ closeLabel: undefined });
    rendered = render(<ConfirmDialog {...props} />);
    expect(document.body.querySelectorAll('button[aria-label="Cancel"]')).toHaveLength(1);
  });
});

describe("useCopyToClipboard", () => {
  function CopyProbe({ duration }: { duration?: number }) {
    const { copy, copiedValue } = useCopyToClipboard(duration);
    const [failure, setFailure] = useState("");
    return (
      <>
        <output>{copiedValue ?? "none"}</output>
        <span>{failure}</span>
        <button onClick={() => copy("alpha").catch((error) => setFailure(String(error)))}>alpha</button>
        <button onClick={() => copy("beta").catch((error) => setFailure(String(error)))}>beta</button>
      </>
    );
  }

  function withClipboard(writeText: (text: string) => Promise<void>) {
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  }

  const shown = () => rendered!.container.querySelector("output")!.textContent;
  const click = async (name: string) => {
    await act(async () => button(name).click());
  };

  it("shows the copied text for the duration, counted from the latest copy", async () => {
    vi.useFakeTimers();
    const writes: string[] = [];
    withClipboard(async (text) => void writes.push(text));
    rendered = render(<CopyProbe duration={1000} />);
    await click("alpha");
    expect(shown()).toBe("alpha");
    act(() => vi.advanceTimersByTime(600));
    await click("beta");
    act(() => vi.advanceTimersByTime(600));
    expect(shown()).toBe("beta");
    act(() => vi.advanceTimersByTime(400));
    expect(shown()).toBe("none");
    expect(writes).toEqual(["alpha", "beta"]);
  });

  it("rejects and keeps the shown value when the write fails", async () => {
    withClipboard(async () => undefined);
    rendered = render(<CopyProbe />);
    await click("alpha");
    withClipboard(() => Promise.reject(new Error("denied")));
    await click("beta");
    expect(shown()).toBe("alpha");
    expect(rendered.container.querySelector("span")!.textContent).toBe("Error: denied");
  });
});
