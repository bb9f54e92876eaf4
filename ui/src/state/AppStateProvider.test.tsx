import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testProviders } from "../testing/providers";
import { useAppState } from "./AppStateProvider";

function renderState() {
  const { wrapper, i18n } = testProviders("en");
  const { result } = renderHook(() => useAppState(), { wrapper });
  const toast = () => ({ status: result.current.status, live: result.current.liveStatus, error: result.current.error });
  return { result, toast, i18n };
}

describe("toasts", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("keeps a status 3 s after its latest post", () => {
    const { result, toast } = renderState();
    act(() => result.current.notify("first"));
    act(() => vi.advanceTimersByTime(2_000));
    act(() => result.current.notify("second"));
    act(() => vi.advanceTimersByTime(2_999));
    expect(toast()).toEqual({ status: "second", live: "second", error: null });
    act(() => vi.advanceTimersByTime(1));
    expect(toast()).toEqual({ status: "Ready", live: null, error: null });
  });

  it("keeps an error 5 s after its latest post; a status or null clears it at once", () => {
    const { result, toast } = renderState();
    act(() => result.current.notifyError("broken"));
    act(() => vi.advanceTimersByTime(4_000));
    act(() => result.current.notifyError("broken again"));
    act(() => vi.advanceTimersByTime(4_999));
    expect(toast().error).toBe("broken again");
    act(() => vi.advanceTimersByTime(1));
    expect(toast().error).toBeNull();

    act(() => result.current.notifyError("third"));
    act(() => result.current.notify("saved"));
    expect(toast()).toEqual({ status: "saved", live: "saved", error: null });

    act(() => result.current.notifyError("fourth"));
    act(() => result.current.notifyError(null));
    expect(toast().error).toBeNull();
    // The cleared error's timer is gone: a later error lives its own 5 s.
    act(() => vi.advanceTimersByTime(3_000));
    act(() => result.current.notifyError("fifth"));
    act(() => vi.advanceTimersByTime(4_000));
    expect(toast().error).toBe("fifth");
  });

  it("shows nothing when the language changes while idle, and reads the ready text in the new language", async () => {
    const { result, toast, i18n } = renderState();
    await act(() => i18n.changeLanguage("zh"));
    expect(toast()).toEqual({ status: "就绪", live: null, error: null });
    act(() => result.current.notify("完成"));
    act(() => vi.advanceTimersByTime(3_000));
    expect(toast()).toEqual({ status: "就绪", live: null, error: null });
  });
});

describe("useAppState", () => {
  it("fails outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useAppState())).toThrow("useAppState must be used within AppStateProvider");
    vi.restoreAllMocks();
  });

  it("stores and applies the theme; anything but light reads as dark", () => {
    localStorage.setItem("dornavelt-theme", "sepia");
    const { result } = renderState();
    expect(result.current.theme).toBe("dark");
    expect(document.body.dataset.appTheme).toBe("dark");
    act(() => result.current.setTheme("light"));
    expect([localStorage.getItem("dornavelt-theme"), document.body.dataset.appTheme]).toEqual(["light", "light"]);
    expect(document.documentElement.style.colorScheme).toBe("light");
    localStorage.clear();
  });
});
